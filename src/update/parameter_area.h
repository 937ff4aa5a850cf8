// Brings the drive's parameter area in line with the same bytes of the carried package.
#pragma once

#include "update/update_context.h"

namespace huzo {

// Best effort: a refused descriptor, a failed read or a refused write ends it or is passed
// over, silently, with true. A descriptor or a write the drive never answered (timed out,
// aborted, lost) or moved only in part ends it with false and a log line: the update must
// not go on to the banks then.
bool RefreshParameterArea(UpdateContext& context);

}  // namespace huzo
