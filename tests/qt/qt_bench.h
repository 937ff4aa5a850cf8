// The Qt window over simulated drives: the form logic, the simulated platform (which only
// records restarts) and scripted message boxes, with one drive that fits the embedded
// package.
#pragma once

#include "app/window/form1.h"
#include "app/records/log_file.h"
#include "app/window/window_program_events.h"
#include "sim/sim_platform.h"
#include "ui/headless/headless_window.h"
#include "ui/qt/qt_main_window.h"
#include "ui/qt/qt_message_pump.h"

#include <memory>
#include <vector>

namespace huzo::test {

// A drive that reports the identity and vendor code of the embedded package.
sim::DriveConfig DriveFittingEmbeddedPackage();

class QtBench {
public:
    // drives that fit the embedded package, then the others given.
    explicit QtBench(int drives = 1, const std::vector<sim::DriveConfig>& others = {});
    ~QtBench();
    QtBench(const QtBench&) = delete;
    QtBench& operator=(const QtBench&) = delete;

    // The drives outlive the platform that reaches them.
    std::vector<std::unique_ptr<sim::SimulatedDrive>> drives;
    sim::SimPlatform platform;
    ui::ScriptedDialogs dialogs;
    ui::QtMessagePump pump;
    std::unique_ptr<TAtapi> atapi;
    ui::QtMainWindow window;
    std::unique_ptr<TForm1> form;
    // What the programs hand their window, over form (Wire makes it anew for a new form).
    LogFile log;
    std::unique_ptr<WindowProgramEvents> events;
    void Wire();
};

}  // namespace huzo::test
