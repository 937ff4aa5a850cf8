// Slot header reading: the package count and the ActiveHeader.
#include "package/package.h"

namespace huzo {

namespace {

constexpr char PackageMagic[] = "HUZO FILE SYSTEM";

std::uint16_t WordAt(const std::uint8_t* header, std::size_t offset)
{
    return static_cast<std::uint16_t>(header[offset] | (header[offset + 1] << 8));
}

// A slot counts as a package only when its magic matches and its header keeps the limits
// that bank transfer, verification and the identity search rely on. A header outside the
// limits (BankCount over 8, Scrambled other than 0, 0x20 and 1) is treated like a slot
// without a package: it is never loaded, so no reader can run past the eight BankSize
// entries or the eight banks, or disagree with another reader on whether a bank is
// scrambled.
bool SlotHoldsPackage(const std::uint8_t* slot)
{
    return slot != nullptr && HeaderMagicMatches(slot) && HeaderWithinLimits(slot);
}

}  // namespace

bool HeaderMagicMatches(const std::uint8_t* header)
{
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 9)
            continue;  // the two spaces of the magic are not compared
        if (header[i] != static_cast<std::uint8_t>(PackageMagic[i]))
            return false;
    }
    return true;
}

bool SlotIsPlaceholder(const std::uint8_t* slot)
{
    for (std::size_t i = 0; i < 16; ++i) {
        if (slot == nullptr || slot[i] != static_cast<std::uint8_t>(PlaceholderMagic[i]))
            return false;
    }
    return true;
}

bool HeaderWithinLimits(const std::uint8_t* header)
{
    const std::uint8_t scrambled = header[HeaderScrambledOffset];
    const bool scrambledKnown = scrambled == 0 || scrambled == 0x20 || scrambled == 1;
    return scrambledKnown && WordAt(header, HeaderBankCountOffset) <= PackageBankSlots;
}

int CountPackages(const PackageSlots& slots)
{
    // A bad slot 1 means no package at all: slot 2 is then not examined.
    if (!SlotHoldsPackage(slots.slot1))
        return 0;
    return SlotHoldsPackage(slots.slot2) ? 2 : 1;
}

void LoadActiveHeader(PackageState& state, int slot)
{
    state.ActivePackage = slot;
    const std::uint8_t* header = slot == 2 ? state.slots.slot2 : state.slots.slot1;
    ActiveHeader& h = state.header;
    h.Kind = header[HeaderKindOffset];
    h.Scrambled = header[HeaderScrambledOffset];
    h.Checksum = WordAt(header, HeaderChecksumOffset);
    h.BankCount = WordAt(header, HeaderBankCountOffset);
    for (std::size_t k = 0; k < 8; ++k)
        h.BankSize[k] = WordAt(header, HeaderBankSizeOffset + 2 * k);
    for (std::size_t k = 0; k < 6; ++k)
        h.HeadWords[k] = WordAt(header, HeaderChecksumOffset + 2 * k);
}

const std::uint8_t* ActiveBank(const PackageState& state, int bank)
{
    const std::uint8_t* slot = state.ActivePackage == 2   ? state.slots.slot2
                               : state.ActivePackage == 1 ? state.slots.slot1
                                                          : nullptr;
    if (slot == nullptr || bank < 0 || bank >= static_cast<int>(PackageBankSlots))
        return nullptr;
    return slot + PackageHeaderSize + static_cast<std::size_t>(bank) * BankBytes;
}

}  // namespace huzo
