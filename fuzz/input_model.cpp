/*
 * Picks the sample package's model for an update-replies input from byte 0's upper five bits and a
 * five-bit hash of the bytes after it; ModelByte builds the byte 0 that makes a seed take the
 * model wanted.
 */
#include "fuzz_support.h"

namespace huzo::fuzz {
namespace {

// FNV-1a, folded to five bits.
std::uint8_t ReplyHash5(const std::uint8_t* replies, std::size_t size) {
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ replies[i]) * 16777619u;
    return static_cast<std::uint8_t>((hash ^ (hash >> 5) ^ (hash >> 10) ^ (hash >> 15) ^ (hash >> 20) ^ (hash >> 25)) & 31);
}

}  // namespace

bool TakesMarkerModel(const std::uint8_t* data, std::size_t size) {
    // An empty input never takes the marker model; byte 0's low three bits play no part here.
    return size > 0 && (data[0] >> 3) == ReplyHash5(data + 1, size - 1);
}

std::uint8_t ModelByte(std::uint8_t lowBits, bool markerModel, const std::uint8_t* replies, std::size_t size) {
    const std::uint8_t hash = ReplyHash5(replies, size);
    // (hash + 1) & 31 always differs from hash, so the other model fails the match; hash 31 gives
    // 0 in the upper bits.
    return static_cast<std::uint8_t>((lowBits & 7) | ((markerModel ? hash : (hash + 1) & 31) << 3));
}

}  // namespace huzo::fuzz
