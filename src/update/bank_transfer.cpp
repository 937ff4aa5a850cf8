#include "update/bank_transfer.h"

#include "package/bank_scrambler.h"
#include "update/drive_return.h"

#include <cstring>

namespace huzo {

namespace {

constexpr std::uint8_t BankWriteMode = 5;
constexpr std::uint16_t CommitLength = 128;
constexpr std::uint16_t PreservedAddress = 0xE000;
constexpr int PreservedBytes = 16;
constexpr std::uint16_t ComboShortBank = 0xF000;
constexpr std::uint16_t ComboFullBank = 0xFFFE;
constexpr std::uint32_t CompletionLimitSeconds = 120;

// Progress during the bank loop: from the 20 the wrapper sets up to 70 after the last
// bank, rising with each bank's ordinal.
int BankProgress(int ordinal, int bankCount) { return 20 + ordinal * 50 / bankCount; }

bool SenseIs(const SenseTriple& sense, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    return sense.key == key && sense.asc == asc && sense.ascq == ascq;
}

}  // namespace

bool FlashBanks(UpdateContext& context) {
    TAtapi& atapi = context.atapi;
    PlatformServices& platform = context.platform;
    const ActiveHeader& header = context.package.header;
    const UpdateFlags& flags = context.flags;
    std::uint8_t transfer[BankBytes] = {};  // TransferBuffer
    std::uint8_t st = 0;

    // The package layer already refuses a header with more than 8 banks; this guard keeps
    // the loop inside the 8 bank sizes and the 8 banks of the package whatever happens.
    if (header.BankCount > PackageBankSlots) {
        context.AddLogLine("Err:File Error !!");
        return false;
    }
    const int bankCount = header.BankCount;

    // The fixed waits keep the window painted (Start, Exit and the list stay disabled and
    // the window refuses to close meanwhile); the polling loop below keeps its one-second
    // rhythm of wait and message pass, its wait kept alive the same way.
    platform.WaitKeepingWindowAlive(2000);
    for (int i = 0; i < bankCount; ++i) {
        if (flags.ComboDrive) std::memset(transfer, 0, sizeof transfer);
        context.SetProgress(BankProgress(i + 1, bankCount));
        const std::uint16_t size = header.BankSize[i];
        std::memcpy(transfer, ActiveBank(context.package, i), size);
        if (header.Scrambled == 1) BankScrambler(transfer, size, true);

        if (i == 1 && size < PreservedAddress) {
            std::uint8_t preserved[256] = {};
            const std::uint8_t read = flags.DvdRomOnly ? atapi.ReadFlash32(preserved, 1, PreservedAddress)
                                                       : atapi.ReadFlash38(preserved, 1, PreservedAddress);
            if (read != 1) {
                context.AddLogLine("Err:The firmware is not support this device!!(11)");
                return false;
            }
            std::memcpy(transfer + PreservedAddress, preserved, PreservedBytes);
        }

        std::uint16_t length = size;
        if (flags.ComboDrive) length = (i == 1 || i == 2) ? ComboShortBank : ComboFullBank;
        st = atapi.WriteFlash(transfer, BankWriteMode, static_cast<std::uint8_t>(i), length, 0);
        if (st != 1) {
            context.LogFormat("Status:0x%x ; Err:Flash command(M) has problems.", st);
            return false;
        }
    }
    context.SetProgress(70);

    // From the commit on, the drive is expected to reset or be busy: a command that gets no
    // answer is left to the sense data that follows, up to the end of the completion wait.
    const DriveMayReset mayReset(atapi);
    // It may even leave the bus and come back under another node: what it is, noted while
    // it is still there.
    DriveReturn driveReturn(context);

    // Commit: bank byte 0xE0 + N (0xF0 + N on the second retry), the package checksum as
    // the word, the first 128 bytes of the last bank sent as data.
    const std::uint16_t word = header.Kind == 16 ? header.HeadWords[0] : header.Checksum;
    const auto commitBank = static_cast<std::uint8_t>(0xE0 + bankCount);
    const auto retryBank = static_cast<std::uint8_t>(0xF0 + bankCount);
    const bool nt = atapi.IsNT;
    if (nt) {
        st = atapi.WriteFlash(transfer, 4, commitBank, CommitLength, word);
        platform.WaitKeepingWindowAlive(3000);
    } else if (flags.DvdWriter) {
        st = atapi.WriteFlash(transfer, 5, commitBank, CommitLength, word);
        platform.WaitKeepingWindowAlive(25000);
        platform.WaitKeepingWindowAlive(25000);
    } else if (flags.WSeriesLate) {
        st = atapi.WriteFlash(transfer, 5, commitBank, CommitLength, word);
        platform.WaitKeepingWindowAlive(30000);
    } else {
        st = atapi.WriteFlash(transfer, 4, commitBank, CommitLength, word);
        platform.WaitKeepingWindowAlive(3000);
    }

    if (st != 1 && atapi.LastSense().key == 5) {
        if (!nt) atapi.TestUnitReady();
        st = atapi.WriteFlash(transfer, 5, commitBank, CommitLength, word);
        const bool lengthError = SenseIs(atapi.LastSense(), 5, 0x1A, 0x00);
        if (lengthError) {
            atapi.TestUnitReady();
            st = atapi.WriteFlash(transfer, 5, retryBank, CommitLength, word);
        }
        if (!nt) platform.WaitKeepingWindowAlive(flags.MarkerModel ? 10000 : 12000);
        else if (!lengthError) platform.WaitKeepingWindowAlive(15000);
    }

    // Judge the drive after the commit.
    if (nt) {
        atapi.TestUnitReady();
        const SenseTriple sense = atapi.LastSense();
        bool accepted;
        if (sense.key == 5) accepted = false;
        else if (sense.key == 0 || sense.key == 2 || sense.key == 6) accepted = true;
        else accepted = sense.asc == 0x28 || sense.asc == 0x29;
        if (!accepted) {
            context.LogFormat("Status:%x;SenseCode:%x : %x : %x (01);", st, sense.key, sense.asc, sense.ascq);
            context.AddLogLine("Err:Flash Fail.");
            return false;
        }
    } else {
        atapi.TestUnitReady();
        if (!flags.ComboDrive && !flags.DesignMarker) {
            std::uint8_t message[120];
            atapi.RequestSense(message);
        }
        const SenseTriple sense = atapi.LastSense();
        if (sense.key == 5 && sense.asc != 0 && sense.ascq != 0) {
            context.LogFormat("Status:%x;SenseCode:%x : %x : %x;", st, sense.key, sense.asc, sense.ascq);
            context.AddLogLine("Err:Flash Fail.");
            return false;
        }
    }
    context.SetProgress(80);

    // Completion wait, measured by the wall clock.
    const std::uint32_t t0 = platform.WallClockSeconds();
    SenseTriple last;
    // The drive's node (or address) has gone: the wait looks for the drive to come back,
    // within the same limit, and polls it again once it has been taken back.
    bool gone = false;
    for (;;) {
        if (gone && driveReturn.TakeBack()) gone = false;
        if (!gone) {
            // A poll without an answer reads as done here (the drive may reset), yet it
            // shows nothing about the drive: the wait goes on, within its limit.
            const std::uint8_t polled = atapi.TestUnitReady();
            const bool answered = !atapi.LastCommandUnanswered();
            gone = atapi.LastCommandDriveGone();
            if (answered && polled == 1) break;
            last = atapi.LastSense();
            if (answered && last.key == 2 && last.asc == 0x3A) break;
        }
        const std::uint32_t t1 = platform.WallClockSeconds();
        if (t1 - t0 > CompletionLimitSeconds) {
            // Written, yet not to be checked: the front end says so apart from the lines.
            context.driveDidNotReturn = gone;
            if (nt) {
                context.LogFormat("Time Out Status:%x;Debug:Trigger_SenseCode:%x : %x : %x;", st,
                                  last.key, last.asc, last.ascq);
            } else {
                context.LogFormat("Time Out Status:%x;Status:%x;Debug:Trigger_SenseCode:%x : %x : %x;",
                                  atapi.LastTargetStatus(), st, last.key, last.asc, last.ascq);
            }
            context.LogFormat("Err:Flash error,time out %d Sec", static_cast<int>(CompletionLimitSeconds));
            return false;
        }
        // A second with the window alive (passes at least every slice), then the pass the
        // poll has always made.
        platform.WaitKeepingWindowAlive(1000);
        platform.ProcessMessages();
    }
    atapi.TestUnitReady();
    return true;
}

}  // namespace huzo
