// The whole program's logic on simulated drives: a package built in memory, the simulated
// platform on a virtual clock, the headless window with scripted message boxes, one TAtapi
// and TForm1, started up as the program starts.
#pragma once

#include "app/window/form1.h"
#include "package_builder.h"
#include "sample_firmware.h"
#include "sim/sim_platform.h"
#include "sim/simulated_drive.h"
#include "ui/headless/headless_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace huzo::test {

class UpdateBench {
public:
    // dataFolder: the simulated system's data folder for the program (empty: none).
    explicit UpdateBench(bool nt = true, const pkg::SampleOptions& sample = {}, const std::string& dataFolder = {});

    // A drive that fits the package, of the given class.
    sim::DriveConfig FittingDrive(sim::DriveClass driveClass = sim::DriveClass::Writer) const;
    // How the drive's parameter area starts: the package's bytes, or those but for the
    // area's first or last byte.
    enum class Area { Same, DiffersFirst, DiffersLast };
    // Adds a drive before start-up.
    sim::SimulatedDrive& AddDrive(const sim::DriveConfig& config, Area area = Area::DiffersFirst);

    // Runs the program's start-up: TAtapi, then TForm1::FormCreate with the warning box
    // answered as given.
    void StartUp(ui::BoxAnswer warning = ui::BoxAnswer::Ok);
    // Presses Start; the restart offer and other OK/Cancel boxes are answered Cancel
    // unless answers were queued.
    void PressStart();

    // Log lines written after start-up's notice.
    std::vector<std::string> UpdateLog() const;
    // Operations the drive received since start-up, as their names.
    std::vector<std::string> Operations(int drive = 0) const;
    // 16-bit sum of what the drive's flash holds over the package's banks.
    std::uint16_t FlashSum(int drive = 0) const;
    // The package's plain banks.
    const std::vector<pkg::Bytes>& PlainBanks() const { return plain_; }
    const ActiveHeader& Header() const { return form->package.header; }
    bool ControlsIdle() const { return window.listEnabled && window.startEnabled && window.exitEnabled; }
    bool FlashUntouched(int drive = 0) const;  // no bank holds what the package would put there

    // Replaces slot 2 with a second package (before start-up).
    void SetSecondPackage(const pkg::SampleOptions& sample);
    // Replaces slot 1 with a package of these plain banks (before adding drives).
    void SetPackageBanks(const std::vector<pkg::Bytes>& banks);

    pkg::Bytes slot1;
    pkg::Bytes slot2;
    sim::SimPlatform platform;
    ui::HeadlessWindow window;
    ui::ScriptedDialogs dialogs;
    std::vector<std::unique_ptr<sim::SimulatedDrive>> drives;
    std::unique_ptr<TAtapi> atapi;
    std::unique_ptr<TForm1> form;
    std::size_t noticeEnd = 0;
    // Commands each drive received during FormCreate (after the drive scan).
    std::vector<std::size_t> startUpCommands;
    std::vector<std::vector<std::uint8_t>> initialFlash;

private:
    pkg::SampleOptions sample_;
    std::vector<pkg::Bytes> plain_;
};

sim::Fault FaultOn(sim::Operation op, int occurrence, std::uint8_t status, bool andAfter = false);
// The command never completes (SG_IO's time-out; ASPI's 30-second wait).
sim::Fault Hang(sim::Operation op, int occurrence, bool andAfter = false);
sim::Fault FaultWithSense(sim::Operation op, int occurrence, std::uint8_t status, std::uint8_t key,
                          std::uint8_t asc, std::uint8_t ascq, bool andAfter = false);

}  // namespace huzo::test
