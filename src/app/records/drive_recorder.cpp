#include "app/records/drive_recorder.h"

#include "app/modes/program_options.h"

#include <memory>

namespace huzo {

namespace {

constexpr std::uint32_t FlashBankBytes = 0x10000;
constexpr std::uint32_t ReadPiece = 256;
constexpr std::uint16_t ImageReadLength = 0xFFFE;
constexpr std::uint8_t MediaEventClass = 0x10;

// A drive that reads DVD and writes neither CD-R nor DVD-R reads its flash with the
// 32h frame; every other drive with the 38h frame (as the update does).
bool DvdRomOnly(const std::uint8_t* caps) {
    return (caps[10] & 0x08) != 0 && (caps[11] & 0x01) == 0 && (caps[11] & 0x10) == 0;
}

}  // namespace

bool ProfileCapture::BeforeCommand(const CommandBlock& block, std::uint8_t direction, std::uint32_t length) {
    return watch_.BeforeCommand(block, direction, length);
}

void ProfileCapture::AfterCommand(const CommandBlock& block, const std::uint8_t* buffer, std::uint32_t length,
                                  std::uint8_t direction, std::uint8_t status, const SenseTriple& sense) {
    watch_.AfterCommand(block, buffer, length, direction, status, sense);
    if (!capturing) return;
    ProfileEntry entry;
    entry.block = block;
    entry.direction = direction;
    entry.length = length;
    entry.status = status;
    entry.sense = sense;
    if (direction == DirIn && buffer != nullptr && status == 1) entry.data.assign(buffer, buffer + length);
    profile.entries.push_back(std::move(entry));
}

bool ReadDriveForProfile(TAtapi& atapi) {
    auto buffer = std::make_unique<std::uint8_t[]>(FlashBankBytes);
    std::uint8_t* data = buffer.get();
    atapi.TestUnitReady();
    atapi.RequestSense(data);
    atapi.GetEventStatus(data, MediaEventClass, 8);
    std::uint8_t caps[256] = {};
    // What a replay cannot do without: the capabilities page, the identification and the
    // whole flash. A drive that stops answering any of them gives no profile.
    if (atapi.ModeSenseCaps(caps) != 1) return false;
    const bool dvdRomOnly = DvdRomOnly(caps);
    if (atapi.Inquiry(data) != 1) return false;
    auto readFlash = [&](std::uint8_t bank, std::uint16_t address) {
        return dvdRomOnly ? atapi.ReadFlash32(data, bank, address) : atapi.ReadFlash38(data, bank, address);
    };
    std::uint8_t area[16] = {};
    if (atapi.ReadAreaInfo(area) != 0 && area[0] == 0x55 && area[1] == 0xDD && area[4] < 8) {
        const std::uint32_t start = area[5] * 256u + area[6];
        const std::uint32_t length = area[7] * 256u + area[8];
        for (std::uint32_t address = start; address < start + length && address + ReadPiece <= FlashBankBytes;
             address += ReadPiece) {
            if (readFlash(area[4], static_cast<std::uint16_t>(address)) != 1) break;
        }
    }
    atapi.ReadImage(data, ImageReadLength);
    for (std::uint8_t bank = 0; bank < 8; ++bank) {
        for (std::uint32_t address = 0; address < FlashBankBytes; address += ReadPiece)
            if (readFlash(bank, static_cast<std::uint16_t>(address)) != 1) return false;
    }
    return true;
}

std::string RecordedProfileText(const DriveProfile& profile) {
    return "# drive profile recorded by " + ProgramVersionText() + "\n" + ProfileText(profile);
}

}  // namespace huzo
