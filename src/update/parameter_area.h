// Brings the drive's parameter area in line with the same bytes of the carried package.
#pragma once

#include "update/update_context.h"

namespace huzo {

// Best effort: logs nothing and always returns true.
bool RefreshParameterArea(UpdateContext& context);

}  // namespace huzo
