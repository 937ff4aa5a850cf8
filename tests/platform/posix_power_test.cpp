// The Linux power services through the platform seam: PosixPlatform with the D-Bus
// services asking systemd-logind and UPower doubles on a private bus.
#include "platform/dbus/system_bus_power.h"
#include "platform/posix/posix_platform.h"
#include "private_bus.h"

#include "update_bench.h"
#include "update/update_protection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace huzo::test {
namespace {

// Each test gets its own private D-Bus daemon, and the test is skipped rather than failed when the
// daemon cannot start.
class PosixPower : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus_.Address().empty()) GTEST_SKIP() << "dbus-daemon could not be started";
    }
    PrivateBus bus_;
};

TEST_F(PosixPower, InhibitorLockIsHeldUntilReleased) {
    FakeLogind logind;
    // Puts the logind double on the bus with no UPower double.
    BusServices services(bus_.Address(), &logind, nullptr);
    ASSERT_TRUE(services.Ready());
    QtSystemBusPower power(bus_.Address());
    PosixPlatform platform;
    // The platform reaches logind through the bus power service it is given here.
    platform.SetSystemBusPower(&power);

    ASSERT_TRUE(platform.BlockShutdown("Updating the firmware of HUZO MQT-0140A"));
    const std::vector<InhibitCall> calls = logind.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // One Inhibit call in "block" mode covers shutdown, sleep, idle and the power, suspend,
    // hibernate and lid keys, with the reason passed through unchanged.
    EXPECT_EQ(calls[0].what,
              "shutdown:sleep:idle:handle-power-key:handle-suspend-key:handle-hibernate-key:handle-lid-switch");
    EXPECT_EQ(calls[0].who, "HUZOFlash");
    EXPECT_EQ(calls[0].why, "Updating the firmware of HUZO MQT-0140A");
    EXPECT_EQ(calls[0].mode, "block");
    EXPECT_TRUE(logind.LastLockHeld());

    // Giving the lock back means closing the descriptor that Inhibit returned; the double reports
    // whether that happened.
    platform.ReleaseShutdownBlock();
    EXPECT_TRUE(logind.LastLockGivenBack());
    platform.ReleaseShutdownBlock();  // nothing held: nothing happens

    // The platform's end gives a lock back too.
    {
        PosixPlatform other;
        other.SetSystemBusPower(&power);
        ASSERT_TRUE(other.BlockShutdown("second"));
        EXPECT_TRUE(logind.LastLockHeld());
    }
    EXPECT_TRUE(logind.LastLockGivenBack());
}

// Without a session manager the update goes on, with one line on standard error.
TEST_F(PosixPower, WithoutLogindTheUpdateGoesOnWithOneLine) {
    struct Case {
        const char* name;
        bool logindPresent;
        bool refuses;
        bool busReachable;
        const char* said;
    };
    // Each case fails in its own way and must still print exactly one line containing "not kept
    // from shutting down" and its own cause.
    const Case cases[] = {
        {"no logind on the bus", false, false, true, "systemd-logind: "},
        {"logind refuses", true, true, true, "Permission denied"},
        {"no bus", false, false, false, "no system bus"},
    };
    for (const Case& c : cases) {
        FakeLogind logind;
        logind.refuse = c.refuses;
        BusServices services(bus_.Address(), c.logindPresent ? &logind : nullptr, nullptr);
        ASSERT_TRUE(services.Ready());
        QtSystemBusPower power(c.busReachable ? bus_.Address() : "unix:path=/nonexistent/huzo-no-bus");
        PosixPlatform platform;
        platform.SetSystemBusPower(&power);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(platform.BlockShutdown("reason")) << c.name;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": " << said;
        EXPECT_NE(said.find("not kept from shutting down"), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
        // Releasing after a refused block has nothing to give back and must do no harm.
        platform.ReleaseShutdownBlock();
    }
    // No bus services installed at all.
    PosixPlatform bare;
    ::testing::internal::CaptureStderr();
    // A platform that was never given bus services refuses the block, says so, and reports the
    // battery as unknown.
    EXPECT_FALSE(bare.BlockShutdown("reason"));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("not kept from shutting down"), std::string::npos);
    EXPECT_FALSE(bare.Battery().known);
}

TEST_F(PosixPower, BatteryFromUpower) {
    struct Case {
        const char* name;
        bool upowerPresent;
        bool onBattery;
        bool present;
        double percentage;
        BatteryStatus expected;
    };
    // A result is only known when UPower answers, a battery is present and the percentage is
    // within range. 24.9 becomes 24 because the fraction is cut off, not rounded. No UPower, no
    // battery and 140 percent all give the default, unknown status.
    const Case cases[] = {
        {"no UPower", false, false, true, 50, BatteryStatus{}},
        {"on mains", true, false, true, 10, BatteryStatus{true, false, 10}},
        {"on battery", true, true, true, 80, BatteryStatus{true, true, 80}},
        {"just under a quarter", true, true, true, 24.9, BatteryStatus{true, true, 24}},
        {"desktop without battery", true, false, false, 0, BatteryStatus{}},
        {"nonsense percentage", true, true, true, 140, BatteryStatus{}},
    };
    for (const Case& c : cases) {
        FakeUpower upower;
        upower.onBattery = c.onBattery;
        upower.present = c.present;
        upower.percentage = c.percentage;
        BusServices services(bus_.Address(), nullptr, c.upowerPresent ? &upower : nullptr);
        ASSERT_TRUE(services.Ready());
        QtSystemBusPower power(bus_.Address());
        PosixPlatform platform;
        platform.SetSystemBusPower(&power);
        const BatteryStatus got = platform.Battery();
        EXPECT_EQ(got.known, c.expected.known) << c.name;
        EXPECT_EQ(got.onBattery, c.expected.onBattery) << c.name;
        EXPECT_EQ(got.percent, c.expected.percent) << c.name;
    }
}

// A whole update on the simulated platform whose power services are the Linux ones,
// asking the logind and UPower doubles.
TEST_F(PosixPower, WholeUpdateHoldsTheLockFromBeforeTheFirstWriteToTheEnd) {
    struct Case {
        const char* name;
        bool nt;
        std::vector<sim::Fault> faults;
        double percentage;
        bool refused;
    };
    const Case cases[] = {
        {"verified", true, {}, 80, false},
        {"verified on ASPI", false, {}, 80, false},
        {"failed gate", true, {FaultWithSense(sim::Operation::Inquiry, 6, 2, 5, 0x24, 0)}, 80, false},
        {"low battery", true, {}, 10, true},
    };
    for (const Case& c : cases) {
        FakeLogind logind;
        FakeUpower upower;
        upower.onBattery = true;
        upower.percentage = c.percentage;
        BusServices services(bus_.Address(), &logind, &upower);
        ASSERT_TRUE(services.Ready());
        QtSystemBusPower power(bus_.Address());
        PosixPlatform posix;
        posix.SetSystemBusPower(&power);

        UpdateBench bench(c.nt);
        // The simulated platform takes its shutdown block and battery from the Linux platform, so
        // the update really talks to the doubles on the bus.
        bench.platform.SetPowerFrom(&posix);
        sim::SimulatedDrive& drive = bench.AddDrive(bench.FittingDrive());
        for (const sim::Fault& fault : c.faults) drive.AddFault(fault);
        bench.StartUp();
        // When logind receives the Inhibit call, the double reads the drive's trace length and
        // stores it as commandsThen, which records how many drive commands came before the lock.
        logind.commandsNow = [&] { return drive.Trace().size(); };
        bench.PressStart();

        const std::vector<InhibitCall> calls = logind.Calls();
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].commandsThen, 0u) << c.name << ": taken before Start's first command";
        EXPECT_NE(calls[0].why.find("MQT-0140A"), std::string::npos) << calls[0].why;
        const auto& events = bench.platform.ProtectionEvents();
        // Two protection events, with the release second. Its command count must equal the whole
        // trace, so no drive command comes after the lock is given back.
        ASSERT_EQ(events.size(), 2u) << c.name;
        EXPECT_EQ(events[1].kind, "release shutdown block");
        EXPECT_EQ(events[1].commands, drive.Trace().size()) << c.name << ": given back after the last command";
        EXPECT_TRUE(logind.LastLockGivenBack()) << c.name;
        // On battery at 10 percent, the lock is still taken and given back, but no command reaches
        // the drive and the user is asked to connect the charger.
        if (c.refused) {
            EXPECT_TRUE(drive.Trace().empty()) << c.name;
            EXPECT_NE(bench.dialogs.boxes.back().text.find("Connect the charger"), std::string::npos);
        } else {
            EXPECT_FALSE(drive.Trace().empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace huzo::test
