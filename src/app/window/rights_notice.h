// The start-up dialog for a user who may not open the optical drives: which drives, why,
// and what to do about it, in place of the bare "no device" box.
#pragma once

#include "platform/platform_services.h"

#include <cstddef>

namespace huzo {

// At most this many drives are named; the rest are summed up in one line.
inline constexpr int RightsNoticeDrives = 8;

// Writes the dialog's text for the drives refused; cut to size - 1 when it is longer.
void RightsNoticeText(const DeniedDevice* devices, int count, char* text, std::size_t size);

}  // namespace huzo
