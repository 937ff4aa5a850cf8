/*
 * Turns a recorded drive profile into simulated-drive state. ConfigFromProfile reads identity,
 * class and parameter area from the successful recorded replies into a DriveConfig. LoadProfile
 * hands the drive the replayed replies and copies recorded flash and image reads into its memory.
 * Entries are taken in recording order, so a later matching entry overrides an earlier one.
 */
#include "sim/profile_replay.h"

#include <algorithm>
#include <cstring>

namespace huzo::sim {

namespace {

// Status 1 marks a recorded command that succeeded; only such entries feed the configuration, the
// flash and the image.
bool Good(const ProfileEntry& entry) { return entry.status == 1; }

// Takes width bytes starting at at as text and drops trailing spaces, since INQUIRY pads its
// fields with them. The caller must ensure the bytes exist.
std::string Field(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t width) {
    std::string text(reinterpret_cast<const char*>(data.data() + at), width);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Big-endian: the bytes 0x01 0x00 give 0x0100.
std::uint16_t Be16(const std::uint8_t* at) { return static_cast<std::uint16_t>((at[0] << 8) | at[1]); }

}  // namespace

void ConfigFromProfile(const DriveProfile& profile, DriveConfig& config) {
    for (const ProfileEntry& entry : profile.entries) {
        if (!Good(entry)) continue;
        const std::vector<std::uint8_t>& data = entry.data;
        switch (ClassifyCommand(entry.block.bytes)) {
        case Operation::Inquiry:
            // The EVPD bit asks for a vital product data page rather than standard INQUIRY data,
            // so such replies are skipped, as are replies shorter than 36 bytes.
            if ((entry.block.bytes[1] & 0x01) != 0 || data.size() < 36) break;
            config.vendor = Field(data, 8, 8);
            config.product = Field(data, 16, 16);
            config.revision = Field(data, 32, 4);
            // Byte 4 counts the bytes after the first five: a value of 31 gives an INQUIRY length
            // of 36.
            config.inquiryLength = data[4] + 5;
            // The two-character code is taken only when the reply reaches bytes 38 and 39.
            if (data.size() >= 40) {
                config.code[0] = static_cast<char>(data[38]);
                config.code[1] = static_cast<char>(data[39]);
            }
            break;
        case Operation::ModeSenseCaps: {
            if (data.size() < 12) break;
            config.capsPageCode = data[8];
            const bool dvdRead = (data[10] & 0x08) != 0;
            const bool cdWrite = (data[11] & 0x01) != 0;
            const bool dvdWrite = (data[11] & 0x10) != 0;
            // A DVD write bit makes a Writer. Otherwise a CD write bit makes a Combo if the DVD
            // read bit is set, or a CdRw if not. A drive with neither write bit is a DvdRom.
            if (dvdWrite) config.driveClass = DriveClass::Writer;
            else if (cdWrite) config.driveClass = dvdRead ? DriveClass::Combo : DriveClass::CdRw;
            else config.driveClass = DriveClass::DvdRom;
            break;
        }
        case Operation::ReadAreaInfo:
            if (data.size() < 9) break;
            // The area counts as reported only when the two signature bytes come first, but bank,
            // start and length are taken either way.
            config.areaReported = data[0] == 0x55 && data[1] == 0xDD;
            config.areaBank = data[4];
            config.areaStart = Be16(&data[5]);
            config.areaLength = Be16(&data[7]);
            break;
        default:
            break;
        }
    }
}

void LoadProfile(SimulatedDrive& drive, const DriveProfile& profile) {
    for (const ProfileEntry& entry : profile.entries) {
        const std::uint8_t* cdb = entry.block.bytes;
        const Operation op = ClassifyCommand(cdb);
        switch (op) {
        case Operation::Inquiry:
        case Operation::ModeSenseCaps:
        case Operation::GetEventStatus:
        case Operation::ReadAreaInfo:
        case Operation::ReadImage:
        case Operation::TestUnitReady: {
            RecordedAnswer answer;
            // Every replayed command is recorded whatever its status, together with its sense
            // bytes, so a recorded read that failed fails again.
            std::memcpy(answer.cdb, cdb, sizeof answer.cdb);
            answer.status = entry.status;
            answer.sense[0] = entry.sense.key;
            answer.sense[1] = entry.sense.asc;
            answer.sense[2] = entry.sense.ascq;
            answer.data = entry.data;
            drive.AddRecordedAnswer(answer);
            if (op == Operation::ReadImage && Good(entry)) {
                std::vector<std::uint8_t>& image = drive.Image();
                // Only as many bytes as the image holds are copied; a longer recording is cut.
                std::copy_n(entry.data.begin(), std::min(entry.data.size(), image.size()), image.begin());
            }
            break;
        }
        case Operation::ReadFlash32:
        case Operation::ReadFlash38: {
            if (!Good(entry)) break;
            // The two flash read forms carry the bank in different CDB bytes, and both carry the
            // address big-endian in bytes 6 and 7.
            const std::uint8_t bank = op == Operation::ReadFlash32 ? cdb[8] : cdb[9];
            const std::uint32_t address = Be16(cdb + 6);
            // A bank of 8 or more, or an address past the bank, is ignored. count stops the copy
            // at the bank's end, so data starting at FlashBankSize - 16 copies at most 16 bytes.
            if (bank >= 8 || address >= FlashBankSize) break;
            const std::size_t count = std::min<std::size_t>(entry.data.size(), FlashBankSize - address);
            std::copy_n(entry.data.begin(), count, drive.Flash()[bank].begin() + address);
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace huzo::sim
