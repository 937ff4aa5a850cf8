// The two loops that process window messages at every step, with the Qt window on the
// offscreen platform: the firmware-marker scan (65,534 positions) and the read-back
// (2,048 reads). Each is timed as the program runs it; the marker scan is paired with the
// literal loop (every position: a full processEvents and QProgressBar::setValue), run in
// the same way on the same window, to give the ratio of the two.
#include "bench_results.h"
#include "bench_rig.h"

#include "app/records/log_file.h"
#include "app/window/window_program_events.h"
#include "ui/qt/qt_main_window.h"
#include "ui/qt/qt_message_pump.h"
#include "update/drive_checks.h"
#include "update/verification.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace huzo::bench {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Passes the program's message processing on to another pump and notes the longest time
// from one pass to the next.
class GapMeter : public MessagePump {
public:
    explicit GapMeter(MessagePump& inner) : inner_(inner) {}
    void ProcessMessages() override {
        const Clock::time_point now = Clock::now();
        if (passes_ > 0) maxGap_ = std::max(maxGap_, now - last_);
        last_ = now;
        ++passes_;
        inner_.ProcessMessages();
    }
    bool PumpOneMessage() override { return inner_.PumpOneMessage(); }
    void Reset() {
        passes_ = 0;
        maxGap_ = {};
    }
    long Passes() const { return passes_; }
    double MaxGapMs() const { return Ms(maxGap_); }

private:
    MessagePump& inner_;
    long passes_ = 0;
    Clock::time_point last_{};
    Clock::duration maxGap_{};
};

// The literal pass: a whole processEvents every time.
class LiteralPump : public MessagePump {
public:
    void ProcessMessages() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    bool PumpOneMessage() override {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        return dispatcher != nullptr && dispatcher->processEvents(QEventLoop::AllEvents);
    }
};

// The Qt window with the literal progress update: every position goes to the bar.
class LiteralBarWindow : public ui::MainWindow {
public:
    explicit LiteralBarWindow(ui::QtMainWindow& window) : w_(window) {}
    void SetProgressPosition(int position) override { w_.ProgressBar1()->setValue(position); }

    void SetTitle(std::string_view title) override { w_.SetTitle(title); }
    void DeviceListClear() override { w_.DeviceListClear(); }
    void DeviceListAdd(std::string_view item) override { w_.DeviceListAdd(item); }
    int DeviceListCount() const override { return w_.DeviceListCount(); }
    int DeviceListIndex() const override { return w_.DeviceListIndex(); }
    void SetDeviceListIndex(int index) override { w_.SetDeviceListIndex(index); }
    std::string DeviceListItem(int index) const override { return w_.DeviceListItem(index); }
    void SetDeviceListEnabled(bool enabled) override { w_.SetDeviceListEnabled(enabled); }
    void RepaintDeviceList() override { w_.RepaintDeviceList(); }
    void SetEditText(std::string_view text) override { w_.SetEditText(text); }
    void SetStartEnabled(bool enabled) override { w_.SetStartEnabled(enabled); }
    void SetExitEnabled(bool enabled) override { w_.SetExitEnabled(enabled); }
    void LogAdd(std::string_view line) override { w_.LogAdd(line); }
    void LogClear() override { w_.LogClear(); }
    int LogCount() const override { return w_.LogCount(); }
    void LogSelect(int index) override { w_.LogSelect(index); }
    void RepaintLog() override { w_.RepaintLog(); }
    void SetProgressRange(int minimum, int maximum) override {
        w_.SetProgressRange(minimum, maximum);
        w_.ProgressBar1()->setRange(minimum, maximum);
    }
    void RepaintProgress() override { w_.ProgressBar1()->repaint(); }
    void SetStatusText(std::string_view text) override { w_.SetStatusText(text); }
    void Close() override { w_.Close(); }
    void SetUpdateRunning(bool running) override { w_.SetUpdateRunning(running); }

private:
    ui::QtMainWindow& w_;
};

// A zero-interval timer: Qt runs it at every pass of its event dispatcher (never from a
// pass that only delivers posted events), so the longest time between two of its runs
// is the longest time anything from the system (input, timers, sockets) could have waited.
class DispatcherProbe {
public:
    DispatcherProbe() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            if (runs_ > 0) maxGap_ = std::max(maxGap_, now - last_);
            last_ = now;
            ++runs_;
        });
    }
    void Start() {
        runs_ = 0;
        maxGap_ = {};
        last_ = Clock::now();
        runs_ = 1;  // the start counts as a run: a dispatcher that never ran shows the whole time
        timer_.start();
    }
    // Stops the probe and counts the time since its last run as a gap too.
    void Stop() {
        const Clock::time_point now = Clock::now();
        maxGap_ = std::max(maxGap_, now - last_);
        timer_.stop();
    }
    double MaxGapMs() const { return Ms(maxGap_); }
    long Runs() const { return runs_; }

private:
    QTimer timer_;
    long runs_ = 0;
    Clock::time_point last_{};
    Clock::duration maxGap_{};
};

void Settle() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void MarkerScanQt(benchmark::State& state) {
    ui::QtMainWindow window;
    window.Show();
    Settle();
    UpdateRig rig(window);
    LogFile log;
    WindowProgramEvents events(*rig.form, rig.platform, log);
    window.SetEvents(&events);
    LiteralBarWindow literalWindow(window);
    TForm1 literalForm(*rig.atapi, rig.platform, literalWindow, rig.dialogs, FullBankPackage().Slots());
    rig.dialogs.answers.push_back(ui::BoxAnswer::Ok);
    literalForm.FormCreate();
    Settle();

    ui::QtMessagePump qtPump;
    LiteralPump literalPump;
    GapMeter programMeter(qtPump);
    GapMeter literalMeter(literalPump);
    DispatcherProbe probe;

    std::vector<double> scanMs, literalMs;
    double worstGapMs = 0, worstDispatchGapMs = 0, literalWorstGapMs = 0;
    long passes = 0, barUpdates = 0;
    bool outcomes = true;
    // One literal loop, then the program's scan, on the same window and drive.
    auto runPair = [&](bool counted) {
        rig.platform.SetMessagePump(&literalMeter);
        literalMeter.Reset();
        const Clock::time_point l0 = Clock::now();
        outcomes = CheckFirmwareMarker(literalForm) && outcomes;
        const Clock::time_point l1 = Clock::now();

        rig.platform.SetMessagePump(&programMeter);
        programMeter.Reset();
        const long barBefore = window.ProgressBarUpdates();
        probe.Start();
        const Clock::time_point s0 = Clock::now();
        outcomes = CheckFirmwareMarker(*rig.form) && outcomes;
        const Clock::time_point s1 = Clock::now();
        probe.Stop();
        if (!counted) return;
        literalMs.push_back(Ms(l1 - l0));
        scanMs.push_back(Ms(s1 - s0));
        state.SetIterationTime(std::chrono::duration<double>(s1 - s0).count());
        worstGapMs = std::max(worstGapMs, programMeter.MaxGapMs());
        literalWorstGapMs = std::max(literalWorstGapMs, literalMeter.MaxGapMs());
        worstDispatchGapMs = std::max(worstDispatchGapMs, probe.MaxGapMs());
        passes = programMeter.Passes();
        barUpdates = window.ProgressBarUpdates() - barBefore;
    };
    // A pair that is not counted: one-time work (fonts, style, caches) is charged to neither.
    runPair(false);
    for (auto _ : state) runPair(true);
    rig.platform.SetMessagePump(nullptr);
    window.SetEvents(nullptr);
    if (!outcomes) state.SkipWithError("the marker check refused the drive");
    if (passes != 65534) state.SkipWithError("the scan did not process messages at every position");

    const double ratio = Median(scanMs) / Median(literalMs);
    state.counters["literal_ms"] = Median(literalMs);
    state.counters["scan_ms"] = Median(scanMs);
    state.counters["scan/literal"] = ratio;
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["bar_sets"] = static_cast<double>(barUpdates);
    state.counters["max_gap_ms"] = worstGapMs;
    state.counters["max_dispatch_gap_ms"] = worstDispatchGapMs;
    state.counters["literal_max_gap_ms"] = literalWorstGapMs;
    Figures().markerScanOverLiteral = ratio;
}

void ReadBackQt(benchmark::State& state) {
    ui::QtMainWindow window;
    window.Show();
    Settle();
    UpdateRig rig(window);
    LogFile log;
    WindowProgramEvents events(*rig.form, rig.platform, log);
    window.SetEvents(&events);
    Settle();
    ui::QtMessagePump qtPump;
    GapMeter meter(qtPump);
    DispatcherProbe probe;
    rig.platform.SetMessagePump(&meter);

    bool allRead = true;
    double worstGapMs = 0, worstDispatchGapMs = 0;
    long passes = 0;
    for (auto _ : state) {
        meter.Reset();
        probe.Start();
        bool ok = false;
        ReadBackChecksum(*rig.form, ok);
        probe.Stop();
        allRead = allRead && ok;
        worstGapMs = std::max(worstGapMs, meter.MaxGapMs());
        worstDispatchGapMs = std::max(worstDispatchGapMs, probe.MaxGapMs());
        passes = meter.Passes();
    }
    rig.platform.SetMessagePump(nullptr);
    window.SetEvents(nullptr);
    if (!allRead) state.SkipWithError("a read of the read-back failed");
    state.counters["reads"] = static_cast<double>(passes);
    state.counters["max_gap_ms"] = worstGapMs;
    state.counters["max_dispatch_gap_ms"] = worstDispatchGapMs;
}

// What one step of the scan is made of, one operation at a time, on a shown window with
// nothing pending: why the literal loop costs what it does, and what the program's pass
// and progress update cost instead.
enum class Primitive { ProcessEvents, ProgramPass, PollCall, BarSetValue, WindowSetProgress };

void QtPrimitive(benchmark::State& state, Primitive primitive) {
    ui::QtMainWindow window;
    window.Show();
    Settle();
    QProgressBar* bar = window.ProgressBar1();
    window.SetProgressRange(0, 0xFFFD);
    ui::QtMessagePump pump;
    struct pollfd standardInput {0, POLLIN, 0};
    int position = 0;
    for (auto _ : state) {
        switch (primitive) {
        case Primitive::ProcessEvents: QCoreApplication::processEvents(QEventLoop::AllEvents); break;
        case Primitive::ProgramPass: pump.ProcessMessages(); break;
        case Primitive::PollCall: benchmark::DoNotOptimize(::poll(&standardInput, 1, 0)); break;
        case Primitive::BarSetValue: bar->setValue(position); break;
        case Primitive::WindowSetProgress: window.SetProgressPosition(position); break;
        }
        if (++position > 0xFFFD) position = 0;
    }
}

}  // namespace

void RegisterQtBenchmarks() {
    benchmark::RegisterBenchmark("Qt/Step/processEvents_nothing_pending", QtPrimitive, Primitive::ProcessEvents);
    benchmark::RegisterBenchmark("Qt/Step/QtMessagePump_pass_nothing_pending", QtPrimitive, Primitive::ProgramPass);
    benchmark::RegisterBenchmark("Qt/Step/poll_system_call", QtPrimitive, Primitive::PollCall);
    benchmark::RegisterBenchmark("Qt/Step/QProgressBar_setValue", QtPrimitive, Primitive::BarSetValue);
    benchmark::RegisterBenchmark("Qt/Step/QtMainWindow_SetProgressPosition", QtPrimitive, Primitive::WindowSetProgress);
    benchmark::RegisterBenchmark("Qt/MarkerScan", MarkerScanQt)
        ->UseManualTime()
        ->Iterations(7)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Qt/ReadBack", ReadBackQt)
        ->UseRealTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace huzo::bench
