// A synthetic firmware image for the package builder's "sample" verb: eight plain banks
// that can be stored scrambled, with an INQUIRY template in bank 0.
#pragma once

#include "file_io.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace huzo::pkg {

struct SampleOptions {
    std::string product = "MQT-0140A";  // at most 16 characters, blank-filled
    std::string revision = "1.00";      // at most 4 characters, blank-filled
    std::string code = "BA";            // exactly 2 characters: template bytes 38 and 39
    bool designMarker = false;          // put UTF-16LE "HUZOinc Design" into bank 0
};

// Varied sizes within what a combo drive writes (0xF000 for banks 1 and 2, 0xFFFE for the
// others); bank 1 stays below 0xE000 so the bank-1 preservation read happens, and bank 4
// and bank 6 are not multiples of 8.
constexpr std::array<std::size_t, 8> SampleBankSizes = {
    0xC000, 0xD800, 0xF000, 0xFFFE, 0xE7F3, 0x8000, 0xB00D, 0xFFFE};

constexpr std::size_t SampleTemplateOffset = 0x1235;  // odd on purpose
constexpr std::size_t SampleMarkerOffset = 0x8001;    // odd on purpose

// Checks the text options; error names the option at fault.
bool ValidateSampleOptions(const SampleOptions& options, std::string& error);

// The eight plain banks; every one begins with SeedOffset. The rest is deterministic
// pseudo-random content, the same for every call.
std::array<Bytes, 8> MakeSampleBanks(const SampleOptions& options);

}  // namespace huzo::pkg
