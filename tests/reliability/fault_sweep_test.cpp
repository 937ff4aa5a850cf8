// The fault sweep: for both back ends and every drive configuration, a clean update is
// recorded, its call sites are taken from the drive's command trace, and the update is run
// again once per call site and kind of fault, each run with that one fault. Every run is
// held to what the fault must lead to (expected_outcome.cpp) and to the rules that hold
// whatever happens: no crash or runaway, the controls come back, no bank after a refusing
// gate, no commit after a failed bank write, the flash in one of its accepted states.
#include "expected_outcome.h"
#include "fault_sites.h"
#include "sweep_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <sstream>

namespace huzo::reliability {
namespace {

using Op = sim::Operation;

struct Tally {
    long runs = 0;
    long baselines = 0;
    long injected = 0;
    long byKind[KindCount][2] = {};  // updates that succeeded, failed
    long byOutcome[OutcomeCount] = {};
    long crashes = 0;   // an exception escaped the program (it has none of its own)
    long runaways = 0;  // a run went beyond its command or virtual-time budget
    long mismatches = 0;
};

// What a run ended with, in the terms the checks use.
struct RunReport {
    bool crashed = false;
    bool runaway = false;
    std::string abnormal;
};

RunReport Run(SweepBench& bench) {
    RunReport report;
    try {
        bench.PressStart();
    } catch (const RunawayUpdate& runaway) {
        report.runaway = true;
        report.abnormal = runaway.reason;
    } catch (const std::exception& error) {
        report.crashed = true;
        report.abnormal = error.what();
    }
    return report;
}

bool IsBankWrite(const sim::TraceEntry& entry) {
    return sim::ClassifyCommand(entry.cdb) == Op::WriteFlash && entry.cdb[7] < 8;
}
bool IsCommit(const sim::TraceEntry& entry) {
    return sim::ClassifyCommand(entry.cdb) == Op::WriteFlash && entry.cdb[7] >= 0xE0;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "\n    " + line;
    return text;
}

// Checks one finished run. site is null for a clean run. Returns what was wrong.
std::vector<std::string> CheckRun(SweepBench& bench, const RunReport& report, const Expectation& expected,
                                  const Site* site, const Kind* kind) {
    std::vector<std::string> wrong;
    if (report.crashed) wrong.push_back("crashed: " + report.abnormal);
    if (report.runaway) wrong.push_back("runaway: " + report.abnormal);
    if (report.crashed || report.runaway) return wrong;

    const auto& trace = bench.drive->Trace();
    const std::vector<std::string> log = bench.UpdateLog();
    if (site != nullptr && bench.drive->Occurrences(site->op) < site->occurrence)
        wrong.push_back("the fault was never reached");
    if (log != expected.log) wrong.push_back("log:" + Join(log) + "\n  expected:" + Join(expected.log));
    if (!bench.ControlsIdle()) wrong.push_back("controls not enabled again");
    if (bench.RestartOffered() != (expected.outcome == Outcome::Success))
        wrong.push_back(bench.RestartOffered() ? "restart offered after a failure" : "no restart offered");
    if (bench.platform.RestartRequests() != 0) wrong.push_back("a restart was requested");

    // Rules that hold whatever the expectation says.
    const bool gateRefused = !log.empty() && (log.back() == "Err:The firmware is not support this device!!(4)" ||
                                              log.back() == "This firmware doesn't support !!(10)");
    long bankWrites = 0, commits = 0, areaWrites = 0;
    long firstFailedWrite = -1;
    for (std::size_t k = 0; k < trace.size(); ++k) {
        if (IsBankWrite(trace[k])) ++bankWrites;
        if (IsCommit(trace[k])) {
            ++commits;
            if (firstFailedWrite >= 0) wrong.push_back("a commit followed the failed bank write");
        }
        if (sim::ClassifyCommand(trace[k].cdb) == Op::WriteArea) ++areaWrites;
        if (site != nullptr && k == site->traceIndex && site->role == Role::BankWrite &&
            expected.outcome == Outcome::BankWriteFail)
            firstFailedWrite = static_cast<long>(k);
    }
    if (gateRefused && bankWrites + commits != 0) wrong.push_back("flash written after a refusing gate");
    if (expected.outcome == Outcome::RefusedVendor && areaWrites != 0)
        wrong.push_back("parameter area written after the vendor-code gate refused");
    if (expected.endsAtFault && site != nullptr && trace.size() != site->traceIndex + 1)
        wrong.push_back("commands were sent after the faulted " + std::string(sim::OperationName(site->op)));

    bool flashOk = false;
    switch (expected.flash) {
    case FlashState::Pristine: flashOk = bench.FlashPristine(); break;
    case FlashState::AreaRefreshed: flashOk = bench.FlashAreaRefreshed(); break;
    case FlashState::Programmed: flashOk = bench.FlashProgrammed(); break;
    }
    if (!flashOk) wrong.push_back(std::string("flash is not ") + FlashStateName(expected.flash));
    const int wantCommits = expected.flash == FlashState::Programmed ? 1 : 0;
    if (bench.drive->CommitCount() != wantCommits)
        wrong.push_back("programming commits: " + std::to_string(bench.drive->CommitCount()));

    // The auto-insert setting: switched back on after every flash of a late-W-series
    // drive on the ASPI back end (the fault at the late-series INQUIRY makes the drive an
    // ordinary one, and the switch does not apply); never touched otherwise.
    if (bench.config == Config::LateCdRw) {
        const bool flashed = std::find(expected.log.begin(), expected.log.end(), "Flashing ..") != expected.log.end();
        const bool lateSeries = site == nullptr || site->role != Role::InquiryWSeries;
        const int want = !bench.nt && flashed && lateSeries ? 1 : 0;
        if (bench.AutoInsertSetting() != want)
            wrong.push_back("auto-insert setting " + std::to_string(bench.AutoInsertSetting()) + ", expected " +
                            std::to_string(want));
        if (bench.nt && bench.platform.RegistryStore().OpenCount() != 0)
            wrong.push_back("the registry was used on the device back end");
    } else if (bench.platform.RegistryStore().OpenCount() != 0) {
        wrong.push_back("the registry was used for a drive outside the late W series");
    }

    // The transport's own side of each fault.
    const bool callFails = kind != nullptr && *kind == Kind::CallFails;
    if (bench.dialogs.messages.size() != (callFails ? 1u : 0u))
        wrong.push_back("message dialogs shown: " + std::to_string(bench.dialogs.messages.size()));
    const bool hang = kind != nullptr && *kind == Kind::NoAnswer;
    const std::uint64_t hung = hang ? (bench.nt ? 60000u : 30000u) : 0u;
    if (bench.platform.HungMs() != hung) wrong.push_back("time lost to unanswered commands: " +
                                                         std::to_string(bench.platform.HungMs()) + " ms");
    if (!bench.nt) {
        if (bench.platform.Aspi().AbortCount() != (hang ? 1 : 0))
            wrong.push_back("ASPI aborts: " + std::to_string(bench.platform.Aspi().AbortCount()));
        if (bench.platform.EventsOpen() != 0) wrong.push_back("ASPI events left open");
    }
    return wrong;
}

// A fresh bench, started up, with the given faults in place.
std::unique_ptr<SweepBench> Prepare(bool nt, Config config, const std::vector<sim::Fault>& faults) {
    auto bench = std::make_unique<SweepBench>(nt, config);
    bench->StartUp();
    for (const sim::Fault& fault : faults) bench->drive->AddFault(fault);
    return bench;
}

class Sweep {
public:
    void RunConfig(bool nt, reliability::Config config) {
        // Clean update: the sites of the whole sequence.
        const std::vector<Site> sites = Baseline(nt, config, {});
        SweepSites(nt, config, {}, sites);

        // The retries happen only after a refused commit: the first commit is refused with
        // 5/24/00 for the retry's sites, and the retry with the length error 5/1A/00 for the
        // second retry's sites.
        const Site* commit = Find(sites, Role::Commit);
        if (commit == nullptr) {
            ADD_FAILURE() << Where(nt, config) << ": no commit in the clean update";
            return;
        }
        std::vector<sim::Fault> base = {MakeFault(*commit, Kind::CheckCondition, nt)};
        const std::vector<Site> retrySites = Baseline(nt, config, base);
        SweepSites(nt, config, base, retrySites, {Role::RetryTur, Role::Retry});

        const Site* retry = Find(retrySites, Role::Retry);
        if (retry == nullptr) {
            ADD_FAILURE() << Where(nt, config) << ": no commit retry after a refused commit";
            return;
        }
        sim::Fault lengthError = MakeFault(*retry, Kind::CheckCondition, nt);
        lengthError.asc = 0x1A;
        base.push_back(lengthError);
        const std::vector<Site> secondSites = Baseline(nt, config, base);
        SweepSites(nt, config, base, secondSites, {Role::SecondRetryTur, Role::SecondRetry});
        if (Find(secondSites, Role::SecondRetry) == nullptr)
            ADD_FAILURE() << Where(nt, config) << ": no second retry after a length error";
    }

    Tally tally;

private:
    // HUZO_SWEEP_LIST=1 lists every run: back end and configuration, fault, site, outcome.
    const bool listRuns_ = std::getenv("HUZO_SWEEP_LIST") != nullptr;

    static std::string Where(bool nt, reliability::Config config) {
        return std::string(nt ? "SG_IO" : "ASPI") + "/" + ConfigName(config);
    }

    static const Site* Find(const std::vector<Site>& sites, Role role) {
        for (const Site& site : sites)
            if (site.role == role) return &site;
        return nullptr;
    }

    // Runs the update with only the base faults; it must succeed. Returns its call sites.
    std::vector<Site> Baseline(bool nt, reliability::Config config, const std::vector<sim::Fault>& base) {
        auto bench = Prepare(nt, config, base);
        const RunReport report = Run(*bench);
        ++tally.runs;
        ++tally.baselines;
        const std::vector<std::string> wrong = CheckRun(*bench, report, ExpectSuccess(), nullptr, nullptr);
        if (!wrong.empty()) {
            ++tally.mismatches;
            ADD_FAILURE() << Where(nt, config) << " baseline with " << base.size() << " fault(s):" << Join(wrong);
            return {};
        }
        return DeriveSites(bench->drive->Trace(), bench->startOccurrences, bench->marks,
                           config == reliability::Config::DvdRom);
    }

    // Every kind of fault at each of the sites (only those of the roles given, when any).
    void SweepSites(bool nt, reliability::Config config, const std::vector<sim::Fault>& base,
                    const std::vector<Site>& sites, std::initializer_list<Role> only = {}) {
        for (const Site& site : sites) {
            if (only.size() != 0 && std::find(only.begin(), only.end(), site.role) == only.end()) continue;
            for (const Kind kind : KindsFor(nt)) RunOne(nt, config, base, site, kind);
        }
    }

    void RunOne(bool nt, reliability::Config config, std::vector<sim::Fault> faults, const Site& site, Kind kind) {
        faults.push_back(MakeFault(site, kind, nt));
        auto bench = Prepare(nt, config, faults);
        const RunReport report = Run(*bench);
        const Expectation expected = Expect(site, kind, nt, config, bench->package);
        ++tally.runs;
        if (bench->drive->Occurrences(site.op) >= site.occurrence) {
            ++tally.injected;
            ++tally.byKind[static_cast<int>(kind)][expected.outcome == Outcome::Success ? 0 : 1];
        }
        if (report.crashed) ++tally.crashes;
        if (report.runaway) ++tally.runaways;
        const std::vector<std::string> wrong = CheckRun(*bench, report, expected, &site, &kind);
        if (listRuns_) {
            std::printf("%s | %s | %s | %s%s\n", Where(nt, config).c_str(), KindName(kind), Describe(site).c_str(),
                        OutcomeName(expected.outcome), wrong.empty() ? "" : " | MISMATCH");
        }
        if (wrong.empty()) {
            ++tally.byOutcome[static_cast<int>(expected.outcome)];
            return;
        }
        // Report the first mismatches in full; count the rest.
        if (++tally.mismatches <= 40) {
            ADD_FAILURE() << Where(nt, config) << ", " << KindName(kind) << " at " << Describe(site)
                          << " (expected " << OutcomeName(expected.outcome) << "):" << Join(wrong);
        }
    }
};

TEST(FaultSweep, EveryFaultAtEveryCallSiteOfAnUpdate) {
    const auto started = std::chrono::steady_clock::now();
    Sweep sweep;
    for (const bool nt : {true, false}) {
        for (const Config config :
             {Config::DvdRom, Config::Combo, Config::Writer, Config::CdRw, Config::DesignWriter, Config::LateCdRw})
            sweep.RunConfig(nt, config);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const Tally& t = sweep.tally;
    std::ostringstream line;
    line << "fault sweep: " << t.runs << " runs (" << t.baselines << " clean, " << t.injected
         << " with one fault each); by fault kind, updates that succeeded/failed: ";
    for (int k = 0; k < KindCount; ++k)
        line << (k ? ", " : "") << KindName(static_cast<Kind>(k)) << " " << t.byKind[k][0] << "/" << t.byKind[k][1];
    line << "; failures by step: ";
    for (int o = 1; o < OutcomeCount; ++o)
        line << (o > 1 ? ", " : "") << OutcomeName(static_cast<Outcome>(o)) << " " << t.byOutcome[o];
    line << "; " << t.crashes << " crashes, " << t.runaways << " runaways, " << t.mismatches << " mismatches; ";
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", seconds);
    line << time;
    std::printf("%s\n", line.str().c_str());

    EXPECT_EQ(t.crashes, 0);
    EXPECT_EQ(t.runaways, 0);
    EXPECT_EQ(t.mismatches, 0);
    EXPECT_EQ(t.injected, t.runs - t.baselines);
    // Every configuration contributes its sites on both back ends.
    EXPECT_GT(t.injected, 1000);
}

}  // namespace
}  // namespace huzo::reliability
