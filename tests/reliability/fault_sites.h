// The call sites of an update: the commands a fault is injected at, found in the command
// trace of a clean update and named by the step that sends them.
#pragma once

#include "sim/simulated_drive.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace huzo::reliability {

struct LogMark;

enum class Role {
    // Classification, in the order it asks.
    CapsDvdRomOnly, InquiryCombo, CapsCombo, CapsWriter, InquiryWSeries,
    // The stop commands of the Start handler.
    StopPlayScan, StopUnit,
    // Gates and the parameter-area refresh.
    InquiryLegacy, InquiryVendor, AreaInfo, AreaRead, AreaWrite, MarkerImage,
    // Bank transfer and commit.
    BankWrite, PreserveRead, Commit, RetryTur, Retry, SecondRetryTur, SecondRetry,
    // After the commit: the judgement, the first and last poll of the completion wait and
    // the closing TEST UNIT READY.
    JudgeTur, JudgeSense, CompletionFirst, CompletionLast, ClosingTur,
    // Verification: the commands of the first and the last readiness poll, the first and
    // the last read of each bank.
    VerifyTur, VerifySense, VerifyEvent, ReadBackFirst, ReadBackLast,
};
const char* RoleName(Role role);

struct Site {
    Role role;
    sim::Operation op;
    int occurrence;           // counted from the drive's first command, start-up included
    int bank = -1;            // bank writes and reads
    std::uint16_t address = 0;  // flash reads
    std::size_t traceIndex = 0;  // position in the clean update's trace
};
std::string Describe(const Site& site);

// Every call site of a clean update. trace is what the drive received after start-up,
// startOccurrences how often it had seen each operation before, marks the log lines with
// the trace size at each. Classification needs to know whether the drive was taken for a
// DVD-ROM-only drive (it then asks once instead of three times).
std::vector<Site> DeriveSites(const std::vector<sim::TraceEntry>& trace,
                              const std::array<int, 14>& startOccurrences,
                              const std::vector<LogMark>& marks, bool dvdRomOnly);

}  // namespace huzo::reliability
