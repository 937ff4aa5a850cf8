// The drive recorder's transport gate: only commands that read leave it. Everything else
// (a flash or area write, a commit, STOP PLAY/SCAN, START STOP UNIT, any command it does
// not know) is kept from the drive.
#pragma once

#include "drive/command_observer.h"

namespace huzo {

// TEST UNIT READY, REQUEST SENSE, INQUIRY, GET EVENT STATUS NOTIFICATION (polled), MODE
// SENSE(10) of the capabilities page, and the vendor reads (flash, image, parameter-area
// descriptor), each only with its own data direction.
bool IsReadingCommand(const CommandBlock& block, std::uint8_t direction);

class RecordGate : public CommandObserver {
public:
    explicit RecordGate(CommandObserver& next) : next_(next) {}
    bool BeforeCommand(const CommandBlock& block, std::uint8_t direction, std::uint32_t length) override;
    void AfterCommand(const CommandBlock& block, const std::uint8_t* buffer, std::uint32_t length,
                      std::uint8_t direction, std::uint8_t status, const SenseTriple& sense) override;
    long Refused() const { return refused_; }

private:
    CommandObserver& next_;
    long refused_ = 0;
};

}  // namespace huzo
