// The per-bank byte transform of scrambled package content.
#pragma once

#include <cstdint>

namespace huzo {

// Fixed values shared by the program and the package builder. Every scrambled bank's
// plain content begins with the byte SeedOffset.
constexpr std::uint8_t SeedOffset = 0x4D;
constexpr std::uint8_t Step = 0x3B;
constexpr std::uint8_t Multiplier = 0x1D;

// Transforms buffer in place in whole groups of 8 bytes (length rounded up to a multiple
// of 8 must fit the buffer). Does nothing when apply is false. Always returns true.
bool BankScrambler(std::uint8_t* buffer, std::uint32_t length, bool apply);

// The builder's side: stores plain (whose first byte must be SeedOffset) so that
// BankScrambler gives it back; firstStored is the byte that lands at position 0.
// Works in whole groups of 8, like BankScrambler.
void ScrambleForStorage(std::uint8_t* buffer, std::uint32_t length, std::uint8_t firstStored);

}  // namespace huzo
