#include "update/firmware_copy.h"

#include "package/package_writer.h"
#include "update/verification.h"

namespace huzo {

bool ReadFirmwareCopy(UpdateContext& context, std::uint8_t* slot) {
    bool ok = false;
    const std::uint16_t sum = ReadFlashBanks(context, slot + PackageHeaderSize, ok);
    if (!ok) return false;
    // The word at the checksum's place is also the commit word of a package of Kind 16
    // (HeadWords[0]): it must be the sum of these banks, or a restore would be committed
    // with another package's word and fail its verification.
    ActiveHeader fields = context.package.header;
    fields.Scrambled = 0;
    fields.Checksum = sum;
    WritePackageHeader(slot, fields);
    FillUnusedBankBytes(slot, fields);
    return true;
}

}  // namespace huzo
