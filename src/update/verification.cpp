#include "update/verification.h"

#include <cstring>

namespace huzo {

namespace {
constexpr int PollRounds = 15;
constexpr int PollsPerRound = 20;
constexpr std::uint8_t MediaEventClass = 0x10;
constexpr std::uint32_t ReadPiece = 256;
}  // namespace

bool VerifyFlash(UpdateContext& context) {
    context.platform.WaitKeepingWindowAlive(3000);
    if (!WaitDriveReady(context)) {
        context.AddLogLine("Err:Verify NG !!");
        return false;
    }
    context.platform.WaitKeepingWindowAlive(3000);
    bool readOk = false;
    const std::uint16_t sum = ReadBackChecksum(context, readOk);
    // A read that failed is a failed verification even when the expected sum is 0.
    if (readOk && sum == context.package.header.Checksum) return true;
    context.AddLogLine("Err:Verify NG !!");
    return false;
}

bool WaitDriveReady(UpdateContext& context) {
    TAtapi& atapi = context.atapi;
    // The drive may still be resetting: a poll that gets no answer is no error, only a poll
    // that did not show the drive ready.
    const DriveMayReset mayReset(atapi);
    for (int round = 0; round < PollRounds; ++round) {
        for (int poll = 0; poll < PollsPerRound; ++poll) {
            context.platform.WaitKeepingWindowAlive(100);
            atapi.TestUnitReady();
            // A poll the drive never answered (the transport reads it as done while the
            // drive may reset) shows nothing: its cleared sense is no sign of a ready drive.
            const bool answered = !atapi.LastCommandUnanswered();
            // A failed REQUEST SENSE proves nothing: its cleared reply would read as "no
            // sense", so that poll counts as not ready.
            bool senseOk = true;
            const SenseTriple sense = ReadSenseTriple(context, senseOk);
            // A failed event query counts as its cleared reply, tray closed: drives without
            // GET EVENT STATUS NOTIFICATION refuse it on every poll, and for them the sense
            // alone decides. A drive still restarting shows it in the sense.
            bool trayOpen = false;
            if (!context.flags.ComboDrive) {
                std::uint8_t event[8] = {};
                atapi.GetEventStatus(event, MediaEventClass, sizeof event);
                trayOpen = (event[5] & 0x01) != 0;
            }
            const bool up = (sense.key == 0 && sense.asc == 0) || (sense.key == 2 && sense.asc == 0x3A);
            if (answered && senseOk && !trayOpen && up) return true;
            context.platform.ProcessMessages();
        }
    }
    return false;
}

SenseTriple ReadSenseTriple(UpdateContext& context, bool& ok) {
    TAtapi& atapi = context.atapi;
    ok = true;
    if (atapi.IsNT || context.flags.ComboDrive || context.flags.DesignMarker) return atapi.LastSense();
    std::uint8_t reply[14] = {};
    ok = atapi.RequestSense(reply) == 1;
    return SenseTriple{reply[2], reply[12], reply[13]};
}

std::uint16_t ReadBackChecksum(UpdateContext& context, bool& ok) { return ReadFlashBanks(context, nullptr, ok); }

std::uint16_t ReadFlashBanks(UpdateContext& context, std::uint8_t* keep, bool& ok) {
    TAtapi& atapi = context.atapi;
    const ActiveHeader& header = context.package.header;
    ok = false;
    // Never more banks than a package holds (the package layer refuses such a header).
    if (header.BankCount > PackageBankSlots) return 0;
    std::uint16_t sum = 0;
    for (int i = 0; i < header.BankCount; ++i) {
        const std::uint32_t size = header.BankSize[i];
        context.SetProgress(0);
        context.window.SetProgressRange(0, static_cast<int>(size));
        for (std::uint32_t address = 0; address < size; address += ReadPiece) {
            context.platform.ProcessMessages();
            context.SetProgress(static_cast<int>(address));
            context.window.RepaintProgress();
            std::uint8_t piece[1024] = {};
            const std::uint8_t status =
                context.flags.DvdRomOnly
                    ? atapi.ReadFlash32(piece, static_cast<std::uint8_t>(i), static_cast<std::uint16_t>(address))
                    : atapi.ReadFlash38(piece, static_cast<std::uint8_t>(i), static_cast<std::uint16_t>(address));
            if (status != 1) return 0;
            const std::uint32_t count = size - address < ReadPiece ? size - address : ReadPiece;
            for (std::uint32_t k = 0; k < count; ++k) sum = static_cast<std::uint16_t>(sum + piece[k]);
            if (keep != nullptr) std::memcpy(keep + static_cast<std::size_t>(i) * BankBytes + address, piece, count);
        }
    }
    ok = true;
    return sum;
}

}  // namespace huzo
