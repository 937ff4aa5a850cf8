// What --log, --record and huzo-pkg's outputs do with the file they are given: a link to
// another file, a directory, a device, a FIFO nobody reads, a file-size limit reached
// halfway and an existing file. The modes run in this process over simulated drives, the limit is this process's;
// huzo-pkg runs as a program.
#include "app/exit_status.h"
#include "mode_bench.h"
#include "sim/fault_spec.h"

#include "../platform/file_size_limit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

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

enum class Target { LinkToOtherFile, Directory, DevFull, Fifo, LimitHalfway, ExistingFile };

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
    {"a FIFO nobody reads", Target::Fifo, ExitBadUsage, ExitBadUsage},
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
    case Target::Fifo: EXPECT_EQ(::mkfifo((folder / "target").c_str(), 0600), 0); return folder / "target";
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

namespace huzo {
namespace {

// Runs huzo-pkg in a child with a file-size limit (0: none) and SIGXFSZ ignored, as a disk
// that fills up would; its status, and what it wrote to standard output and error.
struct PkgRun {
    int status = -1;
    std::string out, err;
};
PkgRun RunPkg(const Folder& folder, std::vector<std::string> arguments, rlim_t limit = 0) {
    const std::string out = folder.path + ".out", err = folder.path + ".err";
    arguments.insert(arguments.begin(), HUZO_PKG_PATH);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::signal(SIGXFSZ, SIG_IGN);
        if (limit > 0) {
            const rlimit lowered{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &lowered);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    PkgRun run;
    if (child > 0 && ::waitpid(child, &status, 0) == child) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = test::ReadText(out);
    run.err = test::ReadText(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

// Every path under the folder and what it holds (a link: where it leads).
std::vector<std::string> Contents(const Folder& folder) {
    std::vector<std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path)) {
        std::string item = entry.path().string().substr(folder.path.size());
        if (entry.is_symlink()) item += " -> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) item += " = " + test::ReadText(entry.path().string());
        contents.push_back(item);
    }
    std::sort(contents.begin(), contents.end());
    return contents;
}

// huzo-pkg's outputs over the same targets: a single output file (pack, extract), and a
// folder of bank files (sample, unpack) whose fourth bank file is the target, so that a
// failure comes after some banks would have been written. A failure is status 1 and one
// line, no success line, and the folder exactly as it was; the existing file is replaced.
TEST(OutsideFiles, HuzoPkgWritesItsOutputsWholeOrNotAtAll) {
    struct Verb {
        const char* name;
        bool folderOutput;
        rlim_t halfwayLimit;  // lets the first output be written, not all of them
        std::function<std::vector<std::string>(const std::string& inputs, const std::string& output)> arguments;
    } verbs[] = {
        {"pack", false, 0x10000,
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{"pack", out, in + "/bank0.bin", in + "/bank1.bin"};
         }},
        {"extract", false, 0x10000,
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{"extract", in + "/sample.pkg", out};
         }},
        {"sample", true, 0xD000,
         [](const std::string&, const std::string& out) { return std::vector<std::string>{"sample", out}; }},
        {"unpack", true, 0xD000,
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{"unpack", in + "/sample.pkg", out};
         }},
    };
    Folder inputs;
    ASSERT_EQ(RunPkg(inputs, {"sample", inputs.path}).status, 0);
    std::vector<std::string> banks;
    for (int i = 0; i < 8; ++i) banks.push_back(inputs / ("bank" + std::to_string(i) + ".bin"));
    std::vector<std::string> pack = {"pack", inputs / "sample.pkg"};
    pack.insert(pack.end(), banks.begin(), banks.end());
    ASSERT_EQ(RunPkg(inputs, pack).status, 0);

    for (const Verb& verb : verbs) {
        for (const Case& c : Cases) {
            SCOPED_TRACE(std::string(verb.name) + ", " + c.name);
            Folder folder;
            std::string output;
            if (verb.folderOutput) {
                fs::create_directory(folder / "out");
                const std::string target = MakeTarget(folder, c.target);
                if (c.target == Target::DevFull) {
                    output = "/dev/full";
                } else {
                    fs::rename(target, folder / "out/bank3.bin");
                    output = folder / "out";
                }
            } else {
                output = MakeTarget(folder, c.target);
            }
            const std::vector<std::string> before = Contents(folder);
            const PkgRun run = RunPkg(folder, verb.arguments(inputs.path, output),
                                      c.target == Target::LimitHalfway ? verb.halfwayLimit : 0);
            EXPECT_EQ(test::ReadText(folder / "other"), "other file\n");
            if (c.target == Target::ExistingFile) {
                EXPECT_EQ(run.status, 0) << run.err;
                const std::string written = verb.folderOutput ? folder / "out/bank3.bin" : output;
                EXPECT_GT(test::ReadText(written).size(), 1000u) << "replaced by the output";
                continue;
            }
            EXPECT_EQ(run.status, 1);
            const std::vector<std::string> errors = test::SplitLines(run.err);
            EXPECT_EQ(errors.size(), 1u) << run.err;
            if (!errors.empty()) {
                EXPECT_EQ(errors[0].rfind("huzo-pkg: ", 0), 0u) << errors[0];
            }
            EXPECT_EQ(run.out, "") << "no success line";
            EXPECT_EQ(Contents(folder), before) << "nothing changed, added or left behind";
        }
    }
}

}  // namespace
}  // namespace huzo
