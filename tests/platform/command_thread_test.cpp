// The command thread on Linux: a drive command's system call runs on one persistent
// thread while the window's thread passes messages (input left queued), and the platform
// runs commands through it only once the program has started it.
#include "platform/posix/command_thread.h"
#include "platform/posix/posix_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace huzo {
namespace {

using Clock = std::chrono::steady_clock;

// A call that lasts until the waiting thread has made `wanted` passes (at most 5 s), and
// notes the thread it ran on.
struct WaitingCall {
    std::atomic<int> passes{0};
    int wanted = 0;
    std::thread::id thread;
    bool sawPasses = false;
    static void Run(void* context) {
        auto& self = *static_cast<WaitingCall*>(context);
        self.thread = std::this_thread::get_id();
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (self.passes < self.wanted && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        self.sawPasses = self.passes >= self.wanted;
    }
    static void Pass(void* context) { ++static_cast<WaitingCall*>(context)->passes; }
};

TEST(CommandThread, RunsEachCallOnItsOneThreadWhileTheCallerPasses) {
    CommandThread thread;
    ASSERT_TRUE(thread.Start());
    std::thread::id first;
    for (int round = 0; round < 3; ++round) {
        WaitingCall call;
        call.wanted = 5;
        thread.Run(&WaitingCall::Run, &call, &WaitingCall::Pass, &call);
        EXPECT_TRUE(call.sawPasses) << "the caller passed messages while the call ran";
        EXPECT_NE(call.thread, std::this_thread::get_id());
        if (round == 0) first = call.thread;
        EXPECT_EQ(call.thread, first) << "one thread for every command";
    }
    thread.Stop();
    EXPECT_FALSE(thread.Running());
}

TEST(CommandThread, WithoutTheThreadTheCallRunsHereWithoutPasses) {
    CommandThread thread;
    for (int started = 0; started < 2; ++started) {
        if (started == 1) {
            ASSERT_TRUE(thread.Start());
            thread.Stop();  // stopped again: as never started
        }
        WaitingCall call;
        thread.Run(&WaitingCall::Run, &call, &WaitingCall::Pass, &call);
        EXPECT_EQ(call.thread, std::this_thread::get_id());
        EXPECT_EQ(call.passes, 0);
    }
}

// A short call returns without waiting out a slice; a call of 100 ms is passed for about
// every slice (a loose bound: the machine may be busy).
TEST(CommandThread, PassesComeAboutEverySlice) {
    CommandThread thread;
    ASSERT_TRUE(thread.Start());
    struct Sleeping {
        std::chrono::milliseconds length;
        std::atomic<int> passes{0};
        static void Run(void* c) { std::this_thread::sleep_for(static_cast<Sleeping*>(c)->length); }
        static void Pass(void* c) { ++static_cast<Sleeping*>(c)->passes; }
    };
    Sleeping quick{std::chrono::milliseconds(0)};
    const auto start = Clock::now();
    thread.Run(&Sleeping::Run, &quick, &Sleeping::Pass, &quick);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(AliveWaitSliceMs * 5));
    Sleeping slow{std::chrono::milliseconds(100)};
    thread.Run(&Sleeping::Run, &slow, &Sleeping::Pass, &slow);
    EXPECT_GE(slow.passes, 3);
    EXPECT_LE(slow.passes, 100 / static_cast<int>(AliveWaitSliceMs) + 1);
}

// A pass that throws (a message handler's exception): it leaves only after the call has
// returned, since the call's context lives in the caller's frame; the thread goes on.
TEST(CommandThread, AThrowingPassWaitsForTheCall) {
    CommandThread thread;
    ASSERT_TRUE(thread.Start());
    struct Slow {
        std::atomic<bool> finished{false};
        static void Run(void* c) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            static_cast<Slow*>(c)->finished = true;
        }
        static void Throw(void*) { throw std::runtime_error("from a message handler"); }
    } slow;
    EXPECT_THROW(thread.Run(&Slow::Run, &slow, &Slow::Throw, nullptr), std::runtime_error);
    EXPECT_TRUE(slow.finished);
    WaitingCall call;
    call.wanted = 1;
    thread.Run(&WaitingCall::Run, &call, &WaitingCall::Pass, &call);
    EXPECT_NE(call.thread, std::this_thread::get_id());
}

// A call made from inside a pass while another is under way never overlaps it.
TEST(CommandThread, ACallFromAPassWaitsForTheOneUnderWay) {
    CommandThread thread;
    ASSERT_TRUE(thread.Start());
    struct Nesting {
        CommandThread* thread;
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        std::atomic<int> calls{0};
        bool nested = false;
        static void Run(void* c) {
            auto& self = *static_cast<Nesting*>(c);
            const int now = ++self.running;
            if (now > self.most) self.most = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            ++self.calls;
            --self.running;
        }
        static void Pass(void* c) {
            auto& self = *static_cast<Nesting*>(c);
            if (self.nested) return;
            self.nested = true;
            self.thread->Run(&Nesting::Run, &self, &Nesting::Pass, &self);
        }
    } nesting{&thread};
    thread.Run(&Nesting::Run, &nesting, &Nesting::Pass, &nesting);
    EXPECT_EQ(nesting.calls, 2);
    EXPECT_EQ(nesting.most, 1);
}

// The platform: commands run through the thread once it is started (with the passes that
// leave the input queued), here before, and here again once it is stopped.
struct CountingPump : MessagePump {
    std::atomic<int> passes{0};
    std::atomic<int> exceptInput{0};
    void ProcessMessages() override { ++passes; }
    bool PumpOneMessage() override { return false; }
    void ProcessMessagesExceptInput() override { ++exceptInput; }
};

TEST(PosixPlatformCommands, RunThroughTheThreadOnlyOnceItIsStarted) {
    PosixPlatform platform;
    CountingPump pump;
    platform.SetMessagePump(&pump);
    struct Job {
        CountingPump* pump;
        bool waitForPass;
        std::thread::id thread;
        bool sawPass = false;
        static void Run(void* c) {
            auto& self = *static_cast<Job*>(c);
            self.thread = std::this_thread::get_id();
            if (!self.waitForPass) return;
            const auto until = Clock::now() + std::chrono::seconds(5);
            const int before = self.pump->exceptInput;
            while (self.pump->exceptInput == before && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            self.sawPass = self.pump->exceptInput > before;
        }
    };
    Job before{&pump, false, {}};
    platform.RunKeepingWindowAlive(&Job::Run, &before);
    EXPECT_EQ(before.thread, std::this_thread::get_id());

    ASSERT_TRUE(platform.StartCommandThread());
    Job during{&pump, true, {}};
    platform.RunKeepingWindowAlive(&Job::Run, &during);
    EXPECT_NE(during.thread, std::this_thread::get_id());
    EXPECT_TRUE(during.sawPass);
    EXPECT_EQ(pump.passes, 0) << "no pass that takes the user's input during a command";
    platform.StopCommandThread();

    Job after{&pump, false, {}};
    platform.RunKeepingWindowAlive(&Job::Run, &after);
    EXPECT_EQ(after.thread, std::this_thread::get_id());
    platform.SetMessagePump(nullptr);
}

}  // namespace
}  // namespace huzo
