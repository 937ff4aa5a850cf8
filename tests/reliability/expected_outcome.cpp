#include "expected_outcome.h"

#include <cstdio>

namespace huzo::reliability {

namespace {

const std::vector<std::string> SuccessLog = {"Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"};
const std::vector<std::string> VerifyFailLog = {"Flashing ..", "Flash Complete!!", "Err:Verify NG !!"};

Expectation Make(Outcome outcome, FlashState flash, std::vector<std::string> log, bool endsAtFault = false) {
    Expectation expectation;
    expectation.outcome = outcome;
    expectation.flash = flash;
    expectation.log = std::move(log);
    expectation.endsAtFault = endsAtFault;
    return expectation;
}

Expectation Success() { return Make(Outcome::Success, FlashState::Programmed, SuccessLog); }

// The commit was not taken (or never sent): verification reads the old flash back.
Expectation VerifyFailUncommitted() {
    return Make(Outcome::VerifyFail, FlashState::AreaRefreshed, VerifyFailLog);
}

// Sum of the plain bytes one read-back read counts.
std::uint16_t ChunkSum(const PackageFixture& package, int bank, std::uint16_t address) {
    const pkg::Bytes& plain = package.plain[static_cast<std::size_t>(bank)];
    std::uint16_t sum = 0;
    for (std::size_t k = address; k < plain.size() && k < address + 256u; ++k)
        sum = static_cast<std::uint16_t>(sum + plain[k]);
    return sum;
}

}  // namespace

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::FailedStatus: return "failed status";
    case Kind::CheckCondition: return "check condition";
    case Kind::NoData: return "no data";
    case Kind::NoAnswer: return "no answer";
    case Kind::CallFails: return "call fails";
    }
    return "?";
}

std::vector<Kind> KindsFor(bool nt) {
    std::vector<Kind> kinds = {Kind::FailedStatus, Kind::CheckCondition, Kind::NoData, Kind::NoAnswer};
    if (nt) kinds.push_back(Kind::CallFails);
    return kinds;
}

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Success: return "success";
    case Outcome::RefusedVendor: return "vendor-code gate";
    case Outcome::AreaInfoFail: return "parameter area descriptor";
    case Outcome::AreaWriteFail: return "parameter area write";
    case Outcome::RefusedMarker: return "marker gate";
    case Outcome::PreservationFail: return "preservation read";
    case Outcome::BankWriteFail: return "bank write";
    case Outcome::JudgementFail: return "post-commit judgement";
    case Outcome::VerifyFail: return "verification";
    }
    return "?";
}

const char* FlashStateName(FlashState state) {
    switch (state) {
    case FlashState::Pristine: return "untouched";
    case FlashState::AreaRefreshed: return "parameter area refreshed only";
    case FlashState::Programmed: return "programmed with the package";
    }
    return "?";
}

bool DriveMayResetAt(Role role) {
    switch (role) {
    case Role::Commit:
    case Role::RetryTur:
    case Role::Retry:
    case Role::SecondRetryTur:
    case Role::SecondRetry:
    case Role::JudgeTur:
    case Role::JudgeSense:
    case Role::CompletionFirst:
    case Role::CompletionLast:
    case Role::ClosingTur:
    case Role::VerifyTur:
    case Role::VerifySense:
    case Role::VerifyEvent:
        return true;
    default:
        return false;
    }
}

std::uint8_t StatusSeen(Kind kind, bool nt, bool driveMayReset) {
    switch (kind) {
    case Kind::FailedStatus: return nt ? 8 : 4;  // BUSY; SS_ERR
    case Kind::CheckCondition: return nt ? 2 : 4;  // CHECK CONDITION; SS_ERR
    case Kind::NoData: return 1;
    // SG_IO's own time-out is reported like Windows' semaphore time-out: the SCSI status
    // stays 0, which reads as done only from the commit to the end of the readiness wait
    // (the drive may be resetting then) and as a failure (0) everywhere else. ASPI gives
    // up after 30000 ms and answers SS_ERR.
    case Kind::NoAnswer: return nt ? (driveMayReset ? 1 : 0) : 4;
    case Kind::CallFails: return 0;
    }
    return 0;
}

sim::Fault MakeFault(const Site& site, Kind kind, bool nt) {
    sim::Fault fault;
    fault.op = site.op;
    fault.occurrence = site.occurrence;
    switch (kind) {
    case Kind::FailedStatus: fault.status = nt ? 8 : 4; break;
    case Kind::CheckCondition:
        fault.status = nt ? 2 : 4;
        fault.hasSense = true;
        fault.senseKey = 5;
        fault.asc = 0x24;
        fault.ascq = 0;
        break;
    case Kind::NoData:
        fault.status = 1;
        fault.length = 0;
        break;
    case Kind::NoAnswer: fault.hang = true; break;
    case Kind::CallFails: fault.status = 0; break;
    }
    return fault;
}

Expectation ExpectSuccess() { return Success(); }

namespace {
// Commands that fail when their transfer comes back short: every data-out command, and the
// reads whose bytes are used whole (the area descriptor and the flash and image reads).
bool FailsWhenShort(Role role) {
    switch (role) {
    case Role::AreaInfo:
    case Role::AreaRead:
    case Role::AreaWrite:
    case Role::MarkerImage:
    case Role::BankWrite:
    case Role::PreserveRead:
    case Role::Commit:
    case Role::Retry:
    case Role::SecondRetry:
    case Role::ReadBackFirst:
    case Role::ReadBackLast:
        return true;
    default:
        return false;
    }
}
}  // namespace

// The rules, call site by call site. "Seen ok" below means the program gets status 1 back:
// a NoData reply, or on the device back end a command that timed out (its SCSI status
// stayed 0) from the commit on. Every other fault gives a status other than 1. Replies
// that a step judges by their bytes go into areas cleared before the command, so a fault
// of any kind leaves zeros there.
Expectation Expect(const Site& site, Kind kind, bool nt, Config config, const PackageFixture& package) {
    // Both back ends tell a transfer that came back short (SG_IO's resid; the ASPI layer's
    // underrun): such a command fails where its data matters, with status 0 on the device
    // back end and SS_ERR on ASPI.
    const bool shortSeen = kind == Kind::NoData && FailsWhenShort(site.role);
    const std::uint8_t status = shortSeen ? (nt ? 0 : 4) : StatusSeen(kind, nt, DriveMayResetAt(site.role));
    const bool seenOk = status == 1;
    // The command was not carried out: it never completed, or the system call failed.
    const bool noAnswer = kind == Kind::NoAnswer || kind == Kind::CallFails;
    switch (site.role) {
    // Classification judges reply bytes only. A zeroed capabilities page reads as a drive
    // without DVD-ROM read: a DVD-ROM drive is then taken for an ordinary drive, asked
    // with the other flash-read variant, which it refuses. The refresh's compare read
    // fails (nothing written), then the bank-1 preservation read fails after bank 0 went
    // out: nothing was committed, so the flash is untouched.
    case Role::CapsDvdRomOnly:
        if (config == Config::DvdRom)
            return Make(Outcome::PreservationFail, FlashState::Pristine,
                        {"Flashing ..", "Err:The firmware is not support this device!!(11)", "Err:Flash Fail!!"});
        return Success();
    // A zeroed page or INQUIRY makes the combo and writer flags false: a combo drive is
    // then written with the package's bank sizes, and an ASPI writer gets the short
    // mode-4 commit. Both still program the package. The late-W-series flag is false on
    // these drives anyway.
    case Role::InquiryCombo:
    case Role::CapsCombo:
    case Role::CapsWriter:
    case Role::InquiryWSeries:
        return Success();
    // Sent for their effect only.
    case Role::StopPlayScan:
    case Role::StopUnit:
        return Success();
    // A zeroed INQUIRY is not of the legacy family, so the vendor code is asked for with
    // its own INQUIRY, which answers properly.
    case Role::InquiryLegacy: return Success();
    // The vendor-code INQUIRY's reply area is cleared: bytes 38-39 read zero and the gate
    // refuses before anything is written, the parameter area included.
    case Role::InquiryVendor:
        return Make(Outcome::RefusedVendor, FlashState::Pristine,
                    {"Err:The firmware is not support this device!!(4)"});
    // The refresh is best effort: a refused descriptor or a failed compare read ends it
    // without writing, a refused area write is passed over. The bank writes later cover
    // the area with the package's bytes anyway. A descriptor that never came (or whose call
    // failed), or came short, is no refusal: the update ends with the refresh's line
    // before anything is written.
    case Role::AreaInfo: {
        if (!noAnswer && !shortSeen) return Success();
        char line[80];
        std::snprintf(line, sizeof line, "Status:0x%x ; Err:Parameter area write has problems.", status);
        return Make(Outcome::AreaInfoFail, FlashState::Pristine, {line}, true);
    }
    case Role::AreaRead:
        return Success();
    // An area write that gets no answer (or whose call fails), or that the drive took only
    // in part, may have left the area half written: nothing more is sent, the update ends
    // with the refresh's own line, and no bank is written.
    case Role::AreaWrite: {
        if (!noAnswer && !shortSeen) return Success();
        char line[80];
        std::snprintf(line, sizeof line, "Status:0x%x ; Err:Parameter area write has problems.", status);
        return Make(Outcome::AreaWriteFail, FlashState::Pristine, {line}, true);
    }
    // A zeroed image holds no marker. That agrees with firmware without the design marker;
    // for firmware that carries it the gate refuses before the refresh, so nothing at all
    // is written. An image that never came, or came short, proves nothing: refused on every
    // drive.
    case Role::MarkerImage:
        if (config == Config::DesignWriter || noAnswer || shortSeen)
            return Make(Outcome::RefusedMarker, FlashState::Pristine, {"This firmware doesn't support !!(10)"});
        return Success();
    // A bank write that fails, gets no answer or moves less than its length ends the flash
    // at once: no commit.
    case Role::BankWrite: {
        if (seenOk) return VerifyFailUncommitted();
        char line[80];
        std::snprintf(line, sizeof line, "Status:0x%x ; Err:Flash command(M) has problems.", status);
        return Make(Outcome::BankWriteFail, FlashState::AreaRefreshed, {"Flashing ..", line, "Err:Flash Fail!!"},
                    true);
    }
    // A failed (or short) preservation read ends the flash after bank 0 went out (staged,
    // never committed).
    case Role::PreserveRead:
        if (seenOk) return Success();
        return Make(Outcome::PreservationFail, FlashState::AreaRefreshed,
                    {"Flashing ..", "Err:The firmware is not support this device!!(11)", "Err:Flash Fail!!"}, true);
    // A commit refused with sense key 5 is retried with mode 5, which the drive takes. Any
    // other fault leaves the commit untaken with a sense that starts no retry (none, or
    // the untouched ASPI sense area); the drive then answers as up at once and
    // verification reads the old flash.
    case Role::Commit:
        if (kind == Kind::CheckCondition) return Success();
        return VerifyFailUncommitted();
    // Retries (reached with the first commit refused, and for the second retry with the
    // first retry refused with a length error): a faulted retry is not taken; 5/24/00 is
    // no length error, so no further retry. The TEST UNIT READY before a retry is sent for
    // its effect only.
    case Role::RetryTur:
    case Role::SecondRetryTur:
        return Success();
    case Role::Retry:
    case Role::SecondRetry:
        return VerifyFailUncommitted();
    // After a programming commit. The device back end refuses key 5 after the commit: the
    // update fails with the flash already programmed (the accepted post-commit failure).
    // Without sense (failed status, time-out, failed call) it sees key 0 and accepts. The
    // ASPI back end fails only when key 5 comes with a non-zero ASC and ASCQ; 5/24/00 is
    // accepted.
    case Role::JudgeTur:
        if (nt && kind == Kind::CheckCondition)
            return Make(Outcome::JudgementFail, FlashState::Programmed,
                        {"Flashing ..", "Status:1;SenseCode:5 : 24 : 0 (01);", "Err:Flash Fail.", "Err:Flash Fail!!"});
        return Success();
    case Role::JudgeSense: return Success();
    // The completion wait polls on when a poll fails or gets no answer, and a poll that
    // reports success ends it early; the readiness wait of verification then waits out the
    // rest of the drive's busy time. The closing TEST UNIT READY is not examined.
    case Role::CompletionFirst:
    case Role::CompletionLast:
    case Role::ClosingTur:
        return Success();
    // A readiness poll whose REQUEST SENSE fails counts as not ready and the next poll finds
    // the drive up. A failed event query reads as tray closed, so that poll's sense decides.
    // A TEST UNIT READY without sense reads as ready, which the drive is by then; one without
    // an answer is a poll that did not show the drive ready, and the next one finds it up.
    case Role::VerifyTur:
    case Role::VerifySense:
    case Role::VerifyEvent:
        return Success();
    // A failed read-back read fails verification, and so does a short one; a read seen as
    // good would leave the sum right only if its bytes added up to 0 modulo 65536. Either
    // way the flash is programmed.
    case Role::ReadBackFirst:
    case Role::ReadBackLast:
        if (seenOk && ChunkSum(package, site.bank, site.address) == 0) return Success();
        return Make(Outcome::VerifyFail, FlashState::Programmed, VerifyFailLog);
    }
    return Success();
}

}  // namespace huzo::reliability
