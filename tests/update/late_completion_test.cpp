// An ASPI layer that finishes an abandoned request long after its abort: a command of
// the first update times out and the layer keeps it; its late completion (the request's
// buffer written, its event signalled) arrives when Start is pressed again. The retried
// update must neither be written into nor be woken by it. Run with
// ASAN_OPTIONS=detect_stack_use_after_return=1 under the sanitizers, so that a late write
// into a frame that has returned is caught.
#include "update_bench.h"

namespace huzo::test {
namespace {

using Op = sim::Operation;

TEST(LateAspiCompletion, ARetriedUpdateIsNotTouchedByTheRequestTheFirstOneAbandoned) {
    UpdateBench bench(false);
    sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
    // Every request waits for its event, so a stray signal would end one early.
    bench.platform.SetAspiCompletion(sim::SimAspiLayer::Completion::Deferred);
    bench.platform.Aspi().SetAbortLeavesPending(true);
    bench.StartUp();
    // The first update's first INQUIRY never completes; the layer keeps it.
    sim::Fault hang;
    hang.op = Op::Inquiry;
    hang.occurrence = drive.Occurrences(Op::Inquiry) + 1;
    hang.hang = true;
    drive.AddFault(hang);
    bench.PressStart();
    ASSERT_EQ(bench.platform.Aspi().AbortCount(), 1);
    const std::vector<std::string> firstLog = bench.UpdateLog();

    // Pressed again: the kept request completes with the retry's first command.
    drive.ClearTrace();
    bench.platform.Aspi().SetLateCompletion(true);
    const int badUsesBefore = bench.platform.BadEventUses();
    bench.PressStart();
    EXPECT_EQ(bench.platform.Aspi().LateCompletions(), 1);
    EXPECT_EQ(bench.platform.BadEventUses(), badUsesBefore);
    EXPECT_EQ(bench.platform.Aspi().AbortCount(), 1) << "no command of the retry went unanswered";
    const std::vector<std::string> log = bench.UpdateLog();
    ASSERT_EQ(log.size(), 2 * firstLog.size());
    EXPECT_EQ(log.back(), "Firmware Verify ok!!");
    EXPECT_EQ(drive.CommitCount(), 2);
}

}  // namespace
}  // namespace huzo::test
