// The text that describes simulated drives and their faults.
#include "sim/drive_spec.h"
#include "sim/fault_spec.h"

#include <gtest/gtest.h>

namespace huzo::sim {
namespace {

TEST(DriveSpecText, DriveSpecKeys) {
    DriveSpec spec;
    std::string error;
    // Keys are comma-separated key=value pairs, and a value such as the product "DVD RW X" may
    // hold spaces. The area value is bank:start:length with every part read as hex, so
    // "7:FF00:100" gives bank 7, start 0xFF00 and length 0x100.
    ASSERT_TRUE(ParseDriveSpec("vendor=ACME,product=DVD RW X,revision=2.0,code=WM,class=combo,"
                               "firmware=odd,area=7:FF00:100,area-state=differs-last,busy=12,tray=open,"
                               "events=no,restart=takes-flash",
                               spec, error))
        << error;
    EXPECT_EQ(spec.vendor, "ACME");
    EXPECT_EQ(spec.product, "DVD RW X");
    EXPECT_EQ(spec.revision, "2.0");
    EXPECT_EQ(spec.code, "WM");
    EXPECT_EQ(spec.driveClass, DriveClass::Combo);
    EXPECT_EQ(spec.firmware, FirmwareMarker::Odd);
    ASSERT_TRUE(spec.area.has_value());
    EXPECT_TRUE(spec.area->reported);
    EXPECT_EQ(spec.area->bank, 7);
    EXPECT_EQ(spec.area->start, 0xFF00);
    EXPECT_EQ(spec.area->length, 0x100);
    EXPECT_EQ(spec.areaState, AreaState::DiffersLast);
    EXPECT_EQ(spec.busy, 12);
    EXPECT_EQ(spec.trayOpen, true);
    EXPECT_EQ(spec.eventStatus, false);
    EXPECT_EQ(spec.restartTakesFlash, true);

    // The spec left over from the first parse is reused, so "default" passing this check shows
    // that the parser resets every optional field rather than merging into what is there.
    ASSERT_TRUE(ParseDriveSpec("default", spec, error));
    EXPECT_FALSE(spec.vendor || spec.product || spec.revision || spec.code || spec.driveClass ||
                 spec.firmware || spec.area || spec.areaState || spec.busy || spec.trayOpen ||
                 spec.eventStatus || spec.restartTakesFlash);
    // "yes" and "fixed" set the booleans to false-or-true values opposite to the first text, so
    // each key stores a value in its optional, not just its presence.
    ASSERT_TRUE(ParseDriveSpec("events=yes", spec, error));
    EXPECT_EQ(spec.eventStatus, true);
    ASSERT_TRUE(ParseDriveSpec("restart=fixed", spec, error));
    EXPECT_EQ(spec.restartTakesFlash, false);

    // "none" still fills the optional, with reported false, which keeps an explicitly absent area
    // apart from an unset one.
    ASSERT_TRUE(ParseDriveSpec("area=none", spec, error));
    ASSERT_TRUE(spec.area.has_value());
    EXPECT_FALSE(spec.area->reported);
}

TEST(DriveSpecText, AreaTakesWhateverADriveCanReport) {
    // Bank bytes the updater must refuse, and areas running past their bank: a drive can
    // report them, so a simulated one can too.
    struct Case {
        const char* text;
        // Expected values for the parsed area; bank FF shows the bank is read as hex too.
        int bank, start, length;
    } cases[] = {
        {"area=8:0:80", 8, 0, 0x80},
        {"area=FF:FFFF:FFFF", 0xFF, 0xFFFF, 0xFFFF},
        {"area=3:FFFF:2", 3, 0xFFFF, 2},
        {"area=0:0:0", 0, 0, 0},
    };
    // Each case parses into a fresh spec and error, so nothing from an earlier case can satisfy
    // the checks.
    for (const Case& c : cases) {
        DriveSpec spec;
        std::string error;
        ASSERT_TRUE(ParseDriveSpec(c.text, spec, error)) << c.text << ": " << error;
        ASSERT_TRUE(spec.area.has_value());
        EXPECT_EQ(spec.area->bank, c.bank) << c.text;
        EXPECT_EQ(spec.area->start, c.start) << c.text;
        EXPECT_EQ(spec.area->length, c.length) << c.text;
    }
}

TEST(DriveSpecText, BadDriveSpecs) {
    // Among these a nine-character vendor, a 17-character product and a five-character revision
    // fail, a code must be two characters, a bank of 0x100 overflows a byte, a start or length of
    // 0x10000 overflows 16 bits, an area needs exactly three parts, unknown keys and empty values
    // fail, and "default" cannot be combined with another key.
    for (const char* text : {"", "vendor", "vendor=NINECHARS", "product=SEVENTEEN_CHARS_X",
                             "revision=12345", "code=W", "code=WMX", "class=bluray", "firmware=new",
                             "area=3:100", "area=100:0:10", "area=3:10000:1", "area=3:0:10000",
                             "area=3:G:1", "area=3:1:2:3", "events=maybe", "events=",
                             "area-state=other", "busy=-1", "busy=x", "tray=ajar", "speed=4",
                             "restart=", "restart=takes", "restart=now",
                             "default,vendor=A"}) {
        DriveSpec spec;
        std::string error;
        // A failed parse must both return false and leave a message.
        EXPECT_FALSE(ParseDriveSpec(text, spec, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// Fault text is an optional "drive/" prefix, an operation name, an optional "#n" occurrence with
// "+" for that and every later one, then a colon and either "hang" or comma-separated status=,
// sense=key/asc/ascq and len= settings. Asc reads as hex ("24" gives 0x24) while len and the
// occurrence read as decimal ("len=100" gives 100).
TEST(DriveSpecText, FaultSpecs) {
    struct Case {
        const char* text;
        int drive;
        Operation op;
        int occurrence;
        bool andAfter, hang;
        int status;
        bool hasSense;
        // A length of -1 is what the parser leaves when no len key is given; drive and occurrence
        // default to 0.
        int key, asc, ascq, length;
    };
    const Case cases[] = {
        {"WriteFlash:hang", 0, Operation::WriteFlash, 0, false, true, 1, false, 0, 0, 0, -1},
        {"2/TestUnitReady#3+:status=2,sense=2/4/1", 2, Operation::TestUnitReady, 3, true, false,
         2, true, 2, 4, 1, -1},
        {"ReadFlash38#10:status=1,len=100", 0, Operation::ReadFlash38, 10, false, false, 1,
         false, 0, 0, 0, 100},
        {"Inquiry:len=36,status=0,sense=5/24/0", 0, Operation::Inquiry, 0, false, false, 0,
         true, 5, 0x24, 0, 36},
        {"ReadImage#1:status=8", 0, Operation::ReadImage, 1, false, false, 8, false, 0, 0, 0, -1},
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
        // A hang case sets no status, so the status is compared only for the others.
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

TEST(DriveSpecText, BadFaultSpecs) {
    // Operation names match case exactly, an occurrence must be a positive number, status must lie
    // in 0..255, sense needs a status and all three parts, asc "124" overflows a byte, and a key
    // may appear only once; "hang" cannot be combined with any other setting.
    for (const char* text : {"WriteFlash", "WriteFlash:", "writeflash:hang", "Unknown:hang",
                             "WriteFlash#0:hang", "WriteFlash#:hang", "WriteFlash#x:hang",
                             "x/WriteFlash:hang", "WriteFlash:status=256", "WriteFlash:status=-1",
                             "WriteFlash:sense=5/24/0", "WriteFlash:status=2,sense=5/24",
                             "WriteFlash:status=2,sense=5/124/0", "WriteFlash:status=2,len=x",
                             "WriteFlash:status=2,status=3", "WriteFlash:status=2,speed=1",
                             "WriteFlash:hang,status=2"}) {
        FaultSpec spec;
        std::string error;
        // Each bad text must fail and explain why.
        EXPECT_FALSE(ParseFaultSpec(text, spec, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
}  // namespace huzo::sim
