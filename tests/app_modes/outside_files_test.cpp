// What --log and --record do with the file they are given: a link to another file, a
// directory, a device, a file-size limit reached halfway and an existing file. The modes
// run in this process over simulated drives; the limit is this process's.
#include "app/exit_status.h"
#include "mode_bench.h"
#include "sim/fault_spec.h"

#include "../platform/file_size_limit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace huzo {
namespace {

namespace fs = std::filesystem;
using test::ModeBench;

// A folder of its own for each case, removed afterwards.
struct Folder {
    Folder() : path(test::TempPath("outside-" + std::to_string(++count))) { fs::create_directories(path); }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string path;
    static inline int count = 0;
};

void Write(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

using test::FileSizeLimit;

bool AnyLineStarts(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

int CountLinesStarting(const std::vector<std::string>& lines, const std::string& start) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

enum class Target { LinkToOtherFile, Directory, DevFull, LimitHalfway, ExistingFile };

struct Case {
    const char* name;
    Target target;
    int logStatus;     // --list --log TARGET
    int recordStatus;  // --record TARGET
};

const Case Cases[] = {
    {"a symbolic link to another file", Target::LinkToOtherFile, ExitBadUsage, ExitBadUsage},
    {"a directory", Target::Directory, ExitBadUsage, ExitBadUsage},
    {"/dev/full", Target::DevFull, ExitBadUsage, ExitBadUsage},
    // The log never stops the program; the profile is not written.
    {"a file-size limit reached halfway", Target::LimitHalfway, ExitVerified, ExitRefused},
    {"an existing file", Target::ExistingFile, ExitVerified, ExitVerified},
};

// Makes the case's target in folder; the other file a link leads to is folder/other.
std::string MakeTarget(const Folder& folder, Target target) {
    Write(folder / "other", "other file\n");
    switch (target) {
    case Target::LinkToOtherFile:
        EXPECT_EQ(::symlink((folder / "other").c_str(), (folder / "target").c_str()), 0);
        return folder / "target";
    case Target::Directory: fs::create_directory(folder / "target"); return folder / "target";
    case Target::DevFull: return "/dev/full";
    case Target::LimitHalfway:
    case Target::ExistingFile: Write(folder / "target", "old content\n"); return folder / "target";
    }
    return {};
}

// What the case's folder holds afterwards: nothing was added.
std::vector<std::string> Expected(Target target) {
    if (target == Target::DevFull) return {"other"};
    return {"other", "target"};
}

// The limit for the halfway case: the old file's size plus a little, well below what the
// program writes.
constexpr rlim_t HalfwayLimit = 200;

TEST(OutsideFiles, TheLogRefusesWhatIsNoRegularFileAndNeverStopsTheProgram) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string target = MakeTarget(folder, c.target);
        ModeBench bench;
        bench.AddDrive("default");
        int status;
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (c.target == Target::LimitHalfway) limit = std::make_unique<FileSizeLimit>(HalfwayLimit);
            status = bench.Run({"--list", "--log", target});
        }
        EXPECT_EQ(status, c.logStatus);
        EXPECT_EQ(test::ReadText(folder / "other"), "other file\n");
        if (c.logStatus == ExitBadUsage) {
            ASSERT_EQ(bench.errorLines.size(), 1u);
            EXPECT_EQ(bench.errorLines[0].rfind("huzoflash: cannot open the log " + target + ": ", 0), 0u)
                << bench.errorLines[0];
            EXPECT_TRUE(bench.lines.empty()) << "no mode ran";
        } else {
            EXPECT_TRUE(AnyLineStarts(bench.lines, "drive: ")) << "the mode ran to its end";
            EXPECT_EQ(bench.lines.back(), "exit: 0");
            const std::string log = test::ReadText(target);
            EXPECT_EQ(log.rfind("old content\n", 0), 0u) << "the log appends";
            if (c.target == Target::LimitHalfway) {
                ASSERT_EQ(bench.errorLines.size(), 1u) << "said once";
                EXPECT_EQ(bench.errorLines[0], "huzoflash: the log " + target +
                                                   " can no longer be written (cannot write: File too large); "
                                                   "the update goes on");
                EXPECT_LE(log.size(), HalfwayLimit);
            } else {
                EXPECT_TRUE(bench.errorLines.empty());
                EXPECT_NE(log.find("exit: 0"), std::string::npos);
            }
        }
        EXPECT_EQ(folder.Names(), Expected(c.target));
    }
}

TEST(OutsideFiles, TheRecordIsWrittenWholeOrNotAtAll) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string target = MakeTarget(folder, c.target);
        ModeBench bench;
        sim::SimulatedDrive& drive = bench.AddDrive("default");
        int status;
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (c.target == Target::LimitHalfway) limit = std::make_unique<FileSizeLimit>(HalfwayLimit);
            status = bench.Run({"--record", target});
        }
        EXPECT_EQ(status, c.recordStatus);
        EXPECT_EQ(test::ReadText(folder / "other"), "other file\n");
        EXPECT_EQ(bench.lines.back(), "exit: " + std::to_string(c.recordStatus));
        if (c.recordStatus == ExitVerified) {
            EXPECT_TRUE(AnyLineStarts(bench.lines, "record: "));
            EXPECT_EQ(test::ReadText(target).rfind("# drive profile recorded by ", 0), 0u);
        } else {
            EXPECT_EQ(CountLinesStarting(bench.lines, "error: "), 1);
            EXPECT_NE(bench.lines[0].find(target), std::string::npos) << bench.lines[0];
            EXPECT_FALSE(AnyLineStarts(bench.lines, "record: "));
            if (c.target == Target::LimitHalfway) {
                EXPECT_EQ(test::ReadText(target), "old content\n");
            }
            // A target refused up front: not one command reached the drive.
            if (c.recordStatus == ExitBadUsage) {
                EXPECT_TRUE(drive.Trace().empty());
            }
        }
        EXPECT_EQ(folder.Names(), Expected(c.target)) << "no temporary file is left";
    }
}

// A drive that stops answering halfway through the flash gives no profile.
TEST(OutsideFiles, ARecordingWhoseReadsFailWritesNothing) {
    Folder folder;
    Write(folder / "profile", "old content\n");
    ModeBench bench;
    bench.AddDrive("default");
    sim::FaultSpec fault;
    std::string error;
    ASSERT_TRUE(sim::ParseFaultSpec("ReadFlash38#300+:status=4", fault, error)) << error;
    bench.drives[0]->AddFault(fault.fault);
    EXPECT_EQ(bench.Run({"--record", folder / "profile"}), ExitRefused);
    EXPECT_EQ(CountLinesStarting(bench.lines, "error: "), 1);
    EXPECT_FALSE(AnyLineStarts(bench.lines, "record: "));
    EXPECT_EQ(test::ReadText(folder / "profile"), "old content\n");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"profile"});
}

}  // namespace
}  // namespace huzo
