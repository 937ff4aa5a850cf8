/*
 * Tests TForm1::SwitchAutoInsert(from, wanted) against a simulated registry held by a SwitchBench.
 * Each call should look under the key built from the selected drive's vendor, product and
 * revision, pass over instances whose RevisionLevel differs, and let the first instance whose
 * AutoInsertNotification byte decides the matter set the result. That result is SwitchChanged when
 * the byte is rewritten to wanted, SwitchAlreadySet when it already holds wanted, and SwitchFailed
 * otherwise. Each case also checks the dialogs shown, the number of writes, that the key is closed
 * again and that a neighbouring device key is left alone.
 */
#include "switch_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace huzo {
namespace {

using test::DriveNamed;
using test::SwitchBench;

// The key the drive HUZO / MQT-0140A / 1.00 is found under: vendor and product spaces
// are underscores, and the revision's first character ends the name.
const std::string DeviceKey = "Enum\\SCSI\\HUZO____MQT-0140A_______1";

// The drive whose texts give DeviceKey; most tests list it as the only drive.
sim::DriveConfig StandardDrive() { return DriveNamed("HUZO", "MQT-0140A", "1.00"); }

// One instance key below the device key.
struct Instance {
    // Subkey name, joined to DeviceKey with a backslash to form the instance's path.
    std::string name;
    std::optional<std::string> revisionLevel;   // nullopt: no RevisionLevel value
    std::optional<sim::RegistryValue> value;     // nullopt: no AutoInsertNotification
};

// A one-byte RegBinary value, the only shape the tests expect to be switched; for example, Byte(1)
// is type RegBinary with data {1}.
sim::RegistryValue Byte(std::uint8_t b) { return {sim::RegBinary, {b}}; }

// One table row: the registry that Populate builds, and what SwitchAutoInsert(from, wanted) must
// return and leave behind.
struct SwitchCase {
    const char* what;
    // False makes Populate stop after the neighbour key, so DeviceKey does not exist at all.
    bool deviceKey;
    std::vector<Instance> instances;
    // Cases before the flash pass 1, 0 and cases after the flash pass 0, 1.
    std::uint8_t from, wanted;
    int result;
    bool dialog;                                    // "Enum\SCSI\ Error" shown
    int writes;                                     // values written
    // What each instance's AutoInsertNotification holds afterwards (nullopt: none).
    std::vector<std::optional<std::vector<std::uint8_t>>> after;
};

// Holds gives the expected data of a one-byte value, and Nothing expects the value to be absent.
std::optional<std::vector<std::uint8_t>> Holds(std::uint8_t b) { return std::vector<std::uint8_t>{b}; }
const std::optional<std::vector<std::uint8_t>> Nothing = std::nullopt;

// Writes the neighbour first in every case, so each case can check it still holds {1}; a nullopt
// field in an Instance leaves that value out.
void Populate(sim::MemoryRegistry& registry, const SwitchCase& c) {
    // A neighbour key that must never be touched.
    registry.SetBinary("Enum\\SCSI\\OTHER___DRIVE___________1\\0000", "AutoInsertNotification", {1});
    // Returning before CreateKey produces the "device key missing" case, the only table case that
    // shows the error dialog.
    if (!c.deviceKey) return;
    // The key is created even with no instances, which gives "an empty device key": a failure with
    // no dialog.
    registry.CreateKey(DeviceKey);
    for (const Instance& instance : c.instances) {
        const std::string path = DeviceKey + "\\" + instance.name;
        registry.CreateKey(path);
        if (instance.revisionLevel) registry.SetString(path, "RevisionLevel", *instance.revisionLevel);
        if (instance.value) registry.SetValue(path, "AutoInsertNotification", *instance.value);
    }
}

// Worked example for "the holder is not cleared between instances": 0000 holds 7, which is neither
// from (1) nor wanted (0), so the turn passes on. 0001 has no value, and the holder still has 7
// instead of its initial 0, so nothing decides and the result is SwitchFailed with no write.
// Compare "no value before the flash", where the untouched holder's 0 equals wanted and yields
// SwitchAlreadySet.
TEST(SwitchAutoInsert, DecidesByTheFirstMatchingInstance) {
    const SwitchCase cases[] = {
        {"device key missing", false, {}, 1, 0, SwitchFailed, true, 0, {}},
        {"no instance with the drive's revision", true,
         {{"0000", "1.01", Byte(1)}, {"0001", std::nullopt, Byte(1)}}, 1, 0, SwitchFailed, false, 0,
         {Holds(1), Holds(1)}},
        {"before the flash: 0 is already off", true, {{"0000", "1.00", Byte(0)}}, 1, 0,
         SwitchAlreadySet, false, 0, {Holds(0)}},
        {"before the flash: 1 is switched to 0", true, {{"0000", "1.00", Byte(1)}}, 1, 0,
         SwitchChanged, false, 1, {Holds(0)}},
        {"before the flash: 2 decides nothing", true, {{"0000", "1.00", Byte(2)}}, 1, 0,
         SwitchFailed, false, 0, {Holds(2)}},
        {"after the flash: 0 is switched back to 1", true, {{"0000", "1.00", Byte(0)}}, 0, 1,
         SwitchChanged, false, 1, {Holds(1)}},
        {"after the flash: 1 is already on", true, {{"0000", "1.00", Byte(1)}}, 0, 1,
         SwitchAlreadySet, false, 0, {Holds(1)}},
        {"no value before the flash: the holder's 0 counts as off", true,
         {{"0000", "1.00", std::nullopt}}, 1, 0, SwitchAlreadySet, false, 0, {Nothing}},
        {"no value after the flash: created as 1", true, {{"0000", "1.00", std::nullopt}}, 0, 1,
         SwitchChanged, false, 1, {Holds(1)}},
        {"an instance of another revision is passed over", true,
         {{"0000", "2.00", Byte(0)}, {"0001", "1.00", Byte(1)}}, 1, 0, SwitchChanged, false, 1,
         {Holds(0), Holds(0)}},
        {"two matching instances: the first holding from decides", true,
         {{"0000", "1.00", Byte(1)}, {"0001", "1.00", Byte(0)}}, 1, 0, SwitchChanged, false, 1,
         {Holds(0), Holds(0)}},
        {"two matching instances: the first holding wanted decides", true,
         {{"0000", "1.00", Byte(0)}, {"0001", "1.00", Byte(1)}}, 1, 0, SwitchAlreadySet, false, 0,
         {Holds(0), Holds(1)}},
        {"a value that is neither passes the turn", true,
         {{"0000", "1.00", Byte(7)}, {"0001", "1.00", Byte(1)}}, 1, 0, SwitchChanged, false, 1,
         {Holds(7), Holds(0)}},
        {"a zero-length value before the flash: the holder's 0 counts as off", true,
         {{"0000", "1.00", sim::RegistryValue{sim::RegBinary, {}}}}, 1, 0, SwitchAlreadySet, false, 0,
         {std::vector<std::uint8_t>{}}},
        {"a zero-length value after the flash: written as 1", true,
         {{"0000", "1.00", sim::RegistryValue{sim::RegBinary, {}}}}, 0, 1, SwitchChanged, false, 1,
         {Holds(1)}},
        {"the holder is not cleared between instances", true,
         {{"0000", "1.00", Byte(7)}, {"0001", "1.00", std::nullopt}}, 1, 0, SwitchFailed, false, 0,
         {Holds(7), Nothing}},
        {"revision compared case-sensitively", true, {{"0000", "1.0a", Byte(1)}}, 1, 0,
         SwitchFailed, false, 0, {Holds(1)}},
        {"revision compared as whole texts", true,
         {{"0000", "1.00 ", Byte(1)}, {"0001", "1.0", Byte(1)}, {"0002", "", Byte(1)}}, 1, 0,
         SwitchFailed, false, 0, {Holds(1), Holds(1), Holds(1)}},
        {"a value of another type is not switched", true,
         {{"0000", "1.00", sim::RegistryValue{sim::RegDword, {1, 0, 0, 0}}}}, 1, 0, SwitchFailed,
         false, 0, {std::vector<std::uint8_t>{1, 0, 0, 0}}},
        {"a binary value longer than one byte is not switched", true,
         {{"0000", "1.00", sim::RegistryValue{sim::RegBinary, {1, 1}}}}, 1, 0, SwitchFailed, false, 0,
         {std::vector<std::uint8_t>{1, 1}}},
        {"an empty device key", true, {}, 1, 0, SwitchFailed, false, 0, {}},
    };
    // Each case builds a fresh bench, so dialogs and WriteCount start empty.
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchBench bench({StandardDrive()});
        Populate(bench.registry(), c);
        EXPECT_EQ(bench.form->SwitchAutoInsert(c.from, c.wanted), c.result);
        // Only a missing device key shows the message; finding no instance with the drive's
        // revision fails silently.
        if (c.dialog) {
            EXPECT_EQ(bench.dialogs.messages, std::vector<std::string>{"Enum\\SCSI\\ Error"});
        } else {
            EXPECT_TRUE(bench.dialogs.messages.empty());
        }
        // No case asks a question box.
        EXPECT_TRUE(bench.dialogs.boxes.empty());
        // A changed case writes once even when two instances match; in "first holding from
        // decides", 0001 already held 0 and is left alone.
        EXPECT_EQ(bench.registry().WriteCount(), c.writes);
        EXPECT_FALSE(bench.registry().IsKeyOpen()) << "every way out closes the key";
        // Guards the table: every instance needs an expected "after" entry.
        ASSERT_EQ(c.after.size(), c.instances.size());
        for (std::size_t i = 0; i < c.instances.size(); ++i) {
            sim::RegistryValue value;
            const bool present = bench.registry().GetValue(DeviceKey + "\\" + c.instances[i].name,
                                                           "AutoInsertNotification", value);
            // Presence must match, which also proves that a case without a value does not create
            // one unless it is expected.
            ASSERT_EQ(present, c.after[i].has_value()) << "instance " << i;
            if (present) {
                EXPECT_EQ(value.data, *c.after[i]) << "instance " << i;
            }
        }
        sim::RegistryValue neighbour;
        ASSERT_TRUE(bench.registry().GetValue("Enum\\SCSI\\OTHER___DRIVE___________1\\0000",
                                              "AutoInsertNotification", neighbour));
        EXPECT_EQ(neighbour.data, std::vector<std::uint8_t>{1});
    }
}

// With writes failing, switching 1 to 0 returns SwitchFailed, the stored byte stays 1 and the key
// is still closed.
TEST(SwitchAutoInsert, WriteThatFailsIsAFailure) {
    SwitchBench bench({StandardDrive()});
    bench.registry().SetString(DeviceKey + "\\0000", "RevisionLevel", "1.00");
    bench.registry().SetBinary(DeviceKey + "\\0000", "AutoInsertNotification", {1});
    bench.registry().SetWriteFails(true);
    EXPECT_EQ(bench.form->SwitchAutoInsert(1, 0), SwitchFailed);
    sim::RegistryValue value;
    ASSERT_TRUE(bench.registry().GetValue(DeviceKey + "\\0000", "AutoInsertNotification", value));
    EXPECT_EQ(value.data, std::vector<std::uint8_t>{1});
    EXPECT_FALSE(bench.registry().IsKeyOpen());
}

TEST(SwitchAutoInsert, MissingValueAfterAFailedCreateIsAFailure) {
    // After the flash the value is created; when the write does not stick, the read-back
    // finds nothing, and the holder's own 1 must not pass for a value in the registry.
    SwitchBench bench({StandardDrive()});
    bench.registry().SetString(DeviceKey + "\\0000", "RevisionLevel", "1.00");
    bench.registry().SetWriteFails(true);
    EXPECT_EQ(bench.form->SwitchAutoInsert(0, 1), SwitchFailed);
    sim::RegistryValue value;
    EXPECT_FALSE(bench.registry().GetValue(DeviceKey + "\\0000", "AutoInsertNotification", value));
}

// The second argument lists the drives that appear in the list; here only drive 1 does.
TEST(SwitchAutoInsert, UsesTheSelectedDrivesOwnTexts) {
    // The first optical drive is of another model and not listed; the second is selected.
    SwitchBench bench({DriveNamed("OTHER", "DRIVE", "9.99"), DriveNamed("HUZO", "CD RW 52", "2.0B")},
                      {1});
    // "HUZO" padded to 8, "CD RW 52" with its space turned into an underscore and padded to 16,
    // then '2' from revision "2.0B".
    const std::string key = "Enum\\SCSI\\HUZO____CD_RW_52________2";
    bench.registry().SetString(key + "\\0000", "RevisionLevel", "2.0B");
    bench.registry().SetBinary(key + "\\0000", "AutoInsertNotification", {1});
    // This instance matches its own drive's revision 9.99, so only the selection keeps it
    // unchanged.
    bench.registry().SetString("Enum\\SCSI\\OTHER___DRIVE___________9\\0000", "RevisionLevel", "9.99");
    bench.registry().SetBinary("Enum\\SCSI\\OTHER___DRIVE___________9\\0000", "AutoInsertNotification", {1});

    EXPECT_EQ(bench.form->SwitchAutoInsert(1, 0), SwitchChanged);
    sim::RegistryValue value;
    ASSERT_TRUE(bench.registry().GetValue(key + "\\0000", "AutoInsertNotification", value));
    EXPECT_EQ(value.data, std::vector<std::uint8_t>{0});
    ASSERT_TRUE(bench.registry().GetValue("Enum\\SCSI\\OTHER___DRIVE___________9\\0000",
                                          "AutoInsertNotification", value));
    EXPECT_EQ(value.data, std::vector<std::uint8_t>{1});
}

// Both revisions start with '1', so both drives share DeviceKey; only RevisionLevel tells instance
// 0000 from 0001.
TEST(SwitchAutoInsert, FollowsTheListSelection) {
    // Both drives listed; picking the second item switches the second drive's key.
    SwitchBench bench({DriveNamed("HUZO", "MQT-0140A", "1.00"), DriveNamed("HUZO", "MQT-0140A", "1.01")},
                      {0, 1});
    bench.registry().SetString(DeviceKey + "\\0000", "RevisionLevel", "1.00");
    bench.registry().SetBinary(DeviceKey + "\\0000", "AutoInsertNotification", {1});
    bench.registry().SetString(DeviceKey + "\\0001", "RevisionLevel", "1.01");
    bench.registry().SetBinary(DeviceKey + "\\0001", "AutoInsertNotification", {1});
    // Index 1 picks the drive with revision 1.01, so instance 0001 decides.
    bench.window.SetDeviceListIndex(1);
    EXPECT_EQ(bench.form->SwitchAutoInsert(1, 0), SwitchChanged);
    sim::RegistryValue value;
    ASSERT_TRUE(bench.registry().GetValue(DeviceKey + "\\0000", "AutoInsertNotification", value));
    EXPECT_EQ(value.data, std::vector<std::uint8_t>{1});
    ASSERT_TRUE(bench.registry().GetValue(DeviceKey + "\\0001", "AutoInsertNotification", value));
    EXPECT_EQ(value.data, std::vector<std::uint8_t>{0});
}

TEST(SwitchAutoInsert, DriveTextWithABackslashStaysBelowItsOwnKey) {
    // A vendor field "HUZO\..\" must not name a key path of several levels: the name holds
    // underscores in place of the backslashes.
    SwitchBench bench({DriveNamed("HUZO\\..\\", "X", "1.00")});
    // "HUZO\..\" is 8 characters and becomes "HUZO_.._"; "X" is padded with 15 underscores to 16;
    // '1' ends the name. The raw path keeps the backslashes, which would make a path several
    // levels deep.
    const std::string own = "Enum\\SCSI\\HUZO_.._X" + std::string(15, '_') + "1";
    const std::string raw = "Enum\\SCSI\\HUZO\\..\\X" + std::string(15, '_') + "1";
    bench.registry().SetString(own + "\\0000", "RevisionLevel", "1.00");
    bench.registry().SetBinary(own + "\\0000", "AutoInsertNotification", {0});
    bench.registry().SetString(raw + "\\0000", "RevisionLevel", "1.00");
    bench.registry().SetBinary(raw + "\\0000", "AutoInsertNotification", {1});
    // SwitchAlreadySet with no write proves the own key, which holds 0, was read instead of the
    // raw one, which holds 1.
    EXPECT_EQ(bench.form->SwitchAutoInsert(1, 0), SwitchAlreadySet);
    EXPECT_TRUE(bench.dialogs.messages.empty());
    EXPECT_EQ(bench.registry().WriteCount(), 0);
}

// An unavailable registry behaves like a missing device key: SwitchFailed and the same error
// message.
TEST(SwitchAutoInsert, WithoutRegistryTheKeyIsMissing) {
    SwitchBench bench({StandardDrive()});
    bench.platform.SetRegistryAvailable(false);
    EXPECT_EQ(bench.form->SwitchAutoInsert(1, 0), SwitchFailed);
    EXPECT_EQ(bench.dialogs.messages, std::vector<std::string>{"Enum\\SCSI\\ Error"});
}

// An empty list means no drive is selected; an unchanged OpenCount shows the registry was never
// opened.
TEST(SwitchAutoInsert, WithoutASelectedDriveNothingIsTouched) {
    SwitchBench bench({StandardDrive()}, {});
    bench.registry().SetString(DeviceKey + "\\0000", "RevisionLevel", "1.00");
    bench.registry().SetBinary(DeviceKey + "\\0000", "AutoInsertNotification", {1});
    const int opensBefore = bench.registry().OpenCount();
    EXPECT_EQ(bench.form->SwitchAutoInsert(1, 0), SwitchFailed);
    EXPECT_TRUE(bench.dialogs.messages.empty());
    EXPECT_EQ(bench.registry().OpenCount(), opensBefore);
}

TEST(SwitchAutoInsert, SettingCycleOfOneDrive) {
    // Off before the first flash (changed), found off at the next Start, back on after.
    SwitchBench bench({StandardDrive()});
    bench.registry().SetString(DeviceKey + "\\0000", "RevisionLevel", "1.00");
    bench.registry().SetBinary(DeviceKey + "\\0000", "AutoInsertNotification", {1});
    EXPECT_EQ(bench.form->SwitchAutoInsert(1, 0), SwitchChanged);
    EXPECT_EQ(bench.form->SwitchAutoInsert(1, 0), SwitchAlreadySet);
    EXPECT_EQ(bench.form->SwitchAutoInsert(0, 1), SwitchChanged);
    EXPECT_EQ(bench.form->SwitchAutoInsert(0, 1), SwitchAlreadySet);
    // Only the two SwitchChanged calls write.
    EXPECT_EQ(bench.registry().WriteCount(), 2);
}

}  // namespace
}  // namespace huzo
