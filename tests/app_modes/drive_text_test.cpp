// A drive's identification and revision are the drive's own bytes: whatever they hold, no
// control byte reaches a terminal or a file through any line the programs write.
#include "app/exit_status.h"
#include "app/runner/runner.h"
#include "app/runner/runner_options.h"
#include "mode_bench.h"
#include "package_builder.h"
#include "sample_firmware.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace huzo {
namespace {

namespace fs = std::filesystem;
using test::ModeBench;

// What the drive reports, and a package made for exactly that drive, so that the drive fits
// and is updated (every line that names it is written) where its identification allows.
struct Row {
    const char* name;
    std::string product;
    std::string revision;
    bool fits;
};

const Row Rows[] = {
    {"ESC c in the revision (a terminal reset)", "MQT-0140A", "\x1b" "c00", true},
    {"CR in the revision", "MQT-0140A", "1\r00", true},
    {"'|' in the revision (the event lines' separator)", "MQT-0140A", "1|00", true},
    {"0x7F in the revision", "MQT-0140A", "1\x7f" "00", true},
    {"0x80 in the revision", "MQT-0140A", "1\x80" "00", true},
    // The identification ends at the NUL for the drive list: no package names it.
    {"NUL inside the identification", std::string("DVD\0ROM\x1b[2J", 12), "\x1b]0;", false},
};

// Where the first byte below 0x20 or from 0x7F on sits in a line (its end taken off), or -1.
long FirstRawByte(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x20 || byte >= 0x7F) return static_cast<long>(i);
    }
    return -1;
}

void ExpectPrintable(const std::string& where, const std::vector<std::string>& lines) {
    EXPECT_FALSE(lines.empty()) << where << ": nothing written";
    for (const std::string& line : lines) EXPECT_EQ(FirstRawByte(line), -1) << where << ": " << line;
}

// huzo-pkg check on a package, its standard output and error as lines.
std::vector<std::string> CheckPackage(const std::string& package) {
    const std::string output = package + ".out";
    const std::string command =
        std::string("'") + HUZO_PKG_PATH + "' check '" + package + "' >'" + output + "' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << command;
    std::vector<std::string> lines = test::SplitLines(test::ReadText(output));
    fs::remove(output);
    return lines;
}

// A package of the sample firmware whose INQUIRY template carries the row's texts.
std::string PackageFor(const Row& row, const std::string& path) {
    pkg::SampleOptions sample;
    sample.product = row.product;
    sample.revision = row.revision;
    const std::array<pkg::Bytes, 8> banks = pkg::MakeSampleBanks(sample);
    pkg::Bytes package;
    std::string error;
    EXPECT_TRUE(pkg::BuildPackage(std::vector<pkg::Bytes>(banks.begin(), banks.end()), true, package, error))
        << error;
    EXPECT_TRUE(pkg::WriteFiles({{path, package}}, error)) << error;
    return path;
}

TEST(DriveText, NoControlByteLeavesAnyProgram) {
    for (const Row& row : Rows) {
        SCOPED_TRACE(row.name);
        const std::string drive = "class=combo,product=" + row.product + ",revision=" + row.revision;
        const std::string log = test::TempPath("drive-text.log");
        const std::string package = PackageFor(row, test::TempPath("drive-text.pkg"));
        fs::remove(log);
        {
            ModeBench bench;
            bench.AddDrive(drive);
            bench.Run({"--list", "--package", package});
            ExpectPrintable("--list", bench.lines);
        }
        {
            ModeBench bench;
            bench.AddDrive(drive);
            const int status = bench.Run({"--unattended", "--no-backup", "--package", package, "--log", log});
            EXPECT_EQ(status == ExitVerified, row.fits) << status;
            ExpectPrintable("--unattended", bench.lines);
            for (const std::string& line : bench.errorLines) EXPECT_EQ(FirstRawByte(line), -1) << line;
            ExpectPrintable("the log", test::SplitLines(test::ReadText(log)));
        }
        ExpectPrintable("huzo-pkg check", CheckPackage(package));
        {
            runner::RunnerOptions options;
            std::string error;
            ASSERT_TRUE(runner::ParseRunnerArguments({"--drive", drive, "--package", package, "--start"}, options,
                                                     error))
                << error;
            std::FILE* out = std::tmpfile();
            const int status = runner::RunSimulation(options, EmbeddedPackageSlots(), out);
            EXPECT_EQ(status == ExitVerified, row.fits) << status;
            ExpectPrintable("huzoflash-sim", test::SplitLines(test::TakeAll(out)));
        }
        fs::remove(log);
        fs::remove(package);
    }
}

}  // namespace
}  // namespace huzo
