// Which drive model the carried firmware is for, from the INQUIRY template in bank 0.
#pragma once

#include "package/package.h"

#include <cstddef>
#include <cstdint>

namespace huzo {

// Position of the first INQUIRY template in buffer, or -1. A signature whose 40 bytes
// would run past the end of the buffer is not a match.
long FindInquiryTemplate(const std::uint8_t* buffer, std::size_t size);

// Position of the first UTF-16LE "HUZOinc Design" (28 bytes, any alignment) lying wholly
// inside buffer, or -1.
long FindDesignMarker(const std::uint8_t* buffer, std::size_t size);

// Fills work (BankBytes bytes) as the identity search sees bank 0 of the ActivePackage:
// cleared, the first BankSize[0] bytes copied, and all of it run through BankScrambler
// when Scrambled is 1.
void PrepareIdentityBuffer(const PackageState& state, std::uint8_t* work);

// True when the identity names the model whose firmware may carry the design marker
// (product field beginning "MQT-0140A").
bool IdentityWantsMarkerSearch(const FirmwareIdentity& identity);

// Unscrambles bank 0 of the ActivePackage into a work buffer, takes FirmwareIdentity and
// ImageVendorCode from its INQUIRY template and, for the MQT-0140A model, sets
// designMarker when the UTF-16LE text "HUZOinc Design" is there. Leaves everything as it
// was when no template is found. Always returns true.
bool DeriveIdentity(PackageState& state, bool& designMarker);

}  // namespace huzo
