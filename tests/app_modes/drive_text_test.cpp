// A drive's identification and revision are the drive's own bytes, and file names and the
// text of files are the user's: whatever they hold, no control byte reaches a terminal or
// a file through any line the programs write.
#include "app/exit_status.h"
#include "app/firmware_file.h"
#include "app/runner/runner.h"
#include "app/runner/runner_options.h"
#include "mode_bench.h"
#include "package_builder.h"
#include "sample_firmware.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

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

// Runs a program with its standard output and error in one file; what it wrote, as lines.
std::vector<std::string> RunProgram(const std::vector<std::string>& arguments) {
    const std::string output = test::TempPath("file-text.out");
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::alarm(20);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal";
    std::vector<std::string> lines = test::SplitLines(test::ReadText(output));
    fs::remove(output);
    return lines;
}

// A window title set, a bell, the screen cleared and the terminal reset.
const std::string Raw = "\x1b]0;owned\x07\x1b[2J\x1b" "c";
const std::string Escaped = "\\x1b]0;owned\\x07\\x1b[2J\\x1bc";

// File names and file text with control bytes in them, in every line that names or quotes
// them: the errors of huzoflash-sim, huzo-pkg and huzo-embed, the log huzoflash cannot open,
// and the message about a firmware file that the window shows and the modes print.
TEST(DriveText, NoControlByteOfAFileNameOrFileTextLeavesAnyProgram) {
    const std::string folder = test::TempPath("file-text");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string named = folder + "/name" + Raw;
    const std::string missingFolder = folder + "/missing" + Raw + "/file";
    {
        std::FILE* file = std::fopen(named.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(("# a profile with an item nobody knows\n" + Raw + "\n").c_str(), file);
        std::fclose(file);
    }
    const std::string package = PackageFor(Rows[0], folder + "/sample.pkg");
    struct Case {
        const char* name;
        std::function<std::vector<std::string>()> lines;
    };
    const Case cases[] = {
        {"huzoflash-sim --package, a file that is not there",
         [&] { return RunProgram({HUZOFLASH_SIM_PATH, "--package", missingFolder, "--drive", "default"}); }},
        {"huzoflash-sim --package, a file that holds no package",
         [&] { return RunProgram({HUZOFLASH_SIM_PATH, "--package", named, "--drive", "default"}); }},
        {"huzoflash-sim --drive profile=, an unknown item in the file",
         [&] { return RunProgram({HUZOFLASH_SIM_PATH, "--drive", "profile=" + named}); }},
        {"huzoflash-sim --drive profile=, a file that is not there",
         [&] { return RunProgram({HUZOFLASH_SIM_PATH, "--drive", "profile=" + missingFolder}); }},
        {"huzoflash-sim --drive state=, a file that cannot be written",
         [&] { return RunProgram({HUZOFLASH_SIM_PATH, "--drive", "state=" + missingFolder}); }},
        {"huzoflash-sim --drive, an unknown key",
         [&] { return RunProgram({HUZOFLASH_SIM_PATH, "--drive", "key" + Raw + "=1"}); }},
        {"huzoflash-sim --fault, an unknown command",
         [&] {
             return RunProgram({HUZOFLASH_SIM_PATH, "--drive", "default", "--fault", "Inquiry" + Raw + ":status=2"});
         }},
        {"huzoflash-sim, an unknown argument", [&] { return RunProgram({HUZOFLASH_SIM_PATH, "--" + Raw}); }},
        {"huzo-pkg check, a file that is not there",
         [&] { return RunProgram({HUZO_PKG_PATH, "check", missingFolder}); }},
        {"huzo-pkg check, a file that holds no package", [&] { return RunProgram({HUZO_PKG_PATH, "check", named}); }},
        {"huzo-pkg extract, to a folder that is not there",
         [&] { return RunProgram({HUZO_PKG_PATH, "extract", package, missingFolder}); }},
        {"huzo-pkg, an unknown verb", [&] { return RunProgram({HUZO_PKG_PATH, Raw}); }},
        {"huzo-embed, a package that is not there",
         [&] { return RunProgram({HUZO_EMBED_PATH, "slot", folder + "/out.cpp", missingFolder}); }},
        {"huzoflash --log, a log that cannot be opened",
         [&] {
             ModeBench bench;
             bench.AddDrive("default");
             EXPECT_EQ(bench.Run({"--list", "--log", missingFolder}), ExitBadUsage);
             std::vector<std::string> lines = bench.lines;
             lines.insert(lines.end(), bench.errorLines.begin(), bench.errorLines.end());
             return lines;
         }},
        {"huzoflash's firmware file (its box and its error: line)",
         [&] {
             FirmwareFile firmware;
             std::string message;
             EXPECT_NE(LoadFirmwareFile(named, firmware, message), ExitVerified);
             return std::vector<std::string>{message};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = c.lines();
        ExpectPrintable(c.name, lines);
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        EXPECT_NE(all.find(Escaped), std::string::npos) << "the text is said, escaped:\n" << all;
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace huzo
