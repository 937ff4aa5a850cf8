// Every option that reads a file, given one that never ends (/dev/zero), one far larger
// than anything valid (a 2 GB sparse file), a device that is empty (/dev/null) or a FIFO
// nobody writes to (opening it would wait for a writer): refused at once, with a line
// naming the file, and without reading it (little CPU time, no memory growth, no wait). Options that write a file
// (--log, --record, --backup, huzo-pkg's and huzo-embed's outputs) are covered by the file
// tables of their own. Each run happens in a child process, whose use of the CPU and of
// memory the kernel reports.
#include "app/firmware_file.h"
#include "app/modes/program_options.h"
#include "mode_bench.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace huzo {
namespace {

namespace fs = std::filesystem;

struct Measured {
    int status = -1;
    double cpuSeconds = 0;
    long rssGrowthKb = 0;  // the child's peak over the parent's at the fork
    std::string output;    // what it wrote, standard output and error together
};

// Runs body in a child whose standard output and error go to a file; its result is the
// child's exit status.
Measured InChild(const std::function<int()>& body) {
    const std::string output = test::TempPath("bounds-output");
    rusage self {};
    ::getrusage(RUSAGE_SELF, &self);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // A program that reads on and on is stopped well before it could fill the memory,
        // one that waits well before the test's own time runs out.
        const rlimit cpu{3, 3};
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::alarm(10);
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        const int status = body();
        std::fflush(nullptr);
        ::_exit(status);
    }
    Measured m;
    int status = 0;
    rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return m;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    m.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.rssGrowthKb = usage.ru_maxrss - self.ru_maxrss;
    m.output = test::ReadText(output);
    fs::remove(output);
    return m;
}

int Exec(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    return 127;
}

// huzoflash's command line and its reading of the firmware file, as its start-up does them
// before anything else (no drive is involved).
int Huzoflash(const std::vector<std::string>& arguments) {
    ProgramOptions options;
    std::string out, error;
    if (const int early = ParseProgramArguments(arguments, options, out, error); early >= 0) {
        std::printf("%s%s\n", out.c_str(), error.c_str());
        return early;
    }
    PackageSlots slots;
    FirmwareFile firmware;
    std::string problem;
    const int status = FirmwareOfOptions(options.packageFile, EmbeddedPackageSlots(), firmware, slots, problem);
    std::printf("error: %s\n", problem.c_str());
    return status;
}

// A sparse file of 2 GB (no disk space used), removed by the destructor.
struct SparseFile {
    std::string path = test::TempPath("bounds-sparse");
    SparseFile() {
        std::FILE* file = std::fopen(path.c_str(), "w");
        if (file != nullptr) std::fclose(file);
        fs::resize_file(path, std::uintmax_t{2} << 30);
    }
    ~SparseFile() { fs::remove(path); }
};

// A FIFO, removed by the destructor.
struct Fifo {
    std::string path = test::TempPath("bounds-fifo");
    Fifo() { EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0); }
    ~Fifo() { fs::remove(path); }
};

TEST(FileBounds, EndlessHugeAndSpecialFilesRefusedUnread) {
    const SparseFile sparse;
    const Fifo fifo;
    const std::string out = test::TempPath("bounds-out");
    struct Option {
        const char* name;
        std::function<int(const std::string& file)> run;
    } options[] = {
        {"huzoflash --unattended --package",
         [](const std::string& f) { return Huzoflash({"--unattended", "--package", f}); }},
        {"huzoflash FILE", [](const std::string& f) { return Huzoflash({f}); }},
        {"huzoflash-sim --package",
         [](const std::string& f) { return Exec({HUZOFLASH_SIM_PATH, "--package", f, "--drive", "default", "--start"}); }},
        {"huzoflash-sim --drive profile=",
         [](const std::string& f) { return Exec({HUZOFLASH_SIM_PATH, "--drive", "profile=" + f, "--start"}); }},
        {"huzoflash-sim --drive state=",
         [](const std::string& f) { return Exec({HUZOFLASH_SIM_PATH, "--drive", "state=" + f, "--start"}); }},
        {"huzo-pkg check", [](const std::string& f) { return Exec({HUZO_PKG_PATH, "check", f}); }},
        {"huzo-pkg unpack", [&](const std::string& f) { return Exec({HUZO_PKG_PATH, "unpack", f, out}); }},
        {"huzo-pkg extract", [&](const std::string& f) { return Exec({HUZO_PKG_PATH, "extract", f, out}); }},
        {"huzo-pkg pack (a bank file)", [&](const std::string& f) { return Exec({HUZO_PKG_PATH, "pack", out, f}); }},
        {"huzo-embed", [&](const std::string& f) { return Exec({HUZO_EMBED_PATH, "slot", out, f}); }},
    };
    for (const Option& option : options) {
        for (const std::string& file : {std::string("/dev/zero"), sparse.path, std::string("/dev/null"), fifo.path}) {
            SCOPED_TRACE(std::string(option.name) + " " + file);
            fs::remove_all(out);
            const Measured m = InChild([&] { return option.run(file); });
            EXPECT_NE(m.status, 0) << m.output;
            EXPECT_LT(m.status, 128) << m.output;  // refused, not killed (nor stopped waiting)
            EXPECT_NE(m.output.find(file), std::string::npos) << m.output;  // the line names the file
            EXPECT_LT(m.cpuSeconds, 0.5);
            EXPECT_LT(m.rssGrowthKb, 32 * 1024);
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

}  // namespace
}  // namespace huzo
