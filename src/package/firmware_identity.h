// Which drive model the carried firmware is for, from the INQUIRY template in bank 0.
#pragma once

#include "package/package.h"

#include <cstddef>
#include <cstdint>

namespace huzo {

// Position of the first INQUIRY template in buffer, or -1. A signature whose 40 bytes
// would run past the end of the buffer is not a match.
long FindInquiryTemplate(const std::uint8_t* buffer, std::size_t size);

// Unscrambles bank 0 of the ActivePackage into a work buffer, takes FirmwareIdentity and
// ImageVendorCode from its INQUIRY template and, for the MQT-0140A model, sets
// designMarker when the UTF-16LE text "HUZOinc Design" is there. Leaves everything as it
// was when no template is found. Always returns true.
bool DeriveIdentity(PackageState& state, bool& designMarker);

}  // namespace huzo
