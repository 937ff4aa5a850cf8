// Win32Registry against the real registry (Wine's, in the test prefix), on keys of the
// test's own below HKLM\Enum\SCSI, removed again afterwards.
#include "platform/win32/win32_registry.h"

#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace huzo {
namespace {

using BinaryRead = RegistryAccess::BinaryRead;

// Each test gets a fresh fixture, so a new `registry` and its own key tree under HKLM\Enum\SCSI,
// named after the process so concurrent test processes do not share keys.
class Win32RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // `TearDown` removes Enum and Enum\SCSI only when they were absent here, so keys found in
        // the prefix are left alone.
        enumExisted_ = KeyExists("Enum");
        scsiExisted_ = KeyExists("Enum\\SCSI");
        root_ = "Enum\\SCSI\\HUZOTEST_" + std::to_string(::GetCurrentProcessId());
        // Instance 0000: what the switch looks for; 0001: the value as a number; 0002: two
        // bytes; 0003: no value at all.
        Create("0000");
        SetString("0000", "RevisionLevel", "1.00");
        SetValue("0000", "AutoInsertNotification", REG_BINARY, {1});
        Create("0001");
        SetString("0001", "RevisionLevel", "1.00");
        SetValue("0001", "AutoInsertNotification", REG_DWORD, {1, 0, 0, 0});
        Create("0002");
        SetValue("0002", "AutoInsertNotification", REG_BINARY, {1, 0});
        Create("0003");
    }

    // `RegDeleteKeyA` fails on a key that still has subkeys. So SCSI is tried before Enum, and a
    // parent that other keys still occupy stays.
    void TearDown() override {
        ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, root_.c_str());
        ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, root_.c_str());
        if (!scsiExisted_) ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Enum\\SCSI");
        if (!enumExisted_) ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Enum");
        EXPECT_FALSE(KeyExists(root_));
    }

    // Any failure to open, not only absence, counts as not existing.
    static bool KeyExists(const std::string& path) {
        HKEY key = nullptr;
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        ::RegCloseKey(key);
        return true;
    }

    // `RegCreateKeyExA` creates every missing key on the path, so the first call also makes Enum,
    // Enum\SCSI and `root_`. A failing ASSERT here returns only from this helper.
    void Create(const std::string& instance) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, (root_ + "\\" + instance).c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
    }

    // Writes the bytes exactly as given under any type. An empty vector gives a zero-length value.
    void SetValue(const std::string& instance, const char* name, DWORD type,
                  const std::vector<BYTE>& data) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, (root_ + "\\" + instance).c_str(), 0,
                                  KEY_ALL_ACCESS, &key),
                  ERROR_SUCCESS);
        ::RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
        ::RegCloseKey(key);
    }

    // The stored size includes the terminating NUL, so "1.00" is 5 bytes.
    void SetString(const std::string& instance, const char* name, const std::string& text) {
        std::vector<BYTE> data(text.begin(), text.end());
        data.push_back(0);
        SetValue(instance, name, REG_SZ, data);
    }

    // Reads the value straight from the registry, independent of `Win32Registry`. Any failure,
    // including a value over 64 bytes, gives an empty vector; `size` goes in as the buffer size
    // and comes back as the data length.
    std::vector<BYTE> Raw(const std::string& instance, const char* name, DWORD& type) {
        HKEY key = nullptr;
        std::vector<BYTE> data(64);
        DWORD size = static_cast<DWORD>(data.size());
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, (root_ + "\\" + instance).c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return {};
        const LONG result = ::RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
        ::RegCloseKey(key);
        if (result != ERROR_SUCCESS) return {};
        data.resize(size);
        return data;
    }

    std::string root_;
    bool enumExisted_ = false;
    bool scsiExisted_ = false;
    Win32Registry registry;
};

TEST_F(Win32RegistryTest, OpeningAMissingKeyFailsAndCreatesNothing) {
    const std::string missing = root_ + "\\NOSUCHDEVICE";
    // Both opens must fail without creating the key they name.
    EXPECT_FALSE(registry.OpenKey(missing.c_str()));
    EXPECT_FALSE(KeyExists(missing));
    ASSERT_TRUE(registry.OpenKey(root_.c_str()));
    EXPECT_FALSE(registry.OpenSubKey("9999"));
    EXPECT_FALSE(KeyExists(root_ + "\\9999"));
}

TEST_F(Win32RegistryTest, ListsTheSubkeysInRegistryOrder) {
    ASSERT_TRUE(registry.OpenKey(root_.c_str()));
    char names[256];
    // The names come packed, each ending in NUL, with an empty name closing the list. `sizeof
    // expected` also counts the literal's own terminator, so 21 bytes are compared: four 5-byte
    // names plus that closing NUL.
    ASSERT_EQ(registry.SubKeyNames(names, sizeof names), 4);
    const char expected[] = "0000\0" "0001\0" "0002\0" "0003\0";
    EXPECT_EQ(std::string(names, sizeof expected), std::string(expected, sizeof expected));
    // A list that does not fit keeps the names that do, and its closing empty name.
    char small[12];
    // Two names use 10 bytes and the closing NUL makes 11. A third name would need 16 in all, more
    // than the 12 available, so 2 is returned.
    ASSERT_EQ(registry.SubKeyNames(small, sizeof small), 2);
    EXPECT_EQ(std::string(small, 11), std::string("0000\0" "0001\0", 11));
}

// A key deleted while open answers every index with an error: the walk stops at once
// instead of running through every index there is.
TEST_F(Win32RegistryTest, AKeyDeletedWhileOpenEndsTheWalk) {
    ASSERT_TRUE(registry.OpenKey((root_ + "\\0003").c_str()));
    // The key is deleted underneath the open handle.
    ASSERT_EQ(::RegDeleteKeyA(HKEY_LOCAL_MACHINE, (root_ + "\\0003").c_str()), ERROR_SUCCESS);
    char names[64];
    const DWORD started = ::GetTickCount();
    EXPECT_EQ(registry.SubKeyNames(names, sizeof names), 0);
    // Unsigned subtraction keeps the elapsed time right even if the tick count wraps.
    EXPECT_LT(::GetTickCount() - started, 5000u);
}

TEST_F(Win32RegistryTest, ReadsStringsOnlyFromStringValues) {
    ASSERT_TRUE(registry.OpenKey(root_.c_str()));
    ASSERT_TRUE(registry.OpenSubKey("0000"));
    // Starting from "x" shows that a failed read clears the buffer.
    char text[16] = "x";
    ASSERT_TRUE(registry.ReadString("RevisionLevel", text, sizeof text));
    EXPECT_STREQ(text, "1.00");
    EXPECT_FALSE(registry.ReadString("Missing", text, sizeof text));
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(registry.ReadString("AutoInsertNotification", text, sizeof text));
    char tight[5];
    // Five bytes are exactly enough for "1.00" and its NUL; four are not.
    EXPECT_TRUE(registry.ReadString("RevisionLevel", tight, sizeof tight));
    EXPECT_STREQ(tight, "1.00");
    char tooSmall[4];
    EXPECT_FALSE(registry.ReadString("RevisionLevel", tooSmall, sizeof tooSmall));
}

struct BinaryCase {
    const char* instance;
    BinaryRead expected;
    // Checked only when `expected` is Ok.
    std::uint8_t value;  // when Ok
};

class Win32RegistryBinary : public Win32RegistryTest,
                            public ::testing::WithParamInterface<BinaryCase> {};

TEST_P(Win32RegistryBinary, ReadsOneBinaryByteOrSaysWhyNot) {
    const BinaryCase& c = GetParam();
    ASSERT_TRUE(registry.OpenKey(root_.c_str()));
    ASSERT_TRUE(registry.OpenSubKey(c.instance));
    // A byte no case expects, so any write on a failed read shows up.
    std::uint8_t holder = 0x77;
    EXPECT_EQ(registry.ReadBinary("AutoInsertNotification", &holder, 1), c.expected);
    EXPECT_EQ(holder, c.expected == BinaryRead::Ok ? c.value : 0x77);
}

// Instance 0001 holds 1 as its first byte, yet a DWORD is not one binary byte, so it is WrongShape
// just as the two bytes of 0002 are.
INSTANTIATE_TEST_SUITE_P(Instances, Win32RegistryBinary,
                         ::testing::Values(BinaryCase{"0000", BinaryRead::Ok, 1},
                                           BinaryCase{"0001", BinaryRead::WrongShape, 0},
                                           BinaryCase{"0002", BinaryRead::WrongShape, 0},
                                           BinaryCase{"0003", BinaryRead::Missing, 0}));

TEST_F(Win32RegistryTest, AZeroLengthBinaryValueReadsAsEmpty) {
    SetValue("0003", "AutoInsertNotification", REG_BINARY, {});
    DWORD type = 0;
    // Confirms that a zero-length REG_BINARY value really exists before `ReadBinary` is judged on
    // it: Empty, not Missing.
    ASSERT_EQ(Raw("0003", "AutoInsertNotification", type), std::vector<BYTE>{});
    ASSERT_EQ(type, static_cast<DWORD>(REG_BINARY));
    ASSERT_TRUE(registry.OpenKey((root_ + "\\0003").c_str()));
    std::uint8_t holder = 0x77;
    EXPECT_EQ(registry.ReadBinary("AutoInsertNotification", &holder, 1), BinaryRead::Empty);
    EXPECT_EQ(holder, 0x77);
    // A zero-length value of another type is still the wrong shape.
    SetValue("0003", "AutoInsertNotification", REG_SZ, {});
    EXPECT_EQ(registry.ReadBinary("AutoInsertNotification", &holder, 1), BinaryRead::WrongShape);
}

TEST_F(Win32RegistryTest, WritesOneBinaryByteThatReadsBack) {
    ASSERT_TRUE(registry.OpenKey(root_.c_str()));
    ASSERT_TRUE(registry.OpenSubKey("0003"));
    const std::uint8_t zero = 0;
    ASSERT_TRUE(registry.WriteBinary("AutoInsertNotification", &zero, 1));
    // Closed before reading the value back through a separate handle.
    registry.CloseKey();
    DWORD type = 0;
    EXPECT_EQ(Raw("0003", "AutoInsertNotification", type), std::vector<BYTE>{0});
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));

    ASSERT_TRUE(registry.OpenKey((root_ + "\\0000").c_str()));
    const std::uint8_t one = 1;
    ASSERT_TRUE(registry.WriteBinary("AutoInsertNotification", &one, 1));
    // Starts at 0, so reading 1 shows the value was actually read rather than left in place.
    std::uint8_t holder = 0;
    EXPECT_EQ(registry.ReadBinary("AutoInsertNotification", &holder, 1), BinaryRead::Ok);
    EXPECT_EQ(holder, 1);
}

TEST_F(Win32RegistryTest, NothingWorksWithoutAnOpenKey) {
    char text[16];
    std::uint8_t holder = 0;
    EXPECT_FALSE(registry.OpenSubKey("0000"));
    EXPECT_EQ(registry.SubKeyNames(text, sizeof text), 0);
    EXPECT_FALSE(registry.ReadString("RevisionLevel", text, sizeof text));
    // Without a key, a binary read reports Missing, not a failure of its own.
    EXPECT_EQ(registry.ReadBinary("AutoInsertNotification", &holder, 1), BinaryRead::Missing);
    EXPECT_FALSE(registry.WriteBinary("AutoInsertNotification", &holder, 1));
    ASSERT_TRUE(registry.OpenKey(root_.c_str()));
    // After `CloseKey`, subkeys cannot be opened, as before any key was opened.
    registry.CloseKey();
    EXPECT_FALSE(registry.OpenSubKey("0000"));
}

}  // namespace
}  // namespace huzo
