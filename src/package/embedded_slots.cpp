// The two package slots linked into the program image.
#include "package/package.h"

#include "package/embedded_slot_data.h"

namespace huzo {

PackageSlots EmbeddedPackageSlots()
{
    return PackageSlots{embedded::PackageSlot1Data, embedded::PackageSlot2Data};
}

}  // namespace huzo
