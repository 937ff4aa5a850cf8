/*
 * Turns the command trace of a clean update into the call sites a fault is injected at. Each trace
 * entry is classified and numbered by its running count per operation, continuing from the counts
 * seen at start-up, so a site names the nth command of its kind the drive received. The log lines
 * "Flashing .." and "Flash Complete!!" split the trace into three stretches: start handler, gates
 * and refresh; bank transfer and commit; verification. Each stretch assigns roles by its own
 * rules, and long repeated runs such as polls and read-backs give only their first and last
 * members as sites.
 */
#include "fault_sites.h"

#include "sweep_bench.h"

#include <map>

namespace huzo::reliability {

namespace {

using Op = sim::Operation;

bool IsFlashRead(Op op) { return op == Op::ReadFlash32 || op == Op::ReadFlash38; }
// A WriteFlash whose CDB byte 7 is 0xE0 or above is a commit; the bank-transfer loop takes values
// below 8 as the bank number instead.
bool IsCommit(const sim::TraceEntry& entry) {
    return sim::ClassifyCommand(entry.cdb) == Op::WriteFlash && entry.cdb[7] >= 0xE0;
}
// The two flash reads carry the bank in different CDB bytes: byte 8 for ReadFlash32, byte 9 for
// ReadFlash38.
int ReadBank(const sim::TraceEntry& entry) {
    return sim::ClassifyCommand(entry.cdb) == Op::ReadFlash32 ? entry.cdb[8] : entry.cdb[9];
}
// Big-endian address from CDB bytes 6 and 7; for example 0x12 and 0x34 give 0x1234.
std::uint16_t ReadAddress(const sim::TraceEntry& entry) {
    return static_cast<std::uint16_t>((entry.cdb[6] << 8) | entry.cdb[7]);
}

// Trace size at the first log mark with this text (content comparison). missing is returned when
// the line never appeared; callers pass trace.size(), so the stretch that mark would open is empty
// or the one it would close runs to the end.
std::size_t MarkAt(const std::vector<LogMark>& marks, const char* line, std::size_t missing) {
    for (const LogMark& mark : marks)
        if (mark.line == line) return mark.traceSize;
    return missing;
}

}  // namespace

const char* RoleName(Role role) {
    switch (role) {
    case Role::CapsDvdRomOnly: return "classification: capabilities (DVD-ROM only)";
    case Role::InquiryCombo: return "classification: INQUIRY (combo)";
    case Role::CapsCombo: return "classification: capabilities (combo)";
    case Role::CapsWriter: return "classification: capabilities (DVD writer)";
    case Role::InquiryWSeries: return "classification: INQUIRY (late W series)";
    case Role::StopPlayScan: return "stop play/scan";
    case Role::StopUnit: return "stop unit";
    case Role::InquiryLegacy: return "legacy gate: INQUIRY";
    case Role::InquiryVendor: return "vendor code: INQUIRY";
    case Role::AreaInfo: return "refresh: area descriptor";
    case Role::AreaRead: return "refresh: compare read";
    case Role::AreaWrite: return "refresh: area write";
    case Role::MarkerImage: return "marker gate: image read";
    case Role::BankWrite: return "bank write";
    case Role::PreserveRead: return "preservation read";
    case Role::Commit: return "commit";
    case Role::RetryTur: return "commit retry: TEST UNIT READY";
    case Role::Retry: return "commit retry";
    case Role::SecondRetryTur: return "second retry: TEST UNIT READY";
    case Role::SecondRetry: return "second retry";
    case Role::JudgeTur: return "judgement: TEST UNIT READY";
    case Role::JudgeSense: return "judgement: REQUEST SENSE";
    case Role::CompletionFirst: return "completion wait: first poll";
    case Role::CompletionLast: return "completion wait: last poll";
    case Role::ClosingTur: return "completion wait: closing TEST UNIT READY";
    case Role::VerifyTur: return "readiness poll: TEST UNIT READY";
    case Role::VerifySense: return "readiness poll: REQUEST SENSE";
    case Role::VerifyEvent: return "readiness poll: event status";
    case Role::ReadBackFirst: return "read-back: first read";
    case Role::ReadBackLast: return "read-back: last read";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

// Role text, then the bank when one is set, then the operation name and its occurrence in
// parentheses; used in failure messages and run listings.
std::string Describe(const Site& site) {
    std::string text = RoleName(site.role);
    if (site.bank >= 0) text += " of bank " + std::to_string(site.bank);
    text += std::string(" (") + sim::OperationName(site.op) + " #" + std::to_string(site.occurrence) + ")";
    return text;
}

std::vector<Site> DeriveSites(const std::vector<sim::TraceEntry>& trace,
                              const std::array<int, 14>& startOccurrences,
                              const std::vector<LogMark>& marks, bool dvdRomOnly) {
    // Without these marks both bounds fall to trace.size(): the first stretch covers the whole
    // trace and the other two are empty.
    const std::size_t flashing = MarkAt(marks, "Flashing ..", trace.size());
    const std::size_t complete = MarkAt(marks, "Flash Complete!!", trace.size());

    std::vector<Op> ops;
    std::vector<int> occurrence;
    // The counts continue from start-up so that occurrence matches the drive's own per-operation
    // counter. Each operation value must be below 14 to index this array.
    std::array<int, 14> seen = startOccurrences;
    for (const sim::TraceEntry& entry : trace) {
        const Op op = sim::ClassifyCommand(entry.cdb);
        ops.push_back(op);
        occurrence.push_back(++seen[static_cast<std::size_t>(op)]);
    }

    std::vector<Site> sites;
    auto add = [&](std::size_t k, Role role, int bank = -1) {
        Site site{role, ops[k], occurrence[k]};
        site.bank = bank;
        site.traceIndex = k;
        if (IsFlashRead(ops[k])) site.address = ReadAddress(trace[k]);
        sites.push_back(site);
    };

    // Start handler, gates and refresh: every command is a site.
    bool stopped = false;
    int caps = 0, classifyInquiries = 0, gateInquiries = 0;
    for (std::size_t k = 0; k < flashing && k < trace.size(); ++k) {
        switch (ops[k]) {
        case Op::ModeSenseCaps: {
            static constexpr Role Order[] = {Role::CapsDvdRomOnly, Role::CapsCombo, Role::CapsWriter};
            // Only the first three capability queries before the stop get roles, in classification
            // order; a DVD-ROM-only drive asks once and gets only CapsDvdRomOnly.
            if (!stopped && caps < 3) add(k, Order[caps++]);
            break;
        }
        case Op::Inquiry:
            // Before StopUnit, the first INQUIRY is the combo check unless the drive is DVD-ROM
            // only, and any later one is the W-series check. After it, the first is the legacy
            // gate and every later one the vendor-code gate.
            if (!stopped) add(k, !dvdRomOnly && classifyInquiries++ == 0 ? Role::InquiryCombo : Role::InquiryWSeries);
            else add(k, gateInquiries++ == 0 ? Role::InquiryLegacy : Role::InquiryVendor);
            break;
        case Op::StopPlayScan: add(k, Role::StopPlayScan); break;
        // StopUnit ends classification; from here INQUIRY goes to the gates and capability queries
        // are no longer sites.
        case Op::StopUnit: add(k, Role::StopUnit); stopped = true; break;
        case Op::ReadAreaInfo: add(k, Role::AreaInfo); break;
        case Op::ReadFlash32:
        case Op::ReadFlash38: add(k, Role::AreaRead); break;
        case Op::WriteArea: add(k, Role::AreaWrite); break;
        case Op::ReadImage: add(k, Role::MarkerImage); break;
        default: break;
        }
    }

    // Bank transfer, commit and its retries, judgement, completion wait.
    std::size_t lastCommit = trace.size();
    // The last commit splits the TEST UNIT READY commands: those before it belong to the retries,
    // those after it to the judgement and completion wait. With no commit, lastCommit stays
    // trace.size(), and every TUR in the stretch is taken as a retry TUR.
    for (std::size_t k = flashing; k < complete && k < trace.size(); ++k)
        if (IsCommit(trace[k])) lastCommit = k;
    int commits = 0;
    std::vector<std::size_t> afterCommit;  // TEST UNIT READY commands after the last commit
    for (std::size_t k = flashing; k < complete && k < trace.size(); ++k) {
        const Op op = ops[k];
        if (op == Op::WriteFlash && trace[k].cdb[7] < 8) {
            add(k, Role::BankWrite, trace[k].cdb[7]);
        } else if (IsFlashRead(op)) {
            add(k, Role::PreserveRead, ReadBank(trace[k]));
        } else if (IsCommit(trace[k])) {
            static constexpr Role Order[] = {Role::Commit, Role::Retry, Role::SecondRetry};
            // A fourth or later commit gets no role.
            if (commits < 3) add(k, Order[commits++]);
        } else if (op == Op::TestUnitReady && k < lastCommit) {
            // A TUR after one commit belongs to the retry; after two, or before any commit, it
            // belongs to the second retry.
            add(k, commits == 1 ? Role::RetryTur : Role::SecondRetryTur);
        } else if (op == Op::TestUnitReady) {
            afterCommit.push_back(k);
        } else if (op == Op::RequestSense && afterCommit.size() == 1 && afterCommit[0] + 1 == k) {
            add(k, Role::JudgeSense);
        }
    }
    // With five TURs after the commit, for example, the 1st is JudgeTur, the 2nd CompletionFirst,
    // the 4th CompletionLast and the 5th ClosingTur. With exactly three there is no
    // CompletionLast, since the second-to-last is already CompletionFirst. With fewer than three,
    // none of them is a site.
    if (afterCommit.size() >= 3) {
        add(afterCommit.front(), Role::JudgeTur);
        add(afterCommit[1], Role::CompletionFirst);
        if (afterCommit.size() > 3) add(afterCommit[afterCommit.size() - 2], Role::CompletionLast);
        add(afterCommit.back(), Role::ClosingTur);
    }

    // Verification: readiness polls (each begins with TEST UNIT READY), then the read-back.
    std::vector<std::vector<std::size_t>> polls;
    std::map<int, std::vector<std::size_t>> reads;
    // Each TUR opens a new poll. REQUEST SENSE and event status join the current poll only before
    // the first flash read, so such commands among the read-backs are not sites.
    for (std::size_t k = complete; k < trace.size(); ++k) {
        const Op op = ops[k];
        if (op == Op::TestUnitReady) polls.push_back({k});
        else if ((op == Op::RequestSense || op == Op::GetEventStatus) && !polls.empty() && reads.empty())
            polls.back().push_back(k);
        else if (IsFlashRead(op)) reads[ReadBank(trace[k])].push_back(k);
    }
    auto addPoll = [&](const std::vector<std::size_t>& poll) {
        for (std::size_t k : poll) {
            add(k, ops[k] == Op::TestUnitReady ? Role::VerifyTur
                   : ops[k] == Op::RequestSense ? Role::VerifySense
                                                : Role::VerifyEvent);
        }
    };
    // Only the first and last poll are added, and a single poll is added once.
    if (!polls.empty()) addPoll(polls.front());
    if (polls.size() > 1) addPoll(polls.back());
    // std::map visits banks in ascending order; a bank read only once gets only ReadBackFirst.
    for (const auto& [bank, list] : reads) {
        add(list.front(), Role::ReadBackFirst, bank);
        if (list.size() > 1) add(list.back(), Role::ReadBackLast, bank);
    }
    // Sites follow stretch order rather than strict trace order, because the judgement and
    // completion sites are added after their loop.
    return sites;
}

}  // namespace huzo::reliability
