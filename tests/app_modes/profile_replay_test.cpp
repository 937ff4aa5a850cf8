// A recording of a simulated drive, replayed by huzoflash-sim, behaves as the drive it
// was recorded from.
#include "mode_bench.h"

#include "app/exit_status.h"
#include "drive/drive_profile.h"
#include "app/runner/runner.h"
#include "app/runner/runner_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace huzo {
namespace {

// The fixture is a recording (huzoflash --record) of this simulated drive.
constexpr const char* FixtureDrive = "class=combo";
const std::string Fixture = std::string(HUZOFLASH_FIXTURES) + "/combo-drive.profile";

std::vector<std::string> Simulate(const std::vector<std::string>& arguments, int& status) {
    runner::RunnerOptions options;
    std::string error;
    EXPECT_TRUE(runner::ParseRunnerArguments(arguments, options, error)) << error;
    std::FILE* out = std::tmpfile();
    status = runner::RunSimulation(options, EmbeddedPackageSlots(), out);
    return test::SplitLines(test::TakeAll(out));
}

void ExpectSameEntries(const DriveProfile& a, const DriveProfile& b) {
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const ProfileEntry& x = a.entries[i];
        const ProfileEntry& y = b.entries[i];
        ASSERT_EQ(0, std::memcmp(x.block.bytes, y.block.bytes, 12)) << i;
        ASSERT_EQ(x.direction, y.direction) << i;
        ASSERT_EQ(x.length, y.length) << i;
        ASSERT_EQ(x.status, y.status) << i;
        ASSERT_EQ(x.sense.key, y.sense.key) << i;
        ASSERT_EQ(x.sense.asc, y.sense.asc) << i;
        ASSERT_EQ(x.sense.ascq, y.sense.ascq) << i;
        ASSERT_EQ(x.data, y.data) << i;
    }
}

TEST(DriveProfile, RecordingTheFixturesDriveGivesTheFixture) {
    const std::string path = test::TempPath("fixture-again.profile");
    test::ModeBench bench;
    bench.AddDrive(FixtureDrive);
    ASSERT_EQ(bench.Run({"--record", path}), ExitVerified);
    DriveProfile recorded, fixture;
    std::string error;
    ASSERT_TRUE(ReadDriveProfile(path, recorded, error)) << error;
    ASSERT_TRUE(ReadDriveProfile(Fixture, fixture, error)) << error;
    EXPECT_EQ(fixture.device, "/dev/sr0");
    ExpectSameEntries(recorded, fixture);
    std::remove(path.c_str());
}

TEST(DriveProfile, ReplayGivesTheEventLinesOfTheDriveItCameFrom) {
    for (const char* family : {"nt", "9x"}) {
        SCOPED_TRACE(family);
        int original = -1, replayed = -1;
        const std::vector<std::string> expected =
            Simulate({"--family", family, "--drive", FixtureDrive, "--start"}, original);
        const std::vector<std::string> lines =
            Simulate({"--family", family, "--drive", "profile=" + Fixture, "--start"}, replayed);
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(replayed, ExitVerified);
        EXPECT_EQ(original, ExitVerified);
    }
    // With --trace the commands are the same too.
    int a = -1, b = -1;
    EXPECT_EQ(Simulate({"--drive", "profile=" + Fixture, "--start", "--trace"}, a),
              Simulate({"--drive", FixtureDrive, "--start", "--trace"}, b));
}

// A profile of another drive is that drive: its own identity and answers, not the fitting
// defaults.
TEST(DriveProfile, ReplayedDriveReportsWhatWasRecorded) {
    DriveProfile profile;
    std::string error;
    ASSERT_TRUE(ReadDriveProfile(Fixture, profile, error)) << error;
    for (ProfileEntry& entry : profile.entries) {
        if (entry.block.bytes[0] == 0x12 && entry.data.size() >= 16) {
            const char vendor[] = "OTHERCO ";
            std::memcpy(entry.data.data() + 8, vendor, 8);
        }
    }
    const std::string path = test::TempPath("other.profile");
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs(ProfileText(profile).c_str(), file);
    std::fclose(file);
    int status = -1;
    const std::vector<std::string> lines = Simulate({"--drive", "profile=" + path, "--start"}, status);
    EXPECT_EQ(status, ExitNoFittingDrive);
    std::remove(path.c_str());
}

TEST(DriveProfile, BadProfilesAreRefusedWithTheLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"command 00\nstatus 1 sense 00/00/00\n", "line 1"},
        {"command 000000000000000000000000 sideways 0\n", "line 1"},
        {"status 1 sense 00/00/00\n", "line 1"},
        {"command 120000003200000000000000 in 2\nstatus 1 sense 00/00/00\ndata 01 02 03\n", "line 3"},
        {"command 120000003200000000000000 in 2\ndata 01\n", "line 2"},
        {"command 120000003200000000000000 in 2\n", "line 1"},
        {"command 120000003200000000000000 in 2\nstatus 1 sense 0/0/0\n", "line 2"},
        {"# fine\nfrobnicate\n", "line 2"},
        // A good read holding fewer bytes than it read: at the next command, at the end.
        {"command 3c0000000000000000000000 in 4\nstatus 1 sense 00/00/00\ndata 01 02\n"
         "command 000000000000000000000000 none 0\nstatus 1 sense 00/00/00\n",
         "line 4"},
        {"command 3c0000000000000000000000 in 4\nstatus 1 sense 00/00/00\ndata 01 02\n", "line 3"},
    };
    for (const auto& [text, line] : cases) {
        DriveProfile profile;
        std::string error;
        EXPECT_FALSE(ParseDriveProfile(text, profile, error)) << text;
        EXPECT_EQ(error.rfind(line, 0), 0u) << error;
    }
    // A failed read carries no data, and a whole one all of it.
    DriveProfile profile;
    std::string error;
    EXPECT_TRUE(ParseDriveProfile("command 3c0000000000000000000000 in 4\nstatus 2 sense 05/24/00\n"
                                  "command 3c0000000000000000000000 in 2\nstatus 1 sense 00/00/00\ndata 01 02\n",
                                  profile, error))
        << error;
    int status = -1;
    Simulate({"--drive", "profile=/nonexistent/profile", "--start"}, status);
    EXPECT_EQ(status, ExitBadUsage);
}

}  // namespace
}  // namespace huzo

namespace huzo {
namespace {

// The unattended mode and huzoflash-sim answering as it does are one front end: the same
// event lines, up to huzoflash-sim's closing lines (huzoflash-sim makes no copy of the
// drive's firmware unless asked).
TEST(FrontEnds, UnattendedModeWritesTheRunnersEventLines) {
    test::ModeBench bench;
    bench.AddDrive("vendor=ACME");
    bench.AddDrive("default");
    ASSERT_EQ(bench.Run({"--unattended", "--no-backup", "--reinstall"}), ExitVerified);
    int status = -1;
    std::vector<std::string> runner = Simulate(
        {"--drive", "vendor=ACME", "--drive", "default", "--answer", "ok", "--answer", "cancel", "--start"}, status);
    EXPECT_EQ(status, ExitVerified);
    // drive 0/1 flash sums and elapsed go; exit: stays.
    ASSERT_GE(runner.size(), 4u);
    runner.erase(runner.end() - 4, runner.end() - 1);
    EXPECT_EQ(bench.lines, runner);
}

}  // namespace
}  // namespace huzo
