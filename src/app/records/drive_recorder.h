// The drive recorder (--record): what the selected drive answers to the commands that only
// read, kept as a drive profile (drive/drive_profile.h). Its TAtapi sends through a
// RecordGate, so nothing else can reach the drive.
#pragma once

#include "app/records/command_watch.h"
#include "drive/drive_profile.h"
#include "drive/tatapi.h"

namespace huzo {

// Keeps every command while capturing (the data that came back with it too), and passes
// each on to the watch (trace, write count).
class ProfileCapture : public CommandObserver {
public:
    explicit ProfileCapture(CommandWatch& watch) : watch_(watch) {}
    bool BeforeCommand(const CommandBlock& block, std::uint8_t direction, std::uint32_t length) override;
    void AfterCommand(const CommandBlock& block, const std::uint8_t* buffer, std::uint32_t length,
                      std::uint8_t direction, std::uint8_t status, const SenseTriple& sense) override;

    bool capturing = false;
    DriveProfile profile;

private:
    CommandWatch& watch_;
};

// Sends the recording's reads to the current drive, in this order: TEST UNIT READY,
// REQUEST SENSE, GET EVENT STATUS NOTIFICATION (media class), the capabilities page,
// INQUIRY, the parameter-area descriptor and the area's reads, the image read, and the
// whole flash read back (eight banks of 64 KB in 256-byte pieces). False when a read the
// profile needs failed (the capabilities page, INQUIRY, a piece of the flash).
bool ReadDriveForProfile(TAtapi& atapi);

// The profile as text, after a comment line naming the program.
std::string RecordedProfileText(const DriveProfile& profile);

}  // namespace huzo
