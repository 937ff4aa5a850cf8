/*
 * Builds package slots from bank contents, checks package bytes field by field, and reads plain
 * banks back out. Each bank sits at a fixed stride after the header, whatever its size. Storage
 * goes through the scrambler, and reading back undoes it into a zero-filled 64 KB work buffer. The
 * header checksum is the chained Sum16 of the plain bytes of every bank in order, so BuildPackage
 * and CheckPackage must add up the same bytes in the same order. CheckPackage drives the shared
 * header and identity routines through a PackageState whose slot 1 is the package's bytes.
 */
#include "package_builder.h"

#include "package/bank_scrambler.h"
#include "package/firmware_identity.h"
#include "package/package_writer.h"
#include "platform/printable_text.h"

#include <cstdio>
#include <cstring>

namespace huzo::pkg {

namespace {

// Used only to quote the expected text in the magic error. The test itself is HeaderMagicMatches.
constexpr char Magic[] = "HUZO FILE SYSTEM";

// Zero-padded to the given width: Hex(5) gives "0x05" and Hex(0x1a2, 4) gives "0x01a2".
std::string Hex(unsigned value, int digits = 2)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

// Bank i starts at PackageHeaderSize + i * BankBytes, used or not. The caller must pass a
// slot-sized package.
std::uint8_t* BankAt(Bytes& package, std::size_t bank)
{
    return package.data() + PackageHeaderSize + bank * BankBytes;
}

const std::uint8_t* BankAt(const Bytes& package, std::size_t bank)
{
    return package.data() + PackageHeaderSize + bank * BankBytes;
}

// The stored bytes of bank i as readers see them once unscrambled, in a 64 KB buffer.
void PlainBankInto(const Bytes& package, const ActiveHeader& header, std::size_t bank,
                   std::uint8_t* work)
{
    // Zeroing first keeps the last bank's bytes out of the buffer past BankSize.
    std::memset(work, 0, BankBytes);
    std::memcpy(work, BankAt(package, bank), header.BankSize[bank]);
    // Only a Scrambled value of 1 asks for unscrambling. 0 and 0x20 pass the bytes through as
    // plain.
    BankScrambler(work, header.BankSize[bank], header.Scrambled == 1);
}

}  // namespace

// Wraps modulo 65536, so 0xFFFF plus a byte 0x02 gives 0x0001. Passing the previous result as
// start chains the sum across buffers.
std::uint16_t Sum16(const std::uint8_t* data, std::size_t size, std::uint16_t start)
{
    std::uint16_t sum = start;
    for (std::size_t i = 0; i < size; ++i)
        sum = static_cast<std::uint16_t>(sum + data[i]);
    return sum;
}

bool BuildPackage(const std::vector<Bytes>& banks, bool scrambled, Bytes& package,
                  std::string& error)
{
    // The checks run in this order, and the first failure names the field or bank: count, then
    // each bank's size and first byte.
    if (banks.empty()) {
        error = "bank count: no bank given, a package needs at least bank 0";
        return false;
    }
    if (banks.size() > PackageBankSlots) {
        error = "bank count: " + std::to_string(banks.size()) +
                " banks given, a package holds at most 8";
        return false;
    }
    for (std::size_t i = 0; i < banks.size(); ++i) {
        if (banks[i].size() > 0xFFFF) {
            error = "bank " + std::to_string(i) + ": " + std::to_string(banks[i].size()) +
                    " bytes, a bank holds at most 65535";
            return false;
        }
        // An empty bank has no first byte and is exempt.
        if (scrambled && !banks[i].empty() && banks[i][0] != SeedOffset) {
            error = "bank " + std::to_string(i) + ": first byte is " + Hex(banks[i][0]) +
                    ", a scrambled bank must begin with " + Hex(SeedOffset) +
                    " (use --plain to store it unscrambled)";
            return false;
        }
    }

    package.assign(PackageSlotSize, 0);
    // Starts from ActiveHeader's defaults. Kind, Scrambled, BankCount and the sizes and checksum
    // of the given banks are set below.
    ActiveHeader header;
    header.Kind = BuiltKind;
    header.Scrambled = scrambled ? 1 : 0;
    header.BankCount = static_cast<std::uint16_t>(banks.size());
    std::vector<std::uint8_t> work(BankBytes);
    for (std::size_t i = 0; i < banks.size(); ++i) {
        const std::size_t size = banks[i].size();
        // The size is recorded even for an empty bank, which then stores nothing and adds nothing
        // to the checksum.
        header.BankSize[i] = static_cast<std::uint16_t>(size);
        if (size == 0)
            continue;
        // The sum covers the unscrambled input, chained across banks. This matches what
        // CheckPackage adds up after PlainBankInto.
        header.Checksum = Sum16(banks[i].data(), size, header.Checksum);
        // Only the first size bytes of work are overwritten. Bytes left from an earlier bank lie
        // past size and are never stored.
        std::memcpy(work.data(), banks[i].data(), size);
        if (scrambled) {
            // The stored first byte is free; taking it from the bank's own sum gives every
            // bank its own key sequence. The transform runs in whole groups of 8, so it
            // works on a copy and only the content's bytes are stored: the bank's tail
            // keeps its fill value.
            const auto firstStored = static_cast<std::uint8_t>(Sum16(banks[i].data(), size));
            // The first stored byte is the low byte of the bank's Sum16. A sum of 0x12C4 gives
            // 0xC4.
            ScrambleForStorage(work.data(), static_cast<std::uint32_t>(size), firstStored);
        }
        std::memcpy(BankAt(package, i), work.data(), size);
    }
    // The header is written after every bank, once the checksum has been chained over all of them.
    WritePackageHeader(package.data(), header);
    // Runs after the header is written, with the same header that records each bank's size.
    FillUnusedBankBytes(package.data(), header);
    return true;
}

Bytes MakePlaceholderSlot()
{
    Bytes slot(PackageSlotSize);
    std::memcpy(slot.data(), PlaceholderMagic, 16);
    std::memset(slot.data() + 16, 0xBB, 48);
    for (std::size_t i = 0; i < PackageBankSlots; ++i)
        std::memset(BankAt(slot, i), static_cast<int>(i), BankBytes);
    return slot;
}

bool CheckPackage(const Bytes& package, PackageReport& report, std::string& error)
{
    // Clears the report first, so a reused report carries nothing from an earlier package.
    report = PackageReport{};
    if (package.size() != PackageSlotSize) {
        error = "size: " + std::to_string(package.size()) +
                " bytes, a package is exactly 524352 bytes";
        return false;
    }
    if (!HeaderMagicMatches(package.data())) {
        const std::string_view magic(reinterpret_cast<const char*>(package.data()), 16);
        error = "magic: \"" + PrintableText(magic) + "\", expected \"" + Magic + "\"";
        return false;
    }

    // A state whose slot 1 is this package lets LoadActiveHeader decode the header as it would for
    // slot 1.
    PackageState state;
    state.slots.slot1 = package.data();
    LoadActiveHeader(state, 1);
    report.header = state.header;
    // From here on, the caller may print header even if a later check fails.
    report.headerRead = true;
    const ActiveHeader& h = state.header;

    if (h.BankCount > PackageBankSlots) {
        error = "bank count: " + std::to_string(h.BankCount) + ", a package holds at most 8";
        return false;
    }
    // 0x20 is accepted as a plain-storage value alongside 0. Any other value besides 1 is refused
    // before any bank is decoded.
    if (h.Scrambled != 0 && h.Scrambled != 0x20 && h.Scrambled != 1) {
        error = "scrambled: " + Hex(h.Scrambled) + ", must be 0x00, 0x20 (plain) or 0x01";
        return false;
    }
    if (h.BankCount == 0) {
        error = "bank count: 0, a package needs at least bank 0";
        return false;
    }

    // Once unscrambled, a scrambled bank always begins with SeedOffset (the transform
    // puts it there), so a stored package needs no first-byte check: only the builder's
    // input can break that rule.
    std::vector<std::uint8_t> work(BankBytes);
    for (std::size_t i = 0; i < h.BankCount; ++i) {
        PlainBankInto(package, h, i, work.data());
        // The plain bytes of every bank in BankCount are summed in order, in the same way
        // BuildPackage sums its input.
        report.bankSum = Sum16(work.data(), h.BankSize[i], report.bankSum);
    }

    // work is reused as the identity buffer. The template search then runs over the whole 64 KB of
    // it.
    PrepareIdentityBuffer(state, work.data());
    report.templateOffset = FindInquiryTemplate(work.data(), work.size());
    // Identity, vendor code and marker are filled only when a template exists.
    if (report.templateOffset >= 0) {
        bool marker = false;
        DeriveIdentity(state, marker);
        report.identity = state.identity;
        report.vendorCode[0] = state.ImageVendorCode[0];
        report.vendorCode[1] = state.ImageVendorCode[1];
        report.designMarker = marker;
    }

    // The checksum is compared after the identity is derived, so the report still carries the
    // identity when only the checksum is wrong.
    if (report.bankSum != h.Checksum) {
        error = "checksum: header says " + Hex(h.Checksum, 4) + ", the banks sum to " +
                Hex(report.bankSum, 4);
        return false;
    }
    if (report.templateOffset < 0) {
        error = "bank 0: no INQUIRY template (05 80 00 xx 1f/5b) in the plain bank";
        return false;
    }
    return true;
}

// Does no checks of its own. Bounding the loop by PackageBankSlots also keeps a BankCount above
// eight from indexing past the header's sizes.
std::vector<Bytes> PlainBanks(const Bytes& package)
{
    PackageState state;
    state.slots.slot1 = package.data();
    LoadActiveHeader(state, 1);
    std::vector<Bytes> banks;
    std::vector<std::uint8_t> work(BankBytes);
    for (std::size_t i = 0; i < state.header.BankCount && i < PackageBankSlots; ++i) {
        PlainBankInto(package, state.header, i, work.data());
        banks.emplace_back(work.begin(), work.begin() + state.header.BankSize[i]);
    }
    return banks;
}

}  // namespace huzo::pkg
