// Signals and a closed output at four points of an update, and several signals at one
// point, sent to a real child process (huzo_signal_child: the unattended mode's flow with the
// real signal hold over a simulated drive). The child stops before the chosen command and
// waits for the test, so each signal arrives at exactly that point.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct ChildRun {
    bool reachedStop = false;
    int waitStatus = 0;
    int stops = 0;  // times the child stopped (each one continued by the test)
    std::string out, err;
};

// Reads what is there on fd into text; false once the writer has closed it.
bool ReadSome(int fd, std::string& text) {
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) text.append(chunk, static_cast<std::size_t>(got));
    return got > 0 || (got < 0 && errno == EINTR);
}

// How the child is started and what reaches it at the stop point.
struct Sending {
    std::vector<int> signals;      // sent in this order; empty with closeOutput
    bool closeOutput = false;      // the child's standard output closed instead
    bool ignoringHangUp = false;   // started with SIGHUP ignored, as nohup starts a program
};

// Runs the child to the stop point, sends what is asked, lets it go on and collects what it
// wrote and how it ended; a child that stops is counted and continued.
ChildRun RunChild(const std::string& where, const Sending& sending, const std::string& log = {}) {
    int notify[2], go[2], out[2], err[2];
    EXPECT_EQ(::pipe(notify), 0);
    EXPECT_EQ(::pipe(go), 0);
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A group of its own, whose parent is in another group of the session: a stop
        // signal is not discarded as it would be in an orphaned group.
        ::setpgid(0, 0);
        // An ignored signal stays ignored across exec.
        if (sending.ignoringHangUp) ::signal(SIGHUP, SIG_IGN);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(notify[0]);
        ::close(go[1]);
        ::close(out[0]);
        ::close(err[0]);
        const std::string notifyFd = std::to_string(notify[1]), goFd = std::to_string(go[0]);
        if (log.empty())
            ::execl(HUZO_SIGNAL_CHILD, HUZO_SIGNAL_CHILD, where.c_str(), notifyFd.c_str(), goFd.c_str(),
                    static_cast<char*>(nullptr));
        else
            ::execl(HUZO_SIGNAL_CHILD, HUZO_SIGNAL_CHILD, where.c_str(), notifyFd.c_str(), goFd.c_str(), log.c_str(),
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
        for (const int signal : sending.signals) ::kill(pid, signal);
        if (sending.closeOutput) {
            ::close(out[0]);
            out[0] = -1;
        }
    }
    byte = 'g';
    EXPECT_EQ(::write(go[1], &byte, 1), 1);
    ::close(go[1]);
    // Output until both ends are closed and the child has ended; a stopped child keeps its
    // ends open, so the loop looks for a stop between reads.
    bool outOpen = out[0] >= 0, errOpen = true, ended = false;
    while (!ended) {
        pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        if (outOpen || errOpen) {
            ::poll(ends, 2, 20);
            if (outOpen && ends[0].revents != 0) outOpen = ReadSome(out[0], run.out);
            if (errOpen && ends[1].revents != 0) errOpen = ReadSome(err[0], run.err);
        }
        int status = 0;
        const pid_t changed = ::waitpid(pid, &status, (outOpen || errOpen ? WNOHANG : 0) | WUNTRACED);
        if (changed == pid && WIFSTOPPED(status)) {
            ++run.stops;
            ::kill(pid, SIGCONT);
        } else if (changed == pid) {
            run.waitStatus = status;
            ended = true;
        }
    }
    while (outOpen) outOpen = ReadSome(out[0], run.out);
    while (errOpen) errOpen = ReadSome(err[0], run.err);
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
    Sending sending;
    if (c.signal != 0) sending.signals = {c.signal};
    sending.closeOutput = c.signal == 0;
    const ChildRun run = RunChild(c.where, sending);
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

// Several signals during one update: each is reported once, on standard error and in the
// log, and then each acts as it would have without the hold, in turn: an ignored one (the
// program started under nohup) lets the next one act, a stop is continued and the next
// one acts, the first that ends the process ends it.
struct HeldCase {
    const char* name;
    bool ignoringHangUp;
    std::vector<int> signals;
    std::vector<const char*> reported;  // each once
    int endsBy;                         // 0: exits with the update's status 0
    int stops;
};
void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class SignalsDuringUpdate : public testing::TestWithParam<HeldCase> {};

TEST_P(SignalsDuringUpdate, EachIsReportedOnceAndActsAsItWouldHave) {
    const HeldCase& c = GetParam();
    const std::string log = testing::TempDir() + "huzo-signals-" + std::to_string(::getpid()) + "-" + c.name + ".log";
    ::unlink(log.c_str());
    Sending sending;
    sending.signals = c.signals;
    sending.ignoringHangUp = c.ignoringHangUp;
    const ChildRun run = RunChild("bank3", sending, log);
    std::string logText;
    if (FILE* file = std::fopen(log.c_str(), "r")) {
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) logText.append(chunk, got);
        std::fclose(file);
    }
    ::unlink(log.c_str());

    ASSERT_TRUE(run.reachedStop) << run.err;
    EXPECT_NE(run.err.find("stopped 1 commits 1 "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("holds 1 releases 1 held 0 drive-held 0 polling-paused 0 shutdown-blocked 0"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("exit: 0\n"), std::string::npos) << run.out;
    EXPECT_EQ(CountOf(run.err, "came during the update"), static_cast<int>(c.reported.size())) << run.err;
    EXPECT_EQ(CountOf(logText, "signal: "), static_cast<int>(c.reported.size())) << logText;
    for (const char* name : c.reported) {
        const std::string line = std::string(name) + " came during the update and was held back until it ended\n";
        EXPECT_EQ(CountOf(run.err, std::string("huzoflash: ") + line), 1) << name << "\n" << run.err;
        EXPECT_EQ(CountOf(logText, "Z signal: " + line), 1) << name << "\n" << logText;
    }
    EXPECT_EQ(run.stops, c.stops);
    if (c.endsBy == 0) {
        ASSERT_TRUE(WIFEXITED(run.waitStatus)) << "ended by signal " << WTERMSIG(run.waitStatus);
        EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0);
    } else {
        ASSERT_TRUE(WIFSIGNALED(run.waitStatus)) << "exit status " << WEXITSTATUS(run.waitStatus) << "\n" << run.err;
        EXPECT_EQ(WTERMSIG(run.waitStatus), c.endsBy);
    }
}

// (Signals that wait blocked reach the program lowest number first, as the system hands
// them over: a stop that came before a termination does not stop it first.)
const HeldCase HeldCases[] = {
    {"HangUpIgnoredThenTerminate", true, {SIGHUP, SIGTERM}, {"SIGHUP", "SIGTERM"}, SIGTERM, 0},
    {"TerminateThenHangUpIgnored", true, {SIGTERM, SIGHUP}, {"SIGHUP", "SIGTERM"}, SIGTERM, 0},
    {"HangUpIgnoredTwice", true, {SIGHUP, SIGHUP}, {"SIGHUP"}, 0, 0},
    {"TerminateTwice", false, {SIGTERM, SIGTERM}, {"SIGTERM"}, SIGTERM, 0},
    {"HangUpThenTerminate", false, {SIGHUP, SIGTERM}, {"SIGHUP", "SIGTERM"}, SIGHUP, 0},
    {"InterruptThenQuit", false, {SIGINT, SIGQUIT}, {"SIGINT", "SIGQUIT"}, SIGINT, 0},
    {"TerminateThenQuit", false, {SIGTERM, SIGQUIT}, {"SIGQUIT", "SIGTERM"}, SIGQUIT, 0},
    {"StopThenTerminate", false, {SIGTSTP, SIGTERM}, {"SIGTSTP", "SIGTERM"}, SIGTERM, 0},
    {"StopAlone", false, {SIGTSTP}, {"SIGTSTP"}, 0, 1},
    {"HangUpIgnoredThenStop", true, {SIGHUP, SIGTSTP}, {"SIGHUP", "SIGTSTP"}, 0, 1},
    {"HangUpIgnoredStopThenTerminate", true, {SIGHUP, SIGTSTP, SIGTERM}, {"SIGHUP", "SIGTSTP", "SIGTERM"}, SIGTERM, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, SignalsDuringUpdate, testing::ValuesIn(HeldCases),
                         [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

}  // namespace
