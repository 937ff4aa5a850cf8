#include "drive/vendor_code.h"

namespace huzo {

bool CheckVendorCode(TAtapi& atapi, const std::uint8_t imageVendorCode[2]) {
    std::uint8_t reply[100] = {};
    const std::uint8_t status = atapi.Inquiry(reply);
    // A failed INQUIRY never matches: its cleared reply would otherwise "match" a firmware
    // whose vendor code is two zero bytes.
    if (status != 1) return false;
    return reply[38] == imageVendorCode[0] && reply[39] == imageVendorCode[1];
}

}  // namespace huzo
