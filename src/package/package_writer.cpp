/*
 * Lays out a package slot: WritePackageHeader fills the 64-byte header from ActiveHeader fields,
 * and FillUnusedBankBytes pads each bank past its content with the bank's index.
 */
#include "package/package_writer.h"

#include <cstring>

namespace huzo {

namespace {

constexpr char Magic[] = "HUZO FILE SYSTEM";

void PutWord(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

void WritePackageHeader(std::uint8_t* slot, const ActiveHeader& fields) {
    // Blanking first leaves every byte the fields do not set as a space; the magic then covers
    // bytes 0-15.
    std::memset(slot, ' ', PackageHeaderSize);
    std::memcpy(slot, Magic, 16);
    slot[16] = 0x00;
    slot[HeaderKindOffset] = fields.Kind;
    slot[HeaderScrambledOffset] = fields.Scrambled;
    PutWord(slot + HeaderChecksumOffset, fields.Checksum);
    PutWord(slot + HeaderBankCountOffset, fields.BankCount);
    for (std::size_t k = 0; k < PackageBankSlots; ++k) PutWord(slot + HeaderBankSizeOffset + 2 * k, fields.BankSize[k]);
}

void FillUnusedBankBytes(std::uint8_t* slot, const ActiveHeader& fields) {
    for (std::size_t i = 0; i < PackageBankSlots; ++i) {
        const std::size_t used = i < fields.BankCount ? fields.BankSize[i] : 0;
        // Example: bank 2 with BankSize 0x1000 gets bytes 0x1000 to 0xFFFF set to 2; a bank at or
        // past BankCount is filled whole.
        std::memset(slot + PackageHeaderSize + i * BankBytes + used, static_cast<int>(i), BankBytes - used);
    }
}

}  // namespace huzo
