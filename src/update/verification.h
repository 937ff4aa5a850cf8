// After the flash: wait for the drive, read every bank back, compare the 16-bit sum.
#pragma once

#include "drive/command_block.h"
#include "update/update_context.h"

#include <cstdint>

namespace huzo {

bool VerifyFlash(UpdateContext& context);
bool WaitDriveReady(UpdateContext& context);
// The sense of the last poll. ok is false when the sense had to be asked for with REQUEST
// SENSE and that command failed.
SenseTriple ReadSenseTriple(UpdateContext& context, bool& ok);
// Reads banks 0 to BankCount - 1 of the drive's flash, BankSize[i] bytes of bank i, in
// 256-byte pieces with the flash read of the drive's class, the progress bar following each
// bank, and returns their 16-bit sum. keep (when not null) receives the bytes read, bank i
// at keep + i * BankBytes. ok is false when a flash read failed (the sum is then 0).
std::uint16_t ReadFlashBanks(UpdateContext& context, std::uint8_t* keep, bool& ok);
// The 16-bit sum of the banks as the drive's flash holds them. ok is false when a flash read
// failed (the sum is then 0).
std::uint16_t ReadBackChecksum(UpdateContext& context, bool& ok);

}  // namespace huzo
