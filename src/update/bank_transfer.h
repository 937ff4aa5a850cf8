// Writes every bank of the package to the drive, commits them and waits for the drive.
#pragma once

#include "update/update_context.h"

namespace huzo {

// Logs its reason before it returns false.
bool FlashBanks(UpdateContext& context);

}  // namespace huzo
