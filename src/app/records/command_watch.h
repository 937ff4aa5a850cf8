// Watches the commands sent to the drives: counts those that carry data to the drive
// (writing has begun once one has left) and, when asked, writes each as a "cmd:" line
// (command block, direction, length, status, sense; never the data).
#pragma once

#include "drive/command_observer.h"

#include <functional>

namespace huzo {

class CommandWatch : public CommandObserver {
public:
    using LineSink = std::function<void(const char* line)>;

    // Every command from now on as a line to sink (empty: none).
    void SetTrace(LineSink sink) { trace_ = std::move(sink); }
    long Writes() const { return writes_; }

    bool BeforeCommand(const CommandBlock& block, std::uint8_t direction, std::uint32_t length) override;
    void AfterCommand(const CommandBlock& block, const std::uint8_t* buffer, std::uint32_t length,
                      std::uint8_t direction, std::uint8_t status, const SenseTriple& sense) override;

private:
    LineSink trace_;
    long writes_ = 0;
};

// "cmd: CDB DIRECTION LENGTH status S sense KK/AA/QQ" into line (at least 96 bytes).
void FormatCommandLine(char* line, std::size_t size, const CommandBlock& block, std::uint8_t direction,
                       std::uint32_t length, std::uint8_t status, const SenseTriple& sense);

}  // namespace huzo
