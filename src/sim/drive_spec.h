// A simulated drive described in one line of text ("default", or KEY=VAL,...), as
// huzoflash-sim's --drive and the simulated WNASPI32.DLL's drive list take it.
#pragma once

#include "sim/simulated_drive.h"

#include <cstdint>
#include <optional>
#include <string>

namespace huzo::sim {

enum class AreaState { Same, Differs, DiffersLast };

// The descriptor the drive reports, as it reports it: any bank byte, start and length, also
// ones the updater must refuse (bank 8 and above, an area running past its bank).
struct AreaSpec {
    bool reported = true;  // false: "none", a reply without the signature
    std::uint8_t bank = 3;
    std::uint16_t start = 0x100;
    std::uint16_t length = 0x40;
};

// Every key left out takes the value that fits the package in use (drive_defaults.h).
struct DriveSpec {
    std::optional<std::string> vendor, product, revision;
    std::optional<std::string> code;  // two characters
    std::optional<DriveClass> driveClass;
    std::optional<FirmwareMarker> firmware;
    std::optional<AreaSpec> area;
    std::optional<AreaState> areaState;
    std::optional<int> busy;
    std::optional<bool> trayOpen;
    std::optional<bool> eventStatus;  // events=no: a drive without GET EVENT STATUS NOTIFICATION
    // leave=N: the drive leaves the bus after the commit and comes back N seconds later
    // under another node; leave=never: it does not come back (kept here in milliseconds,
    // -1 for never).
    std::optional<std::int64_t> leaveReturnMs;
    // restart=takes-flash: after a commit that programs the flash the drive reports the
    // identity the firmware in bank 0 carries (restart=fixed, the default: the texts it was
    // given, whatever it was flashed with).
    std::optional<bool> restartTakesFlash;
    // A drive profile (a recording of a real drive): the drive takes its identity, class,
    // parameter area, image and flash from it and answers the recorded reads with the
    // recorded bytes (sim/profile_replay.h).
    std::optional<std::string> profile;
    // huzoflash-sim keeps the drive's flash in this file between runs (sim/drive_state.h).
    std::optional<std::string> state;
};

// False with a one-line reason in error.
bool ParseDriveSpec(const std::string& text, DriveSpec& spec, std::string& error);

}  // namespace huzo::sim
