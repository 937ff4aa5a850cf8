// Command blocks as the updater sends them, and a small runner for the drive.
#pragma once

#include "sim/simulated_drive.h"

#include <array>
#include <cstdint>
#include <vector>

namespace huzo::sim::test {

using Block = std::array<std::uint8_t, 12>;

// Direction codes for Exec: In with commands the drive answers with data, Out with commands that
// carry data to it, None with neither.
constexpr std::uint8_t None = 0, In = 8, Out = 16;

inline Block TestUnitReadyBlock() { return {}; }
// Elements not listed in the braces are zero, so every block is twelve bytes with a zero tail; the
// allocation length goes in byte 4.
inline Block InquiryBlock(std::uint8_t length = 50) { return {0x12, 0, 0, 0, length}; }
inline Block RequestSenseBlock(std::uint8_t length = 14) { return {0x03, 0, 0, 0, length}; }
inline Block StopPlayScanBlock() { return {0x4E}; }
inline Block StopUnitBlock(std::uint8_t byte4 = 0) { return {0x1B, 0, 0, 0, byte4}; }
inline Block ModeSenseCapsBlock() { return {0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00}; }
// The 16-bit length goes big-endian into bytes 7 and 8, so the default 8 gives 0x00 and 0x08.
inline Block GetEventStatusBlock(std::uint8_t classRequest = 0x10, std::uint16_t length = 8) {
    return {0x4A, 0x01, 0, 0, classRequest, 0, 0, static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length & 0xFF)};
}
// Mode goes in byte 6 and bank in byte 7, then length and word go big-endian into bytes 8–9 and
// 10–11; a length of 0x1000 becomes 0x10, 0x00.
inline Block WriteFlashBlock(std::uint8_t mode, std::uint8_t bank, std::uint16_t length, std::uint16_t word) {
    return {0x5A, 0, 0x38, 0x48, 0x55, 0xA0, mode, bank,
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF),
            static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFF)};
}
// The bank sits in byte 8 here but in byte 9 for ReadFlash38Block below, with the address
// big-endian in bytes 6–7 for both.
inline Block ReadFlash32Block(std::uint8_t bank, std::uint16_t address) {
    return {0x5A, 0, 0x32, 0x48, 0x55, 0x10, static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address & 0xFF), bank, 0, 0, 0};
}
inline Block ReadFlash38Block(std::uint8_t bank, std::uint16_t address) {
    return {0x5A, 0, 0x38, 0x48, 0x55, 0x11, static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address & 0xFF), 0, bank, 0, 0};
}
inline Block ReadAreaInfoBlock() { return {0x5A, 0, 0x38, 0x48, 0x55, 0xA3}; }
// The length is one byte, so one area write moves at most 255 bytes.
inline Block WriteAreaBlock(std::uint8_t bank, std::uint16_t offset, std::uint8_t length) {
    return {0x5A, 0, 0x38, 0x48, 0x55, 0xA2, 0, bank, static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(offset & 0xFF), 0, length};
}
inline Block ReadImageBlock(std::uint16_t length = 0xFFFE) {
    return {0x5A, 0, 0x33, 0x48, 0x55, 0x10, 0, 0, static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length & 0xFF), 0, 0};
}

// With the defaults a command runs with no buffer, zero length and no data phase.
inline Reply Exec(SimulatedDrive& drive, const Block& block, std::uint8_t* buffer = nullptr,
                 std::uint32_t length = 0, std::uint8_t direction = None) {
    return drive.Execute(block.data(), buffer, length, direction);
}

// Sense triple of a reply: byte 2, ASC, ASCQ.
inline std::array<std::uint8_t, 3> SenseOf(const Reply& reply) {
    return {reply.sense[2], reply.sense[12], reply.sense[13]};
}
using Triple = std::array<std::uint8_t, 3>;

// A bank image that is easy to tell apart from the factory flash and from other banks.
inline std::vector<std::uint8_t> BankPattern(int bank, std::uint32_t size = 0x10000) {
    std::vector<std::uint8_t> data(size);
    for (std::uint32_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>((i * 3 + bank * 0x51 + (i >> 9)) & 0x7F);
    return data;
}

}  // namespace huzo::sim::test
