// One 12-byte ATAPI packet command and its data direction.
#pragma once

#include <cstdint>

namespace huzo {

struct CommandBlock {
    std::uint8_t bytes[12] = {};
};

// Values of the ASPI direction flags.
constexpr std::uint8_t DirNone = 0;
constexpr std::uint8_t DirIn = 8;
constexpr std::uint8_t DirOut = 16;

// Sense byte 2 taken whole (not masked), ASC (byte 12) and ASCQ (byte 13).
struct SenseTriple {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};

// Big-endian field writers for command blocks.
inline void PutBe16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace huzo
