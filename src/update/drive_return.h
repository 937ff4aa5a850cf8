// The drive that is updated, should it leave the bus after the commit (a drive whose
// firmware restarts may drop off and come back under another node): what it was, and how
// it is taken back when it shows up again.
#pragma once

#include "update/update_context.h"

namespace huzo {

class DriveReturn {
public:
    // Notes the selected drive as it is now (its vendor, product, the firmware's vendor
    // code and, where the system tells it, where the drive is attached): call it while the
    // drive is still there.
    explicit DriveReturn(UpdateContext& context);

    // Looks once for the drive. True when exactly one drive present shows the same vendor,
    // product and vendor code at the same place (elsewhere: the only such drive) and it was
    // taken as the update took the first (held, its polling paused): it is then the
    // selected and current drive, its table entry naming its new node, and the old node's
    // handle is closed. False leaves everything as it was.
    bool TakeBack();

private:
    UpdateContext& context_;
    LeftDrive left_;
    int index_;  // the drive's place in the table; -1: no drive selected (nothing is looked for)
};

}  // namespace huzo
