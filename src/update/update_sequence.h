// The update after Start: gates, parameter area, flash, verification, restart offer.
#pragma once

#include "update/update_context.h"

namespace huzo {

// Runs the gates, the refresh, the flash and the verification; gives back the update's
// protection and enables SelDevice at the end on every path.
void UpdateDrive(UpdateContext& context);
// The flash wrapper: progress range, auto-insert switch around FlashBanks, its summary line.
bool FlashDrive(UpdateContext& context);

}  // namespace huzo
