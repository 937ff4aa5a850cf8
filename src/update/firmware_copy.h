// A copy of the drive's own firmware before an update: with read commands only, the bytes
// an update with the package in use would write, laid out as a package that flashes back.
#pragma once

#include "update/update_context.h"

#include <cstdint>

namespace huzo {

// Reads banks 0 to BankCount - 1 of the drive's flash (BankSize[i] bytes of bank i, as the
// read-back reads them) into slot (PackageSlotSize bytes) as a package of plain banks:
// Checksum the sum read, BankCount and BankSize as read, Kind from the package in use.
// False when a flash read failed; slot is then not a package.
bool ReadFirmwareCopy(UpdateContext& context, std::uint8_t* slot);

}  // namespace huzo
