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
#include <cstdio>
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

// Writes one entry in the text above.
void WriteProfileEntry(std::FILE* file, const ProfileEntry& entry);
// Reads a whole profile; false with a one-line reason (naming the line) in error.
bool ReadDriveProfile(const std::string& path, DriveProfile& profile, std::string& error);
// The same from text already in memory.
bool ParseDriveProfile(const std::string& text, DriveProfile& profile, std::string& error);

}  // namespace huzo
