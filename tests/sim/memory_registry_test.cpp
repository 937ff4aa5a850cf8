// The in-memory registry behind the simulated platform.
#include "sim/memory_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace huzo::sim {
namespace {

using Read = RegistryAccess::BinaryRead;

// Fills the buffer with 'x' so bytes the registry leaves unwritten stay visible, then walks the
// NUL-terminated names until the empty name that closes the list; count is what SubKeyNames
// returns. The walk relies on the registry always writing that closing NUL inside the buffer.
std::vector<std::string> Names(MemoryRegistry& registry, std::size_t size, int& count) {
    std::vector<char> buffer(size, 'x');
    count = registry.SubKeyNames(buffer.data(), buffer.size());
    std::vector<std::string> names;
    for (const char* p = buffer.data(); *p != '\0'; p += std::strlen(p) + 1) names.emplace_back(p);
    return names;
}

TEST(MemoryRegistry, KeysOpenWithoutBeingCreated) {
    MemoryRegistry registry;
    registry.SetString("Enum\\SCSI\\HUZO_MQT\\PCI_1", "RevisionLevel", "1.00");
    EXPECT_TRUE(registry.KeyExists("Enum\\SCSI"));
    // Lookups ignore case and a trailing or leading backslash, and the key keeps its stored
    // spelling, as the path below shows.
    EXPECT_TRUE(registry.OpenKey("enum\\scsi\\"));
    EXPECT_EQ(registry.OpenKeyPath(), "Enum\\SCSI");
    // A failed OpenKey leaves no key open, even though one was open before it.
    EXPECT_FALSE(registry.OpenKey("Enum\\IDE"));
    EXPECT_FALSE(registry.IsKeyOpen());
    EXPECT_FALSE(registry.KeyExists("Enum\\IDE")) << "opening creates nothing";
    // With no key open, a subkey open has nothing to start from and fails.
    EXPECT_FALSE(registry.OpenSubKey("HUZO_MQT"));

    ASSERT_TRUE(registry.OpenKey("\\Enum\\SCSI"));
    EXPECT_FALSE(registry.OpenSubKey("Missing"));
    EXPECT_EQ(registry.OpenKeyPath(), "Enum\\SCSI") << "a failed subkey open keeps the key";
    ASSERT_TRUE(registry.OpenSubKey("huzo_mqt"));
    ASSERT_TRUE(registry.OpenSubKey("PCI_1"));
    char text[16];
    ASSERT_TRUE(registry.ReadString("revisionlevel", text, sizeof text));
    EXPECT_STREQ(text, "1.00");
    // Four bytes cannot hold "1.00" and its terminator, which need five.
    EXPECT_FALSE(registry.ReadString("RevisionLevel", text, 4)) << "does not fit";
    EXPECT_FALSE(registry.ReadString("Missing", text, sizeof text));
    registry.CloseKey();
    EXPECT_FALSE(registry.ReadString("RevisionLevel", text, sizeof text));
    // Only successful opens count: the two OpenKey calls and the two OpenSubKey calls that
    // succeeded give 4.
    EXPECT_EQ(registry.OpenCount(), 4);
}

// Only direct children are listed ("Mid" but not "Deeper"), and creating a key that differs only
// in case adds nothing.
TEST(MemoryRegistry, SubKeysListInCreationOrder) {
    MemoryRegistry registry;
    registry.CreateKey("Enum\\SCSI\\Zeta");
    registry.CreateKey("Enum\\SCSI\\Alpha");
    registry.CreateKey("Enum\\SCSI\\Mid\\Deeper");
    registry.CreateKey("Enum\\SCSI\\ALPHA");  // the same key
    ASSERT_TRUE(registry.OpenKey("Enum\\SCSI"));
    int count = 0;
    EXPECT_EQ(Names(registry, 64, count), (std::vector<std::string>{"Zeta", "Alpha", "Mid"}));
    EXPECT_EQ(count, 3);
    // Whole names only, and room for the closing empty name.
    EXPECT_EQ(Names(registry, 12, count), (std::vector<std::string>{"Zeta", "Alpha"}));
    // With 12 bytes, "Zeta" takes 5 and "Alpha" 6, leaving 1 for the closing NUL, so "Mid" (4
    // bytes) is left out and the count covers only the written names.
    EXPECT_EQ(count, 2);
    // One byte holds only the closing empty name.
    EXPECT_EQ(Names(registry, 1, count), (std::vector<std::string>{}));
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(registry.OpenKey("Enum\\SCSI\\Zeta"));
    // A key with no subkeys yields an empty list.
    EXPECT_EQ(Names(registry, 64, count), (std::vector<std::string>{}));
}

// A one-byte read succeeds only for a binary value of exactly one byte; another type or size is
// WrongShape, a zero-length binary value is Empty, and names match without regard to case.
TEST(MemoryRegistry, BinaryValuesReadOnlyInTheirShape) {
    MemoryRegistry registry;
    registry.SetBinary("K", "AutoInsertNotification", {0x01});
    registry.SetBinary("K", "Long", {0x01, 0x00});
    registry.SetValue("K", "Dword", RegistryValue{RegDword, {0x01, 0, 0, 0}});
    registry.SetValue("K", "OneByteString", RegistryValue{RegString, {0x01}});
    registry.SetBinary("K", "ZeroLength", {});
    registry.SetValue("K", "EmptyString", RegistryValue{RegString, {}});
    ASSERT_TRUE(registry.OpenKey("K"));
    struct Case {
        const char* name;
        Read result;
    } cases[] = {
        {"AutoInsertNotification", Read::Ok},
        {"autoinsertnotification", Read::Ok},
        {"Long", Read::WrongShape},
        {"Dword", Read::WrongShape},
        {"OneByteString", Read::WrongShape},
        {"EmptyString", Read::WrongShape},
        {"ZeroLength", Read::Empty},
        {"Missing", Read::Missing},
    };
    for (const Case& c : cases) {
        std::uint8_t value = 0xEE;
        EXPECT_EQ(registry.ReadBinary(c.name, &value, 1), c.result) << c.name;
        // The destination byte is written only when the read returns Ok.
        EXPECT_EQ(value, c.result == Read::Ok ? 0x01 : 0xEE) << c.name;
    }
    char text[8];
    // A binary value cannot be read as a string.
    EXPECT_FALSE(registry.ReadString("AutoInsertNotification", text, sizeof text)) << "not a string";
    // A string value stored without any bytes reads as the empty text.
    registry.SetValue("K", "Empty", RegistryValue{RegString, {}});
    std::memset(text, 'x', sizeof text);
    EXPECT_TRUE(registry.ReadString("Empty", text, sizeof text));
    EXPECT_STREQ(text, "");
}

// Writes need an open key and go to it; a name differing only in case replaces the existing value,
// a new name adds one, and WriteCount counts only successful writes.
TEST(MemoryRegistry, WritesGoToTheOpenKeyAndAreCounted) {
    MemoryRegistry registry;
    registry.SetBinary("Enum\\SCSI\\D", "AutoInsertNotification", {0x01});
    const std::uint8_t off = 0x00;
    EXPECT_FALSE(registry.WriteBinary("AutoInsertNotification", &off, 1)) << "no key open";
    ASSERT_TRUE(registry.OpenKey("Enum\\SCSI\\D"));
    EXPECT_TRUE(registry.WriteBinary("AUTOINSERTNOTIFICATION", &off, 1));
    EXPECT_TRUE(registry.WriteBinary("New", &off, 1));
    // The write with no key open did not count, so two writes give 2.
    EXPECT_EQ(registry.WriteCount(), 2);
    RegistryValue value;
    ASSERT_TRUE(registry.GetValue("enum\\scsi\\d", "AutoInsertNotification", value));
    EXPECT_EQ(value.type, RegBinary);
    EXPECT_EQ(value.data, std::vector<std::uint8_t>{0x00});
    ASSERT_TRUE(registry.GetValue("Enum\\SCSI\\D", "New", value));

    // With writes set to fail, the write returns false, is not counted, and the stored value keeps
    // its old byte.
    registry.SetWriteFails(true);
    const std::uint8_t on = 0x01;
    EXPECT_FALSE(registry.WriteBinary("AutoInsertNotification", &on, 1));
    EXPECT_EQ(registry.WriteCount(), 2);
    ASSERT_TRUE(registry.GetValue("Enum\\SCSI\\D", "AutoInsertNotification", value));
    EXPECT_EQ(value.data, std::vector<std::uint8_t>{0x00});

    EXPECT_TRUE(registry.DeleteValue("Enum\\SCSI\\D", "New"));
    EXPECT_FALSE(registry.GetValue("Enum\\SCSI\\D", "New", value));
    // The value is already gone, so a second delete fails.
    EXPECT_FALSE(registry.DeleteValue("Enum\\SCSI\\D", "New"));
}

}  // namespace
}  // namespace huzo::sim
