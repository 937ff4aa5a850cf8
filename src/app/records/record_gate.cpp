/*
 * Decides which drive commands count as reading and lets only those through to the next observer.
 */
#include "app/records/record_gate.h"

namespace huzo {

bool IsReadingCommand(const CommandBlock& block, std::uint8_t direction) {
    const std::uint8_t* cdb = block.bytes;
    switch (cdb[0]) {
    case 0x00:  // TEST UNIT READY
        return direction == DirNone;
    case 0x03:  // REQUEST SENSE
    case 0x12:  // INQUIRY
        return direction == DirIn;
    case 0x4A:  // GET EVENT STATUS NOTIFICATION, polled
        // Only the polled form of GET EVENT STATUS NOTIFICATION, with bit 0 of byte 1 set, is let
        // through.
        return direction == DirIn && (cdb[1] & 0x01) != 0;
    case 0x5A:
        break;
    default:
        return false;
    }
    // 0x5A is MODE SENSE(10); the vendor's read commands use it too, and each of them must bring
    // data in.
    if (direction != DirIn) return false;
    // Bytes 3 and 4 mark the vendor's pages: the capabilities page counts only without that mark,
    // and every other page only with it.
    const bool vendor = cdb[3] == 0x48 && cdb[4] == 0x55;
    // MODE SENSE(10), capabilities page, current values.
    if (cdb[2] == 0x2A) return !vendor;
    if (!vendor) return false;
    const std::uint8_t page = cdb[2];
    const std::uint8_t sub = cdb[5];
    return (page == 0x32 && sub == 0x10) ||  // flash read (DVD-ROM)
           (page == 0x33 && sub == 0x10) ||  // image read
           (page == 0x38 && sub == 0x11) ||  // flash read
           (page == 0x38 && sub == 0xA3);    // parameter-area descriptor
}

bool RecordGate::BeforeCommand(const CommandBlock& block, std::uint8_t direction, std::uint32_t length) {
    if (!IsReadingCommand(block, direction)) {
        // A refused command is counted and not passed to the next observer.
        ++refused_;
        return false;
    }
    return next_.BeforeCommand(block, direction, length);
}

void RecordGate::AfterCommand(const CommandBlock& block, const std::uint8_t* buffer, std::uint32_t length,
                              std::uint8_t direction, std::uint8_t status, const SenseTriple& sense) {
    // Answers are passed on unchanged.
    next_.AfterCommand(block, buffer, length, direction, status, sense);
}

}  // namespace huzo
