// Laying a package out: the header and the bytes of the banks that hold no content. Shared
// by the package builder and the copy of a drive's firmware.
#pragma once

#include "package/package.h"

#include <cstdint>

namespace huzo {

// Writes the 64-byte header of a package in slot: the magic, Kind, Scrambled, Checksum,
// BankCount and BankSize from fields (HeadWords are the words at Checksum's place and
// follow from those), every other byte blank except a NUL after the magic.
void WritePackageHeader(std::uint8_t* slot, const ActiveHeader& fields);

// Fills every bank byte of slot past BankSize[i] (every byte of banks from BankCount on)
// with the bank's index, the way the builder leaves the unused bytes.
void FillUnusedBankBytes(std::uint8_t* slot, const ActiveHeader& fields);

}  // namespace huzo
