// Signals and a closed output at four points of an update, sent to a real child process
// (huzo_signal_child: the unattended mode's flow with the real signal hold over a simulated
// drive). The child stops before the chosen command and waits for the test, so each signal
// arrives at exactly that point.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct ChildRun {
    bool reachedStop = false;
    int waitStatus = 0;
    std::string out, err;
};

std::string ReadAll(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
    return text;
}

// Runs the child to the stop point, then sends signal (0: closes the child's standard
// output instead), lets it go on and collects what it wrote and how it ended.
ChildRun RunChild(const std::string& where, int signal) {
    int notify[2], go[2], out[2], err[2];
    EXPECT_EQ(::pipe(notify), 0);
    EXPECT_EQ(::pipe(go), 0);
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(notify[0]);
        ::close(go[1]);
        ::close(out[0]);
        ::close(err[0]);
        const std::string notifyFd = std::to_string(notify[1]), goFd = std::to_string(go[0]);
        ::execl(HUZO_SIGNAL_CHILD, HUZO_SIGNAL_CHILD, where.c_str(), notifyFd.c_str(), goFd.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(notify[1]);
    ::close(go[0]);
    ::close(out[1]);
    ::close(err[1]);
    ChildRun run;
    char byte = 0;
    run.reachedStop = ::read(notify[0], &byte, 1) == 1;
    if (run.reachedStop) {
        if (signal != 0) {
            ::kill(pid, signal);
        } else {
            ::close(out[0]);
            out[0] = -1;
        }
    }
    byte = 'g';
    EXPECT_EQ(::write(go[1], &byte, 1), 1);
    ::close(go[1]);
    if (out[0] >= 0) run.out = ReadAll(out[0]);
    run.err = ReadAll(err[0]);
    ::waitpid(pid, &run.waitStatus, 0);
    if (out[0] >= 0) ::close(out[0]);
    ::close(err[0]);
    ::close(notify[0]);
    return run;
}

int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct Case {
    const char* where;
    int signal;  // 0: the output pipe closed
    const char* name;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name << " at " << c.where; }

class SignalDuringUpdate : public testing::TestWithParam<Case> {};

TEST_P(SignalDuringUpdate, UpdateEndsVerifiedAndGivesBackBeforeTheSignalActs) {
    const Case c = GetParam();
    const ChildRun run = RunChild(c.where, c.signal);
    ASSERT_TRUE(run.reachedStop) << run.err;
    // The commit went out once, the read-back matched (status 0), and every protection was
    // given back, the signal hold included, before anything acted on the signal.
    EXPECT_NE(run.err.find("stopped 1 commits 1 "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("holds 1 releases 1 held 0 drive-held 0 polling-paused 0 shutdown-blocked 0"),
              std::string::npos)
        << run.err;
    if (c.signal == 0) {
        // Lost output, not the end of the update.
        ASSERT_TRUE(WIFEXITED(run.waitStatus)) << "ended by signal " << WTERMSIG(run.waitStatus);
        EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0);
        EXPECT_EQ(CountOf(run.err, "came during the update"), 0) << run.err;
        return;
    }
    // Reported once, after the status, and then it ends the process as it asks.
    EXPECT_NE(run.out.find("log: Flash Complete!!"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("exit: 0\n"), std::string::npos) << run.out;
    EXPECT_EQ(CountOf(run.err, std::string("huzoflash: ") + c.name + " came during the update and was held back "
                                   "until it ended\n"),
              1)
        << run.err;
    ASSERT_TRUE(WIFSIGNALED(run.waitStatus)) << "exit status " << WEXITSTATUS(run.waitStatus) << "\n" << run.err;
    EXPECT_EQ(WTERMSIG(run.waitStatus), c.signal);
}

std::vector<Case> AllCases() {
    const char* points[] = {"area", "bank3", "commit", "wait"};
    const Case signals[] = {{"", SIGHUP, "SIGHUP"}, {"", SIGINT, "SIGINT"}, {"", SIGTERM, "SIGTERM"},
                            {"", SIGQUIT, "SIGQUIT"}, {"", 0, "ClosedOutput"}};
    std::vector<Case> cases;
    for (const char* point : points)
        for (Case s : signals) cases.push_back({point, s.signal, s.name});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, SignalDuringUpdate, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name) + "_at_" + info.param.where;
                         });

}  // namespace
