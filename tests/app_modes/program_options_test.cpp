/*
 * Tests of ParseProgramArguments, which fills a ProgramOptions from an argument list and returns
 * -1 when the program should go on to run the chosen mode. When it returns -1, both out and error
 * stay empty. Bad usage gives ExitBadUsage, a reason in error and nothing in out. --help and
 * --version write their text to out and return a status. Each test walks a table of cases and
 * checks the returned status and the fields each case names.
 */
#include "app/exit_status.h"
#include "app/modes/program_options.h"

#include <gtest/gtest.h>

namespace huzo {
namespace {

// Checks that each mode is chosen and that the device, record file, log file, restart and trace
// options land in their own fields.
TEST(ProgramOptions, ModesAndTheirOptions) {
    struct Case {
        std::vector<std::string> arguments;
        ProgramMode mode;
        std::string device, record, log;
        bool restart, trace;
    };
    // No arguments at all gives the window mode. The last case shows that --device=VALUE is read
    // the same as --device VALUE, and that the mode option may come after the device.
    const Case cases[] = {
        {{}, ProgramMode::Window, "", "", "", false, false},
        {{"--log", "l.txt", "--trace"}, ProgramMode::Window, "", "", "l.txt", false, true},
        {{"--list"}, ProgramMode::List, "", "", "", false, false},
        {{"--unattended", "--device", "/dev/sr1", "--restart", "--log", "x"}, ProgramMode::Unattended, "/dev/sr1",
         "", "x", true, false},
        {{"--record", "p.txt", "--device", "0:1:0"}, ProgramMode::Record, "0:1:0", "p.txt", "", false, false},
        {{"--device=/dev/sr0", "--unattended"}, ProgramMode::Unattended, "/dev/sr0", "", "", false, false},
    };
    for (const Case& c : cases) {
        ProgramOptions options;
        std::string out, error;
        // -1 means the arguments were accepted and the mode should run; the error text is streamed
        // only to explain a failure.
        EXPECT_EQ(ParseProgramArguments(c.arguments, options, out, error), -1) << error;
        EXPECT_EQ(options.mode, c.mode);
        EXPECT_EQ(options.device, c.device);
        EXPECT_EQ(options.recordFile, c.record);
        EXPECT_EQ(options.logFile, c.log);
        EXPECT_EQ(options.restart, c.restart);
        EXPECT_EQ(options.trace, c.trace);
        EXPECT_TRUE(out.empty() && error.empty());
    }
}

// Every rejected argument list must give ExitBadUsage with a reason and write nothing to out.
TEST(ProgramOptions, BadUsageIsStatusTwoWithAReason) {
    // The rejected cases cover several kinds of mistake: clashing modes, and --device, --restart
    // or --reinstall given without a mode that takes them. They also cover a missing value,
    // another option standing where a value belongs, an empty value, and --trace with no --log.
    // Two firmware files are rejected too, whether both are given bare or one comes with
    // --package.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"--list", "--unattended"}, {"--list", "--record", "f"}, {"--unattended", "--record", "f"},
        {"--device", "/dev/sr0"}, {"--list", "--device", "/dev/sr0"}, {"--restart"}, {"--record"},
        {"--record", "f", "--restart"}, {"--log"}, {"-platform", "xcb"},
        // An option where a value belongs, an empty value, --trace with no log to trace into.
        {"--log", "--trace", "--list"}, {"--unattended", "--device", "--restart"}, {"--record", "--log", "x"},
        {"--record", ""}, {"--list", "--log", ""}, {"--unattended", "--device", ""}, {"--list", "--trace"},
        {"a.pkg", "b.pkg"}, {"--package", "a.pkg", "b.pkg"}, {"--package"}, {"--package="}, {""},
        // --reinstall is for --unattended only; --json for --list, --unattended and --history.
        {"--reinstall"}, {"--list", "--reinstall"}, {"--history", "--reinstall"}, {"--json"},
        {"--json", "--record", "f"}, {"--json", "--backup", "f"}, {"--json", "--log", "l.txt"},
        {"--history", "--json", "--list"}, {"--history", "--json", "--device", "d"},
    };
    for (const auto& arguments : cases) {
        ProgramOptions options;
        std::string out, error;
        // The argument vector is printed once so that every failed expectation names the case it
        // came from.
        const std::string shown = ::testing::PrintToString(arguments);
        EXPECT_EQ(ParseProgramArguments(arguments, options, out, error), ExitBadUsage) << shown;
        EXPECT_FALSE(error.empty()) << shown;
        EXPECT_TRUE(out.empty()) << shown;
    }
}

// --reinstall and --json are only accepted together with the modes that take them, and they set
// their own flags.
TEST(ProgramOptions, ReinstallAndJson) {
    struct Case {
        std::vector<std::string> arguments;
        ProgramMode mode;
        bool reinstall, json;
    };
    // --json is accepted both before and after the mode option, for example in the case of
    // --history.
    const Case cases[] = {
        {{"--unattended"}, ProgramMode::Unattended, false, false},
        {{"--unattended", "--reinstall"}, ProgramMode::Unattended, true, false},
        {{"--json", "--unattended", "--reinstall", "--device", "/dev/sr0"}, ProgramMode::Unattended, true, true},
        {{"--list", "--json"}, ProgramMode::List, false, true},
        {{"--history", "--json"}, ProgramMode::History, false, true},
        {{"--json", "--history"}, ProgramMode::History, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        ProgramOptions options;
        std::string out, error;
        EXPECT_EQ(ParseProgramArguments(c.arguments, options, out, error), -1) << error;
        EXPECT_EQ(options.mode, c.mode);
        EXPECT_EQ(options.reinstall, c.reinstall);
        EXPECT_EQ(options.json, c.json);
    }
    // The help text names both, and the new status.
    ProgramOptions options;
    std::string out, error;
    // --help on its own returns 0 and puts the help text in out. That text must name both new
    // options and the exit status 9 line.
    ASSERT_EQ(ParseProgramArguments({"--help"}, options, out, error), 0);
    for (const char* text : {"--reinstall", "--json", "  9  the drive already runs the firmware"})
        EXPECT_NE(out.find(text), std::string::npos) << text;
}

// A firmware file may be given with --package, with --package=, or as one bare argument. In every
// case it goes to packageFile without changing the mode.
TEST(ProgramOptions, FirmwareFileByOptionOrAlone) {
    struct Case {
        std::vector<std::string> arguments;
        ProgramMode mode;
        std::string package;
    };
    // A bare path is what a file manager passes. The value "other build", with its space, is kept
    // whole as the package name.
    const Case cases[] = {
        {{}, ProgramMode::Window, ""},
        // As a file manager starts the program.
        {{"/home/u/Downloads/MQT-0150A.pkg"}, ProgramMode::Window, "/home/u/Downloads/MQT-0150A.pkg"},
        {{"--package", "huzoflash.exe"}, ProgramMode::Window, "huzoflash.exe"},
        {{"--unattended", "--package=p.pkg", "--device", "/dev/sr0"}, ProgramMode::Unattended, "p.pkg"},
        {{"--list", "other build"}, ProgramMode::List, "other build"},
        {{"--record", "profile.txt", "--package", "p.pkg"}, ProgramMode::Record, "p.pkg"},
    };
    for (const Case& c : cases) {
        ProgramOptions options;
        std::string out, error;
        EXPECT_EQ(ParseProgramArguments(c.arguments, options, out, error), -1) << error;
        EXPECT_EQ(options.mode, c.mode) << c.package;
        EXPECT_EQ(options.packageFile, c.package);
    }
}

// --version writes the version line followed by a newline, while ProgramVersionText returns the
// same text without one.
TEST(ProgramOptions, HelpAndVersion) {
    ProgramOptions options;
    std::string out, error;
    EXPECT_EQ(ParseProgramArguments({"--version"}, options, out, error), ExitVerified);
    EXPECT_EQ(out, "huzoflash 1.12\n");
    EXPECT_EQ(ProgramVersionText(), "huzoflash 1.12");
    out.clear();
    // --help given after a mode still prints the help. The help must list every option and the
    // exit status lines it documents.
    EXPECT_EQ(ParseProgramArguments({"--list", "--help"}, options, out, error), ExitVerified);
    for (const char* text : {"--list", "--unattended", "--device", "--restart", "--record", "--log", "--trace",
                             "--version", "--package", "Exit status:", "  4  failed after writing began",
                             "  8  the firmware file cannot be read or holds no package"})
        EXPECT_NE(out.find(text), std::string::npos) << text;
    EXPECT_TRUE(error.empty());
}

}  // namespace
}  // namespace huzo
