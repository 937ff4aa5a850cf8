// Short transfers, one table for every back end (SG_IO's resid on Linux, the
// pass-through's returned DataTransferLength on Windows, the ASPI layer's SS_ERR with
// HASTAT_DO_DU): a data-out command that moved less than its length failed; a read whose
// bytes are used whole fails; a reply that may be shorter than asked for is still an
// answer.
#pragma once

#include "drive/tatapi.h"
#include "sim/simulated_drive.h"

#include <cstdint>

namespace huzo::test {

enum class ShortCommand { BankWrite, AreaWrite, Commit, FlashRead, ImageRead, AreaInfo, Inquiry };

struct ShortCase {
    const char* name;
    ShortCommand command;
    int moved;       // bytes the drive moves; -1: all
    bool mayReset;   // sent where the drive may reset (from the commit on)
    bool fails;      // the back end's failure status, else 1
    bool isShort;
};

// The status a case's command returns on a back end whose transport failure is failure
// (device back ends 0, ASPI SS_ERR).
inline std::uint8_t ExpectedStatus(const ShortCase& c, std::uint8_t failure) { return c.fails ? failure : 1; }

inline const ShortCase ShortCases[] = {
    {"BankWriteShort", ShortCommand::BankWrite, 0x80, false, true, true},
    {"BankWriteNothingMoved", ShortCommand::BankWrite, 0, false, true, true},
    {"BankWriteWhole", ShortCommand::BankWrite, -1, false, false, false},
    {"AreaWriteShort", ShortCommand::AreaWrite, 64, false, true, true},
    {"AreaWriteWhole", ShortCommand::AreaWrite, -1, false, false, false},
    {"CommitShort", ShortCommand::Commit, 0, true, true, true},
    {"FlashReadShortBeforeTheCommit", ShortCommand::FlashRead, 128, false, true, true},
    {"FlashReadShortAfterTheCommit", ShortCommand::FlashRead, 255, true, true, true},
    {"FlashReadWhole", ShortCommand::FlashRead, -1, false, false, false},
    {"ImageReadShort", ShortCommand::ImageRead, 0x8000, false, true, true},
    {"AreaInfoShort", ShortCommand::AreaInfo, 12, false, true, true},
    {"AreaInfoWhole", ShortCommand::AreaInfo, -1, false, false, false},
    // INQUIRY asks for 50 bytes; a drive may hold fewer, and that is its whole answer.
    {"InquiryShortIsAnAnswer", ShortCommand::Inquiry, 36, false, false, true},
};

inline sim::Operation ShortOperation(ShortCommand command) {
    switch (command) {
    case ShortCommand::BankWrite:
    case ShortCommand::Commit: return sim::Operation::WriteFlash;
    case ShortCommand::AreaWrite: return sim::Operation::WriteArea;
    case ShortCommand::FlashRead: return sim::Operation::ReadFlash38;
    case ShortCommand::ImageRead: return sim::Operation::ReadImage;
    case ShortCommand::AreaInfo: return sim::Operation::ReadAreaInfo;
    case ShortCommand::Inquiry: return sim::Operation::Inquiry;
    }
    return sim::Operation::Unknown;
}

// Puts the case's transfer on the drive and sends its command; returns the status.
inline std::uint8_t RunShortCase(TAtapi& atapi, sim::SimulatedDrive& drive, const ShortCase& c) {
    sim::Fault fault;
    fault.op = ShortOperation(c.command);
    fault.status = 1;
    fault.length = c.moved;
    drive.AddFault(fault);
    static std::uint8_t buffer[0x10000];
    const auto send = [&] {
        switch (c.command) {
        case ShortCommand::BankWrite: return atapi.WriteFlash(buffer, 5, 0, 0x100, 0);
        case ShortCommand::AreaWrite: return atapi.WriteArea(buffer, 3, 0x100, 128);
        case ShortCommand::Commit: return atapi.WriteFlash(buffer, 4, 0xE1, 128, 0x1234);
        case ShortCommand::FlashRead: return atapi.ReadFlash38(buffer, 0, 0);
        case ShortCommand::ImageRead: return atapi.ReadImage(buffer, 0xFFFE);
        case ShortCommand::AreaInfo: return atapi.ReadAreaInfo(buffer);
        case ShortCommand::Inquiry: return atapi.Inquiry(buffer);
        }
        return std::uint8_t{0xFF};
    };
    if (!c.mayReset) return send();
    const DriveMayReset mayReset(atapi);
    return send();
}

}  // namespace huzo::test
