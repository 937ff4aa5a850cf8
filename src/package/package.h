// The firmware packages carried in the program image: two fixed slots, each a 64-byte
// header followed by eight 64 KB banks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace huzo {

constexpr std::size_t PackageHeaderSize = 64;
constexpr std::size_t BankBytes = 65536;
constexpr std::size_t PackageBankSlots = 8;
constexpr std::size_t PackageSlotSize = PackageHeaderSize + PackageBankSlots * BankBytes;  // 524,352
static_assert(PackageSlotSize == 524352);

// Header layout (16-bit numbers little-endian).
constexpr std::size_t HeaderKindOffset = 24;
constexpr std::size_t HeaderScrambledOffset = 25;
constexpr std::size_t HeaderChecksumOffset = 32;
constexpr std::size_t HeaderBankCountOffset = 34;
constexpr std::size_t HeaderBankSizeOffset = 36;  // eight words

// Where the code finds the two slots. The program points it at the linked-in data;
// tests point it at slots they build themselves.
struct PackageSlots {
    const std::uint8_t* slot1 = nullptr;  // PackageSlotSize bytes
    const std::uint8_t* slot2 = nullptr;  // PackageSlotSize bytes
};

// The slots linked into this program image.
PackageSlots EmbeddedPackageSlots();

// Header fields of the package in use.
struct ActiveHeader {
    std::uint8_t Kind = 0;
    std::uint8_t Scrambled = 0;
    std::uint16_t Checksum = 0;
    std::uint16_t BankCount = 0;
    std::uint16_t BankSize[8] = {};
    std::uint16_t HeadWords[6] = {};
};

// Vendor (8), product (16) and revision (4) from the INQUIRY template in bank 0, cut at
// the first NUL; empty until a template has been found.
struct FirmwareIdentity {
    char Text[29] = {};
};

// The package in use, as start-up leaves it.
struct PackageState {
    PackageSlots slots;
    int ActivePackage = 0;  // 1 or 2 once a header was loaded
    ActiveHeader header;
    FirmwareIdentity identity;
    std::uint8_t ImageVendorCode[2] = {0, 0};
};

// True when the header's magic letters match "HUZO FILE SYSTEM" (positions 4 and 9 and
// everything from byte 16 on are not compared).
bool HeaderMagicMatches(const std::uint8_t* header);
// True when the header keeps the limits every reader relies on: BankCount at most 8 and
// Scrambled one of 0, 0x20 and 1.
bool HeaderWithinLimits(const std::uint8_t* header);

// The magic of the placeholder that fills a slot without a package. A program built to
// carry no firmware has it in slot 1 as well.
inline constexpr char PlaceholderMagic[] = "HUZO FILE TEMP2M";
bool SlotIsPlaceholder(const std::uint8_t* slot);

// 0, 1 or 2 packages. A slot counts only when its magic matches and its header keeps the
// limits; slot 2 is examined only when slot 1 counts.
int CountPackages(const PackageSlots& slots);

// Makes slot (1 or 2) the ActivePackage and copies its header fields.
void LoadActiveHeader(PackageState& state, int slot);

// Start of bank i (0..7) of the ActivePackage.
const std::uint8_t* ActiveBank(const PackageState& state, int bank);

}  // namespace huzo
