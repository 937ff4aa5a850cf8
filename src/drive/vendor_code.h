// Whether the current drive reports the firmware's vendor code in INQUIRY bytes 38-39.
#pragma once

#include "drive/tatapi.h"

#include <cstdint>

namespace huzo {

// Sends one INQUIRY to the current drive; true when bytes 38 and 39 equal imageVendorCode
// and the command succeeded. Shows and logs nothing.
bool CheckVendorCode(TAtapi& atapi, const std::uint8_t imageVendorCode[2]);

}  // namespace huzo
