// A drive profile: what one drive answered to the commands that only read, as a text file
// a person can read and a simulated drive can answer from. Written by the drive recorder,
// read by the simulator.
//
// The text, one item per line ('#' starts a comment line):
//   device DEVICE                      where the drive was found (optional, first)
//   command CDB DIRECTION LENGTH       CDB: 24 hex digits; DIRECTION: none, in or out
//   status STATUS sense KK/AA/QQ       what the transport returned (decimal, 1 = good)
//                                      and the sense key, ASC and ASCQ (hex)
//   data HH HH ...                     the data that came back, up to 32 bytes a line
// Each command is followed by its status line and then its data lines.
#pragma once

#include "drive/command_block.h"

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

namespace huzo {

struct ProfileEntry {
    CommandBlock block;
    std::uint8_t direction = DirNone;
    std::uint32_t length = 0;
    std::uint8_t status = 0;
    SenseTriple sense;
    std::vector<std::uint8_t> data;
};

struct DriveProfile {
    std::string device;
    std::vector<ProfileEntry> entries;
};

// Appends one entry in the text above.
void AppendProfileEntry(std::string& text, const ProfileEntry& entry);
// The whole profile in the text above (the device line first when there is one).
std::string ProfileText(const DriveProfile& profile);
// The largest profile file read: a whole flash read back and the rest, with room.
constexpr std::size_t MaxProfileBytes = 16u << 20;
// Reads a whole profile; false with a one-line reason (naming the line) in error. A good
// read (status 1, data in) carries exactly its length of data.
bool ReadDriveProfile(const std::string& path, DriveProfile& profile, std::string& error);
// The same from text already in memory.
bool ParseDriveProfile(const std::string& text, DriveProfile& profile, std::string& error);

}  // namespace huzo
