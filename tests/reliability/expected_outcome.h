// What one fault at one call site must lead to: the update's log, whether it stops at the
// faulted command, and the state the drive's flash is left in. Worked out from the rules
// each step follows, one call site at a time (expected_outcome.cpp), not from the code.
#pragma once

#include "fault_sites.h"
#include "sweep_bench.h"

#include <cstdint>
#include <string>
#include <vector>

namespace huzo::reliability {

// The faults injected:
//  - FailedStatus: the command fails without sense data (device back end: SCSI status BUSY;
//    ASPI: SS_ERR with the sense area untouched);
//  - CheckCondition: the drive refuses with sense 5/24/00 (ILLEGAL REQUEST, invalid field);
//  - NoData: the command reports success but moves no data (a write is not acted upon;
//    the device back ends see it in SG_IO's resid, ASPI as the layer's underrun);
//  - NoAnswer: the command never completes (device back end: SG_IO ends after its 60 s
//    time-out with DID_TIME_OUT; ASPI: the 30000 ms wait runs out and one abort is sent);
//    it was not carried out;
//  - CallFails: the device back end's system call itself fails (access denied), which the
//    program reports in the message dialog. Device back end only.
enum class Kind { FailedStatus, CheckCondition, NoData, NoAnswer, CallFails };
constexpr int KindCount = 5;
const char* KindName(Kind kind);
std::vector<Kind> KindsFor(bool nt);

sim::Fault MakeFault(const Site& site, Kind kind, bool nt);
// Whether the command at a site is sent where the drive is expected to reset or be busy
// (from the commit to the end of the readiness wait), where a command without an answer
// reads as done.
bool DriveMayResetAt(Role role);
// The transport status the program sees for a command with this fault.
std::uint8_t StatusSeen(Kind kind, bool nt, bool driveMayReset);

enum class Outcome {
    Success, RefusedVendor, AreaInfoFail, AreaWriteFail, RefusedMarker, PreservationFail, BankWriteFail,
    JudgementFail, VerifyFail
};
constexpr int OutcomeCount = 9;
const char* OutcomeName(Outcome outcome);

// The three states a run may leave the flash in. A failure after the commit leaves one of
// the first two when the drive did not take the commit, and Programmed when it did.
enum class FlashState {
    Pristine,       // nothing written
    AreaRefreshed,  // only the parameter area rewritten from the package
    Programmed,     // every bank holds the package
};
const char* FlashStateName(FlashState state);

struct Expectation {
    Outcome outcome = Outcome::Success;
    FlashState flash = FlashState::Programmed;
    std::vector<std::string> log;
    bool endsAtFault = false;  // nothing is sent after the faulted command
};

Expectation ExpectSuccess();
Expectation Expect(const Site& site, Kind kind, bool nt, Config config, const PackageFixture& package);

}  // namespace huzo::reliability
