// The auto-insert switch around the flash, on the older family with a late W-series drive:
// the restart request, the whole setting cycle over two Starts, and the failures.
#include "update_bench.h"

#include "app/window/registry_key_path.h"

namespace huzo::test {
namespace {

using Op = sim::Operation;

const std::string Instance = "0000";

// Each test builds a bench for the non-NT back end unless a subclass passes true, with a package
// sample whose code is "WM", and adds one CD-RW drive that fits the package.
class AutoInsertFlow : public ::testing::Test {
protected:
    explicit AutoInsertFlow(bool nt = false) : bench(nt, LateSeries()) {}

    static pkg::SampleOptions LateSeries() {
        pkg::SampleOptions sample;
        sample.code = "WM";
        return sample;
    }

    // The drive's device key with one instance of its revision; value < 0: no value.
    void StartUpWithSetting(int value) {
        drive = &bench.AddDrive(bench.FittingDrive(sim::DriveClass::CdRw));
        bench.StartUp();
        // The path comes from the first drive table entry, which only exists after StartUp, so the
        // registry values are written after start-up and before any Start.
        char path[DeviceKeyPathSize];
        BuildDeviceKeyPath(bench.atapi->DriveTable[0].Identification, bench.atapi->DriveTable[0].Revision, path,
                           sizeof path);
        key = std::string(path) + "\\" + Instance;
        sim::MemoryRegistry& registry = bench.platform.RegistryStore();
        // RevisionLevel is always written; only AutoInsertNotification depends on the argument, so
        // a negative value leaves an instance key that has no setting.
        registry.SetString(key, "RevisionLevel", "1.00");
        if (value >= 0) registry.SetBinary(key, "AutoInsertNotification", {static_cast<std::uint8_t>(value)});
    }

    // Reads the setting back as a number: -1 when the value is missing, -2 when its data is not
    // exactly one byte, otherwise that byte, so 1 is read as 1.
    int Setting() {
        sim::RegistryValue value;
        if (!bench.platform.RegistryStore().GetValue(key, "AutoInsertNotification", value)) return -1;
        return value.data.size() == 1 ? value.data[0] : -2;
    }

    UpdateBench bench;
    sim::SimulatedDrive* drive = nullptr;
    std::string key;
};

TEST_F(AutoInsertFlow, SettingOnAsksForARestartThenTheNextStartFlashesAndSwitchesItBack) {
    StartUpWithSetting(1);
    // Cancel answers the restart box, so no restart is asked for, yet the setting has already been
    // switched to 0.
    bench.dialogs.answers.push_back(ui::BoxAnswer::Cancel);
    bench.PressStart();
    EXPECT_TRUE(bench.UpdateLog().empty());
    ASSERT_FALSE(bench.dialogs.boxes.empty());
    const auto& box = bench.dialogs.boxes.back();
    EXPECT_EQ(box.caption, "Warning");
    EXPECT_EQ(box.text, "The OS will be Rebooted.\n after restart finish, Don't forget to execute this update tool again!! ");
    EXPECT_TRUE(box.systemModal);
    EXPECT_EQ(drive->BankWriteCount(), 0);
    // The first Start leaves the setting at 0; that is what lets the second Start go on to the
    // flash.
    EXPECT_EQ(Setting(), 0);
    EXPECT_EQ(bench.platform.RestartRequests(), 0);
    EXPECT_TRUE(bench.ControlsIdle());

    // After the restart the tool runs again: the switch finds 0 and the flash goes ahead.
    bench.PressStart();
    EXPECT_EQ(bench.UpdateLog(), (std::vector<std::string>{"Flashing ..", "Flash Complete!!", "Firmware Verify ok!!"}));
    EXPECT_EQ(drive->CommitCount(), 1);
    // After the flash the switch writes 1 back, restoring the value the test began with.
    EXPECT_EQ(Setting(), 1);
    EXPECT_EQ(bench.FlashSum(), bench.Header().Checksum);
}

TEST_F(AutoInsertFlow, LateSeriesCommitWaitsThirtySeconds) {
    StartUpWithSetting(0);
    const std::size_t before = bench.platform.Sleeps().size();
    bench.PressStart();
    // Only the sleeps recorded during this Start are kept; sleeps from start-up are dropped by
    // starting at the earlier size.
    const std::vector<std::uint32_t> sleeps(bench.platform.Sleeps().begin() + static_cast<long>(before),
                                            bench.platform.Sleeps().end());
    ASSERT_GE(sleeps.size(), 2u);
    EXPECT_EQ(sleeps[0], 2000u);
    EXPECT_EQ(sleeps[1], 30000u);
    // With the setting already 0 the flash runs at once; the late series commits in mode 5, and
    // the second sleep is the 30-second commit wait.
    EXPECT_EQ(drive->LastCommitMode(), 5);
}

TEST_F(AutoInsertFlow, OkInTheRestartBoxAsksTheSystemToRestart) {
    StartUpWithSetting(1);
    bench.dialogs.answers.push_back(ui::BoxAnswer::Ok);
    bench.PressStart();
    EXPECT_EQ(bench.platform.RestartRequests(), 1);
    EXPECT_EQ(drive->BankWriteCount(), 0);
}

TEST_F(AutoInsertFlow, MissingDeviceKeyStopsBeforeTheFlash) {
    // No registry values are written here, so the device key is missing and the switch fails
    // before any bank is written.
    drive = &bench.AddDrive(bench.FittingDrive(sim::DriveClass::CdRw));
    bench.StartUp();
    bench.PressStart();
    EXPECT_EQ(bench.dialogs.messages, (std::vector<std::string>{"Enum\\SCSI\\ Error"}));
    EXPECT_EQ(bench.UpdateLog(), (std::vector<std::string>{"Err:Change Setting Error."}));
    EXPECT_EQ(drive->BankWriteCount(), 0);
    EXPECT_TRUE(bench.ControlsIdle());
}

TEST_F(AutoInsertFlow, FailedFlashStillSwitchesTheSettingBack) {
    StartUpWithSetting(0);
    // The fault makes a flash write fail; the setting is still switched back to 1 afterwards.
    drive->AddFault(FaultWithSense(Op::WriteFlash, 2, 4, 3, 0x0C, 0));
    bench.PressStart();
    EXPECT_EQ(bench.UpdateLog(), (std::vector<std::string>{"Flashing ..", "Status:0x4 ; Err:Flash command(M) has problems.",
                                                           "Err:Flash Fail!!"}));
    EXPECT_EQ(Setting(), 1);
}

TEST_F(AutoInsertFlow, SettingThatCannotBeRestoredEndsTheUpdateAfterTheFlash) {
    StartUpWithSetting(0);
    // Writes start failing only after setup has stored the values, so the switch to 0 is the first
    // write the fault can hit.
    bench.platform.RegistryStore().SetWriteFails(true);
    bench.PressStart();
    EXPECT_EQ(bench.UpdateLog(), (std::vector<std::string>{"Flashing ..", "Err:Change Setting Error."}));
    EXPECT_EQ(drive->CommitCount(), 1);  // flashed, but neither verified nor offered a restart
    // No box may offer the restart that follows a verified flash.
    for (const auto& box : bench.dialogs.boxes) EXPECT_NE(box.text, "Reboot this computer right now ?");
    EXPECT_TRUE(bench.ControlsIdle());
}

class AutoInsertOnNt : public AutoInsertFlow {
protected:
    AutoInsertOnNt() : AutoInsertFlow(true) {}
};

TEST_F(AutoInsertOnNt, TheRegistryIsNeverTouched) {
    StartUpWithSetting(1);
    // The open count is read after setup, so only opens made during Start are compared.
    const int opens = bench.platform.RegistryStore().OpenCount();
    bench.PressStart();
    EXPECT_EQ(bench.UpdateLog().back(), "Firmware Verify ok!!");
    EXPECT_EQ(bench.platform.RegistryStore().OpenCount(), opens);
    // On NT the setting keeps its starting value 1, because nothing switches it off or back.
    EXPECT_EQ(Setting(), 1);
}

}  // namespace
}  // namespace huzo::test

namespace huzo::test {
namespace {

// The restart for the setting: the shutdown block and the window are given back before the
// restart is asked for, and nothing reaches the drive after that.
TEST_F(AutoInsertFlow, ProtectionIsGivenBackBeforeTheRestartForTheSetting) {
    StartUpWithSetting(1);
    bench.dialogs.answers.push_back(ui::BoxAnswer::Ok);
    bench.PressStart();
    EXPECT_EQ(bench.platform.RestartRequests(), 1);
    const auto& events = bench.platform.ProtectionEvents();
    // Two protection events are expected; the second releases the shutdown block with no restart
    // asked for yet and no drive command sent after it.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, "release shutdown block");
    EXPECT_EQ(events[1].restartsBefore, 0);
    EXPECT_EQ(events[1].commands, drive->Trace().size());
    // The window was told the update was running, then that it stopped, before the restart.
    EXPECT_EQ(bench.window.updateRunningChanges, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace huzo::test
