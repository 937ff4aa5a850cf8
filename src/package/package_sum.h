// Whether the package in use is whole: its banks add up to the checksum its header carries.
#pragma once

#include "package/package.h"

#include <cstdint>

namespace huzo {

// 16-bit sum of the plain bytes of banks 0 to BankCount - 1 of the ActivePackage: the
// first BankSize[i] bytes of bank i, unscrambled when the header says Scrambled is 1.
// These are the bytes the bank transfer writes and the verification reads back.
std::uint16_t ActivePackageSum(const PackageState& state);

// True when ActivePackageSum equals the header's Checksum. A package that fails this (a
// damaged download, a bad build) must never reach a drive: flashing it ends in a failed
// verification on a drive that no longer starts.
bool ActivePackageWhole(const PackageState& state);

}  // namespace huzo
