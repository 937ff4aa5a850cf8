// The bytes of the two package slots. Each array is defined in a source file that the
// build generates from a package file (huzo-embed), as a const array so that it lands in
// the image's read-only initialised data (.rodata in ELF, .rdata in PE). Generated source
// rather than an assembler .incbin: it is the same for ELF and PE, and the compiler, not
// the build, knows how a target decorates symbol names (i686 Windows adds an underscore).
#pragma once

#include "package/package.h"

#include <cstdint>

namespace huzo::embedded {

extern const std::uint8_t PackageSlot1Data[PackageSlotSize];
extern const std::uint8_t PackageSlot2Data[PackageSlotSize];

}  // namespace huzo::embedded
