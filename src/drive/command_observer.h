// Sees every packet command TAtapi sends: before it leaves (and may keep it back) and
// after it ended. The command log and the drive recorder watch the drive through this.
#pragma once

#include "drive/command_block.h"

#include <cstdint>

namespace huzo {

class CommandObserver {
public:
    virtual ~CommandObserver() = default;
    // False keeps the command from the drive: ExecuteCommand then returns 0, as for a
    // command the system refused, and AfterCommand is not called.
    virtual bool BeforeCommand(const CommandBlock& block, std::uint8_t direction, std::uint32_t length) {
        (void)block;
        (void)direction;
        (void)length;
        return true;
    }
    // status: what ExecuteCommand returns; sense: LastSense() after it; buffer: the data
    // area of the command (length bytes, null when there is none).
    virtual void AfterCommand(const CommandBlock& block, const std::uint8_t* buffer, std::uint32_t length,
                              std::uint8_t direction, std::uint8_t status, const SenseTriple& sense) = 0;
};

}  // namespace huzo
