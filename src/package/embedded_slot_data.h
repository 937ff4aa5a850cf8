// The bytes of the two package slots. Each array is defined in a source file that the
// build generates from a package file (huzo-embed), as a const array so that it lands in
// the image's read-only initialised data.
#pragma once

#include "package/package.h"

#include <cstdint>

namespace huzo::embedded {

extern const std::uint8_t PackageSlot1Data[PackageSlotSize];
extern const std::uint8_t PackageSlot2Data[PackageSlotSize];

}  // namespace huzo::embedded
