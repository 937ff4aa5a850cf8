/*
 * Checks that ParseRunnerArguments fills RunnerOptions from a command line. One options object is
 * reused across five parses, so each later check also shows that the parser does not carry over
 * the values it checks from the previous line. Repeated flags build lists in the order given, and
 * --select and --start interleave into a single step list. A fault's drive index is checked
 * against the drive count only once the whole line is read, and a line with twenty-one drives is
 * refused.
 */
#include "app/runner/runner_options.h"

#include <gtest/gtest.h>

namespace huzo::runner {
namespace {

TEST(RunnerOptions, CommandLine) {
    RunnerOptions options;
    std::string error;
    // "--family 9x" is what clears ntFamily, which the empty parse below shows defaults to true;
    // the two --answer and two --start flags are each kept rather than overwritten.
    ASSERT_TRUE(ParseRunnerArguments({"--drive", "default", "--drive", "vendor=X", "--family", "9x",
                                      "--auto-insert", "nokey", "--fault", "1/StopUnit:hang",
                                      "--answer", "cancel", "--answer", "ok", "--select", "1",
                                      "--start", "--start", "--trace", "--real-time", "--package", "p"},
                                     options, error))
        << error;
    EXPECT_EQ(options.drives.size(), 2u);
    EXPECT_FALSE(options.ntFamily);
    EXPECT_EQ(options.autoInsert, AutoInsertSetup::NoKey);
    ASSERT_EQ(options.faults.size(), 1u);
    // The number before the slash is a zero-based drive index: 1 is accepted here because two
    // drives are given, and refused further down where only one is.
    EXPECT_EQ(options.faults[0].drive, 1);
    EXPECT_EQ(options.answers, (std::deque<ui::BoxAnswer>{ui::BoxAnswer::Cancel, ui::BoxAnswer::Ok}));
    using Kind = RunnerStep::Kind;
    // A Start step carries 0 as its number; only Select takes the value that follows the flag.
    EXPECT_EQ(options.steps, (std::vector<RunnerStep>{{Kind::Select, 1}, {Kind::Start, 0}, {Kind::Start, 0}}));
    EXPECT_TRUE(options.trace);
    EXPECT_TRUE(options.realTime);
    EXPECT_EQ(options.packageFile, "p");

    // With no arguments every checked field returns to its default, even though options still
    // holds the values set above.
    ASSERT_TRUE(ParseRunnerArguments({}, options, error));
    EXPECT_TRUE(options.ntFamily);
    EXPECT_EQ(options.autoInsert, AutoInsertSetup::Zero);
    EXPECT_TRUE(options.steps.empty());
    // packageFile converts to false when no --package was given.
    EXPECT_FALSE(options.trace || options.realTime || options.packageFile);

    // Selections and Starts keep their order.
    ASSERT_TRUE(ParseRunnerArguments({"--start", "--select", "2", "--start", "--select", "0"}, options, error));
    EXPECT_EQ(options.steps, (std::vector<RunnerStep>{{Kind::Start, 0}, {Kind::Select, 2}, {Kind::Start, 0},
                                                      {Kind::Select, 0}}));

    // A fault may name a drive given later on the line, but not one that is never given.
    EXPECT_TRUE(ParseRunnerArguments({"--fault", "1/StopUnit:hang", "--drive", "default", "--drive",
                                      "default"},
                                     options, error));
    EXPECT_FALSE(ParseRunnerArguments({"--fault", "1/StopUnit:hang", "--drive", "default"}, options, error));
    std::vector<std::string> many;
    // Twenty-one --drive pairs give twenty-one drives, more than the parser accepts.
    for (int i = 0; i < 21; ++i) many.insert(many.end(), {"--drive", "default"});
    EXPECT_FALSE(ParseRunnerArguments(many, options, error));
}

}  // namespace
}  // namespace huzo::runner
