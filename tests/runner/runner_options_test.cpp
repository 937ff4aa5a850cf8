#include "app/runner/runner_options.h"

#include <gtest/gtest.h>

namespace huzo::runner {
namespace {

TEST(RunnerOptions, DriveSpecKeys) {
    DriveSpec spec;
    std::string error;
    ASSERT_TRUE(ParseDriveSpec("vendor=ACME,product=DVD RW X,revision=2.0,code=WM,class=combo,"
                               "firmware=odd,area=7:FF00:100,area-state=differs-last,busy=12,tray=open",
                               spec, error))
        << error;
    EXPECT_EQ(spec.vendor, "ACME");
    EXPECT_EQ(spec.product, "DVD RW X");
    EXPECT_EQ(spec.revision, "2.0");
    EXPECT_EQ(spec.code, "WM");
    EXPECT_EQ(spec.driveClass, sim::DriveClass::Combo);
    EXPECT_EQ(spec.firmware, sim::FirmwareMarker::Odd);
    ASSERT_TRUE(spec.area.has_value());
    EXPECT_TRUE(spec.area->reported);
    EXPECT_EQ(spec.area->bank, 7);
    EXPECT_EQ(spec.area->start, 0xFF00);
    EXPECT_EQ(spec.area->length, 0x100);
    EXPECT_EQ(spec.areaState, AreaState::DiffersLast);
    EXPECT_EQ(spec.busy, 12);
    EXPECT_EQ(spec.trayOpen, true);

    ASSERT_TRUE(ParseDriveSpec("default", spec, error));
    EXPECT_FALSE(spec.vendor || spec.product || spec.revision || spec.code || spec.driveClass ||
                 spec.firmware || spec.area || spec.areaState || spec.busy || spec.trayOpen);

    ASSERT_TRUE(ParseDriveSpec("area=none", spec, error));
    ASSERT_TRUE(spec.area.has_value());
    EXPECT_FALSE(spec.area->reported);
}

TEST(RunnerOptions, BadDriveSpecs) {
    for (const char* text : {"", "vendor", "vendor=NINECHARS", "product=SEVENTEEN_CHARS_X",
                             "revision=12345", "code=W", "code=WMX", "class=bluray", "firmware=new",
                             "area=3:100", "area=8:0:10", "area=3:FFFF:2", "area=3:G:1",
                             "area-state=other", "busy=-1", "busy=x", "tray=ajar", "speed=4",
                             "default,vendor=A"}) {
        DriveSpec spec;
        std::string error;
        EXPECT_FALSE(ParseDriveSpec(text, spec, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(RunnerOptions, FaultSpecs) {
    struct Case {
        const char* text;
        int drive;
        sim::Operation op;
        int occurrence;
        bool andAfter, hang;
        int status;
        bool hasSense;
        int key, asc, ascq, length;
    };
    const Case cases[] = {
        {"WriteFlash:hang", 0, sim::Operation::WriteFlash, 0, false, true, 1, false, 0, 0, 0, -1},
        {"2/TestUnitReady#3+:status=2,sense=2/4/1", 2, sim::Operation::TestUnitReady, 3, true, false,
         2, true, 2, 4, 1, -1},
        {"ReadFlash38#10:status=1,len=100", 0, sim::Operation::ReadFlash38, 10, false, false, 1,
         false, 0, 0, 0, 100},
        {"Inquiry:len=36,status=0,sense=5/24/0", 0, sim::Operation::Inquiry, 0, false, false, 0,
         true, 5, 0x24, 0, 36},
        {"ReadImage#1:status=8", 0, sim::Operation::ReadImage, 1, false, false, 8, false, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        FaultSpec spec;
        std::string error;
        ASSERT_TRUE(ParseFaultSpec(c.text, spec, error)) << c.text << ": " << error;
        EXPECT_EQ(spec.drive, c.drive) << c.text;
        EXPECT_EQ(spec.fault.op, c.op) << c.text;
        EXPECT_EQ(spec.fault.occurrence, c.occurrence) << c.text;
        EXPECT_EQ(spec.fault.andAfter, c.andAfter) << c.text;
        EXPECT_EQ(spec.fault.hang, c.hang) << c.text;
        if (!c.hang) {
            EXPECT_EQ(spec.fault.status, c.status) << c.text;
        }
        EXPECT_EQ(spec.fault.hasSense, c.hasSense) << c.text;
        if (c.hasSense) {
            EXPECT_EQ(spec.fault.senseKey, c.key) << c.text;
            EXPECT_EQ(spec.fault.asc, c.asc) << c.text;
            EXPECT_EQ(spec.fault.ascq, c.ascq) << c.text;
        }
        EXPECT_EQ(spec.fault.length, c.length) << c.text;
    }
}

TEST(RunnerOptions, BadFaultSpecs) {
    for (const char* text : {"WriteFlash", "WriteFlash:", "writeflash:hang", "Unknown:hang",
                             "WriteFlash#0:hang", "WriteFlash#:hang", "WriteFlash#x:hang",
                             "x/WriteFlash:hang", "WriteFlash:status=256", "WriteFlash:status=-1",
                             "WriteFlash:sense=5/24/0", "WriteFlash:status=2,sense=5/24",
                             "WriteFlash:status=2,sense=5/124/0", "WriteFlash:status=2,len=x",
                             "WriteFlash:status=2,status=3", "WriteFlash:status=2,speed=1",
                             "WriteFlash:hang,status=2"}) {
        FaultSpec spec;
        std::string error;
        EXPECT_FALSE(ParseFaultSpec(text, spec, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(RunnerOptions, CommandLine) {
    RunnerOptions options;
    std::string error;
    ASSERT_TRUE(ParseRunnerArguments({"--drive", "default", "--drive", "vendor=X", "--family", "9x",
                                      "--auto-insert", "nokey", "--fault", "1/StopUnit:hang",
                                      "--answer", "cancel", "--answer", "ok", "--select", "1",
                                      "--start", "--start", "--trace", "--real-time", "--package", "p"},
                                     options, error))
        << error;
    EXPECT_EQ(options.drives.size(), 2u);
    EXPECT_FALSE(options.ntFamily);
    EXPECT_EQ(options.autoInsert, AutoInsertSetup::NoKey);
    ASSERT_EQ(options.faults.size(), 1u);
    EXPECT_EQ(options.faults[0].drive, 1);
    EXPECT_EQ(options.answers, (std::deque<ui::BoxAnswer>{ui::BoxAnswer::Cancel, ui::BoxAnswer::Ok}));
    EXPECT_EQ(options.select, 1);
    EXPECT_EQ(options.starts, 2);
    EXPECT_TRUE(options.trace);
    EXPECT_TRUE(options.realTime);
    EXPECT_EQ(options.packageFile, "p");

    ASSERT_TRUE(ParseRunnerArguments({}, options, error));
    EXPECT_TRUE(options.ntFamily);
    EXPECT_EQ(options.autoInsert, AutoInsertSetup::Zero);
    EXPECT_EQ(options.starts, 0);
    EXPECT_FALSE(options.trace || options.realTime || options.select || options.packageFile);

    // A fault may name a drive given later on the line, but not one that is never given.
    EXPECT_TRUE(ParseRunnerArguments({"--fault", "1/StopUnit:hang", "--drive", "default", "--drive",
                                      "default"},
                                     options, error));
    EXPECT_FALSE(ParseRunnerArguments({"--fault", "1/StopUnit:hang", "--drive", "default"}, options, error));
    std::vector<std::string> many;
    for (int i = 0; i < 21; ++i) many.insert(many.end(), {"--drive", "default"});
    EXPECT_FALSE(ParseRunnerArguments(many, options, error));
}

}  // namespace
}  // namespace huzo::runner
