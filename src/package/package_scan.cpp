// Package slots in a span of bytes.
#include "package/package_scan.h"

#include <cstring>

namespace huzo {

namespace {

std::uint16_t WordAt(const std::uint8_t* header, std::size_t offset)
{
    return static_cast<std::uint16_t>(header[offset] | (header[offset + 1] << 8));
}

}  // namespace

bool SlotHeaderAt(const std::uint8_t* slot)
{
    if (!HeaderMagicMatches(slot) || !HeaderWithinLimits(slot))
        return false;
    // The magic alone also matches the program's own comparison text, or the letters in a
    // message: a header also says which banks it uses. Bank 0 carries the drive's
    // identity, so it is never empty; the sizes after the count are zero in every package
    // the package builder writes.
    const std::uint16_t banks = WordAt(slot, HeaderBankCountOffset);
    if (banks == 0 || WordAt(slot, HeaderBankSizeOffset) == 0)
        return false;
    for (std::size_t k = banks; k < PackageBankSlots; ++k) {
        if (WordAt(slot, HeaderBankSizeOffset + 2 * k) != 0)
            return false;
    }
    return true;
}

FoundPackages FindPackages(const std::uint8_t* data, std::size_t size)
{
    FoundPackages found;
    if (data == nullptr || size < PackageSlotSize)
        return found;
    const std::size_t last = size - PackageSlotSize;  // the last offset a whole slot fits at
    std::size_t at = 0;
    while (at <= last && found.count < 2) {
        // The magic's first letter: memchr keeps a scan of a large image quick.
        const void* hit = std::memchr(data + at, 'H', last - at + 1);
        if (hit == nullptr)
            break;
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        if (SlotHeaderAt(data + at)) {
            found.offset[found.count++] = at;
            at += PackageSlotSize;
        } else {
            ++at;
        }
    }
    return found;
}

PackageSlots SlotsOf(const std::uint8_t* data, const FoundPackages& found)
{
    PackageSlots slots;
    if (found.count >= 1)
        slots.slot1 = data + found.offset[0];
    if (found.count >= 2)
        slots.slot2 = data + found.offset[1];
    return slots;
}

}  // namespace huzo
