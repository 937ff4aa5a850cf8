#include "update/parameter_area.h"

#include "package/bank_scrambler.h"

#include <cstring>

namespace huzo {

namespace {
constexpr std::uint32_t ReadChunk = 256;
constexpr std::uint32_t WriteChunk = 128;
}  // namespace

bool RefreshParameterArea(UpdateContext& context) {
    TAtapi& atapi = context.atapi;
    const ActiveHeader& header = context.package.header;
    std::uint8_t image[BankBytes] = {};
    std::uint8_t reply[BankBytes] = {};

    const std::uint8_t status = atapi.ReadAreaInfo(reply);
    // Only a drive that refuses the descriptor, or answers it without the signature, has
    // no area. A descriptor that came back short, or never came, is no such answer: going
    // on would flash the banks with the area left as it was. The update ends here, before
    // anything is written.
    if (atapi.LastCommandUnanswered() || atapi.LastTransferShort()) {
        context.LogFormat("Status:0x%x ; Err:Parameter area write has problems.", status);
        return false;
    }
    if (status == 0 || reply[0] != 0x55 || reply[1] != 0xDD || reply[4] >= 8) return true;
    const int bank = reply[4];

    const std::uint16_t size = header.BankSize[bank];
    std::memcpy(image, ActiveBank(context.package, bank), size);
    if (header.Scrambled != 0 && header.Scrambled != 0x20) BankScrambler(image, size, true);

    const std::uint32_t start = reply[5] * 256u + reply[6];
    const std::uint32_t length = reply[7] * 256u + reply[8];
    if (length == 0) return true;
    // The area, with the tail of its last 128-byte write, must lie inside its 64 KB bank.
    // A descriptor that breaks this would have the drive write past the bank: the refresh
    // ends without reading or writing anything.
    const std::uint32_t writeSpan = (length + WriteChunk - 1) / WriteChunk * WriteChunk;
    if (start + writeSpan > BankBytes) return true;

    std::uint32_t address = start;
    std::uint32_t remaining = length;
    while (remaining != 0) {
        const std::uint8_t read =
            context.flags.DvdRomOnly
                ? atapi.ReadFlash32(reply, static_cast<std::uint8_t>(bank), static_cast<std::uint16_t>(address))
                : atapi.ReadFlash38(reply, static_cast<std::uint8_t>(bank), static_cast<std::uint16_t>(address));
        if (read != 1) return true;
        const std::uint32_t compared = remaining >= ReadChunk ? ReadChunk : remaining;
        if (std::memcmp(reply, image + address, compared) != 0) break;
        address += compared;
        remaining -= compared;
    }
    if (remaining == 0) return true;

    // Rewrite the whole area from its start. A last, partial chunk still goes out as a full
    // 128-byte write, carrying the package bytes that follow the area.
    address = start;
    remaining = length;
    while (remaining != 0) {
        const std::uint8_t written = atapi.WriteArea(image + address, static_cast<std::uint8_t>(bank),
                                                     static_cast<std::uint16_t>(address), WriteChunk);
        // A refused chunk is passed over, but one the drive never answered, or took only in
        // part, may have left the area half written: nothing more is sent and the update
        // ends here.
        if (atapi.LastCommandUnanswered() || atapi.LastTransferShort()) {
            context.LogFormat("Status:0x%x ; Err:Parameter area write has problems.", written);
            return false;
        }
        if (remaining >= WriteChunk) {
            address += WriteChunk;
            remaining -= WriteChunk;
        } else {
            remaining = 0;
        }
    }
    return true;
}

}  // namespace huzo
