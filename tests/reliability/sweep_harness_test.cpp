// The sweep's own machinery: the call sites it finds cover every step of the update on
// each back end and configuration, and its budget turns an update that does not end into
// a reported runaway.
#include "expected_outcome.h"
#include "fault_sites.h"
#include "sweep_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>

namespace huzo::reliability {
namespace {

using Op = sim::Operation;

struct SiteCase {
    bool nt;
    Config config;
};

void PrintTo(const SiteCase& c, std::ostream* os) { *os << (c.nt ? "SG_IO/" : "ASPI/") << ConfigName(c.config); }

class SweepSites : public ::testing::TestWithParam<SiteCase> {};

// The steps a clean update goes through on this back end and configuration.
std::multiset<Role> ExpectedRoles(bool nt, Config config) {
    const bool dvdRom = config == Config::DvdRom;
    const bool combo = config == Config::Combo;
    const bool design = config == Config::DesignWriter;
    std::multiset<Role> roles = {Role::CapsDvdRomOnly, Role::InquiryWSeries, Role::StopPlayScan, Role::StopUnit,
                                 Role::InquiryLegacy, Role::InquiryVendor, Role::AreaInfo, Role::AreaRead,
                                 Role::AreaWrite, Role::MarkerImage, Role::PreserveRead, Role::Commit,
                                 Role::JudgeTur, Role::CompletionFirst, Role::CompletionLast, Role::ClosingTur,
                                 Role::VerifyTur};
    if (!dvdRom) roles.insert({Role::InquiryCombo, Role::CapsCombo, Role::CapsWriter});
    for (int bank = 0; bank < 8; ++bank) roles.insert({Role::BankWrite, Role::ReadBackFirst, Role::ReadBackLast});
    // The ASPI back end asks for the sense with REQUEST SENSE unless the drive is a combo
    // drive or the firmware carries the design marker; only a combo drive is not asked
    // for its event status.
    const bool requestSense = !nt && !combo && !design;
    if (requestSense) roles.insert({Role::JudgeSense, Role::VerifySense});
    if (!combo) roles.insert(Role::VerifyEvent);
    return roles;
}

TEST_P(SweepSites, CoverEveryStepOfACleanUpdate) {
    const SiteCase c = GetParam();
    SweepBench bench(c.nt, c.config);
    bench.StartUp();
    bench.PressStart();
    ASSERT_EQ(bench.UpdateLog(), ExpectSuccess().log);

    const std::vector<Site> sites = DeriveSites(bench.drive->Trace(), bench.startOccurrences, bench.marks,
                                                c.config == Config::DvdRom);
    std::multiset<Role> roles;
    for (const Site& site : sites) roles.insert(site.role);
    EXPECT_EQ(roles, ExpectedRoles(c.nt, c.config));

    // Each site names the command the drive received there, with its occurrence counted
    // from the drive's first command.
    for (const Site& site : sites) {
        ASSERT_LT(site.traceIndex, bench.drive->Trace().size());
        EXPECT_EQ(sim::ClassifyCommand(bench.drive->Trace()[site.traceIndex].cdb), site.op) << Describe(site);
        int occurrence = bench.startOccurrences[static_cast<std::size_t>(site.op)];
        for (std::size_t k = 0; k <= site.traceIndex; ++k)
            if (sim::ClassifyCommand(bench.drive->Trace()[k].cdb) == site.op) ++occurrence;
        EXPECT_EQ(occurrence, site.occurrence) << Describe(site);
    }
    // Bank writes in bank order; each bank's read-back from its first address to its last.
    std::vector<int> banks;
    for (const Site& site : sites)
        if (site.role == Role::BankWrite) banks.push_back(site.bank);
    EXPECT_EQ(banks, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (const Site& site : sites) {
        if (site.role == Role::ReadBackFirst) {
            EXPECT_EQ(site.address, 0) << Describe(site);
        }
        if (site.role == Role::ReadBackLast) {
            const std::size_t size = bench.package.plain[static_cast<std::size_t>(site.bank)].size();
            EXPECT_EQ(site.address, (size - 1) / 256 * 256) << Describe(site);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothBackEnds, SweepSites,
    ::testing::Values(SiteCase{true, Config::DvdRom}, SiteCase{true, Config::Combo}, SiteCase{true, Config::Writer},
                      SiteCase{true, Config::CdRw}, SiteCase{true, Config::DesignWriter},
                      SiteCase{false, Config::DvdRom}, SiteCase{false, Config::Combo},
                      SiteCase{false, Config::Writer}, SiteCase{false, Config::CdRw},
                      SiteCase{false, Config::DesignWriter}, SiteCase{true, Config::LateCdRw},
                      SiteCase{false, Config::LateCdRw}),
    [](const auto& info) {
        std::string name = std::string(info.param.nt ? "SgIo_" : "Aspi_") + ConfigName(info.param.config);
        for (char& c : name)
            if (c == '+' || c == '-') c = '_';
        return name;
    });

TEST(SweepBudget, ADriveThatNeverComesBackOutrunsAShortBudget) {
    SweepBench bench(true, Config::Writer);
    bench.StartUp();
    sim::Fault busy;
    busy.op = Op::TestUnitReady;
    busy.occurrence = 1;
    busy.andAfter = true;
    busy.status = 8;
    bench.drive->AddFault(busy);
    // The completion wait alone lasts more than 120 s of virtual time.
    try {
        bench.PressStart(100 * 1000, 20000);
        FAIL() << "the update ended within 100 s of virtual time";
    } catch (const RunawayUpdate& runaway) {
        EXPECT_NE(runaway.reason.find("virtual time"), std::string::npos) << runaway.reason;
    }
}

TEST(SweepBudget, TheCommandBudgetStopsAnUpdateThatSendsTooMuch) {
    SweepBench bench(false, Config::Combo);
    bench.StartUp();
    try {
        bench.PressStart(20 * 60 * 1000, 100);  // the read-back alone sends 1,700 commands
        FAIL() << "the update sent at most 100 commands";
    } catch (const RunawayUpdate& runaway) {
        EXPECT_NE(runaway.reason.find("commands"), std::string::npos) << runaway.reason;
        EXPECT_EQ(bench.platform.Commands(), 101);
    }
}

TEST(SweepBudget, ACleanUpdateStaysWellInsideTheDefaultBudget) {
    SweepBench bench(false, Config::Writer);  // the longest clean update: 50 s after the commit
    bench.StartUp();
    bench.PressStart();
    EXPECT_EQ(bench.UpdateLog(), ExpectSuccess().log);
    EXPECT_LT(bench.platform.Commands(), 20000 / 4);
    EXPECT_LT(bench.platform.ElapsedMs(), 20u * 60 * 1000 / 4);
}

}  // namespace
}  // namespace huzo::reliability
