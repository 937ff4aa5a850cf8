// The per-bank byte transform: each byte becomes (key + j * Step - byte) within a group of
// 8, the key being multiplied by Multiplier after each group.
#include "package/bank_scrambler.h"

namespace huzo {

namespace {

void TransformGroups(std::uint8_t* buffer, std::uint32_t length, std::uint8_t key)
{
    // Whole groups: the bytes up to the next multiple of 8 after length change too.
    for (std::uint32_t position = 0; position < length;) {
        for (std::uint32_t j = 0; j < 8; ++j, ++position)
            buffer[position] = static_cast<std::uint8_t>(key + j * Step - buffer[position]);
        key = static_cast<std::uint8_t>(key * Multiplier);
    }
}

}  // namespace

bool BankScrambler(std::uint8_t* buffer, std::uint32_t length, bool apply)
{
    if (!apply || length == 0)
        return true;  // length 0: not even the key byte is read
    TransformGroups(buffer, length, static_cast<std::uint8_t>(buffer[0] + SeedOffset));
    return true;
}

void ScrambleForStorage(std::uint8_t* buffer, std::uint32_t length, std::uint8_t firstStored)
{
    // The same transform with the key sequence that BankScrambler will derive from the
    // stored first byte; since each byte is (key + j * Step - byte), running it twice
    // with the same keys gives the bytes back.
    TransformGroups(buffer, length, static_cast<std::uint8_t>(firstStored + SeedOffset));
}

}  // namespace huzo
