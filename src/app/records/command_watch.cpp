/*
 * Formats drive commands as trace lines and counts those that send data to the drive, as an
 * observer of each command.
 */
#include "app/records/command_watch.h"

#include <cstdio>

namespace huzo {

void FormatCommandLine(char* line, std::size_t size, const CommandBlock& block, std::uint8_t direction,
                       std::uint32_t length, std::uint8_t status, const SenseTriple& sense) {
    // Twelve command bytes as two hex digits each, plus the closing zero.
    char cdb[25];
    // Each snprintf writes two digits and a zero, and the next one writes over that zero.
    for (int i = 0; i < 12; ++i) std::snprintf(cdb + 2 * i, 3, "%02x", block.bytes[i]);
    const char* way = direction == DirIn ? "in" : direction == DirOut ? "out" : "none";
    std::snprintf(line, size, "cmd: %s %s %lu status %u sense %02x/%02x/%02x", cdb, way,
                  static_cast<unsigned long>(length), status, sense.key, sense.asc, sense.ascq);
}

bool CommandWatch::BeforeCommand(const CommandBlock&, std::uint8_t direction, std::uint32_t) {
    // Every command is let through; only outgoing data raises the count.
    if (direction == DirOut) ++writes_;
    return true;
}

void CommandWatch::AfterCommand(const CommandBlock& block, const std::uint8_t*, std::uint32_t length,
                                std::uint8_t direction, std::uint8_t status, const SenseTriple& sense) {
    if (!trace_) return;
    char line[128];
    FormatCommandLine(line, sizeof line, block, direction, length, status, sense);
    trace_(line);
}

}  // namespace huzo
