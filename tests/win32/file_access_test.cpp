// The Win32 file services (under Wine in the test runs): what a path names is looked at
// before anything opens it. A device path and the names every folder holds for a device are
// refused from their text alone, a named pipe given as the file is never opened, and plain
// files are read, appended to and written as before.
#include "platform/file_access.h"

#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace huzo {
namespace {

// A folder of its own under the temporary folder, with what the test put in it, and the
// current folder while the test runs (a relative name that a faulty service took for a
// file would land there); removed afterwards.
class Folder {
public:
    Folder() {
        char temp[MAX_PATH] = "";
        ::GetTempPathA(sizeof temp, temp);
        path_ = std::string(temp) + "huzotest-files-" + std::to_string(::GetCurrentProcessId());
        ::CreateDirectoryA(path_.c_str(), nullptr);
        ::GetCurrentDirectoryA(sizeof before_, before_);
        ::SetCurrentDirectoryA(path_.c_str());
    }
    ~Folder() {
        ::SetCurrentDirectoryA(before_);
        for (const std::string& file : files_) ::DeleteFileA(file.c_str());
        for (const std::string& folder : folders_) ::RemoveDirectoryA(folder.c_str());
        ::RemoveDirectoryA(path_.c_str());
    }
    std::string Path(const std::string& name) const { return path_ + "\\" + name; }
    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = Path(name);
        const HANDLE file =
            ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
        DWORD written = 0;
        ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        ::CloseHandle(file);
        files_.push_back(path);
        return path;
    }
    std::string MakeFolder(const std::string& name) {
        const std::string path = Path(name);
        ::CreateDirectoryA(path.c_str(), nullptr);
        folders_.push_back(path);
        return path;
    }
    void Forget(const std::string& path) { files_.push_back(path); }

private:
    std::string path_;
    char before_[MAX_PATH] = "";
    std::vector<std::string> files_, folders_;
};

std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

constexpr const char* DeviceWhy = "it names a device, not a file";

TEST(Win32FileAccess, DevicePathsAndDeviceNamesAreRefusedFromTheirTextAlone) {
    Folder folder;
    folder.MakeFolder("folder");
    struct Case {
        std::string path;
        const char* why;
    };
    const Case cases[] = {
        {"CON", DeviceWhy},
        {"nul", DeviceWhy},
        {"NUL.txt", DeviceWhy},
        {"aux  .pkg", DeviceWhy},
        {"conin$", DeviceWhy},
        {"CLOCK$", DeviceWhy},
        {folder.Path("com1"), DeviceWhy},
        {folder.Path("Lpt9.log"), DeviceWhy},
        {"C:prn", DeviceWhy},
        {"\\\\.\\CdRom0", DeviceWhy},
        {"\\\\.\\PhysicalDrive0", DeviceWhy},
        {"//./CdRom0", DeviceWhy},
        {"\\\\?\\" + folder.Path("plain.pkg"), DeviceWhy},
        {"\\??\\" + folder.Path("plain.pkg"), DeviceWhy},
        {"\\\\.", DeviceWhy},
        {folder.Path("*.pkg"), "it is a pattern, not a file name"},
        {folder.Path("folder"), "it is a directory"},
    };
    folder.Write("plain.pkg", "plain");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::uint8_t> content;
        std::string why;
        EXPECT_FALSE(ReadFileBounded(c.path, 1024, content, why));
        EXPECT_EQ(why, c.why);
        AppendFile log;
        why.clear();
        EXPECT_FALSE(log.Open(c.path, why));
        EXPECT_EQ(why, c.why);
        EXPECT_FALSE(log.IsOpen());
        why.clear();
        const std::uint8_t byte = 0;
        EXPECT_FALSE(WriteFileWhole(c.path, &byte, 1, why));
        EXPECT_EQ(why, "cannot write '" + c.path + "': " + c.why);
        EXPECT_FALSE(PathAbsent(c.path)) << "a device is there (and no file)";
    }
}

// A name that only begins like a device's, and a missing file, are files as any other.
TEST(Win32FileAccess, PlainFilesAreReadAppendedToAndWritten) {
    Folder folder;
    for (const std::string name : {"console.pkg", "com10.pkg", "nullify.log"}) {
        SCOPED_TRACE(name);
        const std::string path = folder.Write(name, "12345678");
        std::vector<std::uint8_t> content;
        std::string why;
        ASSERT_TRUE(ReadFileBounded(path, 8, content, why)) << why;
        EXPECT_EQ(Text(content), "12345678");
        EXPECT_FALSE(ReadFileBounded(path, 7, content, why));
        EXPECT_EQ(why, "it is larger than 7 bytes");
        AppendFile log;
        ASSERT_TRUE(log.Open(path, why)) << why;
        EXPECT_TRUE(log.Write("9"));
        log.Close();
        ASSERT_TRUE(ReadFileBounded(path, 9, content, why)) << why;
        EXPECT_EQ(Text(content), "123456789");
    }
    const std::string created = folder.Path("created.log");
    folder.Forget(created);
    AppendFile log;
    std::string why;
    ASSERT_TRUE(log.Open(created, why)) << why;
    EXPECT_TRUE(log.Write("first"));
    log.Close();
    std::vector<std::uint8_t> content;
    ASSERT_TRUE(ReadFileBounded(created, 64, content, why)) << why;
    EXPECT_EQ(Text(content), "first");
    EXPECT_FALSE(ReadFileBounded(folder.Path("missing.pkg"), 64, content, why));
    EXPECT_FALSE(why.empty());
}

// A named pipe's server sees a client the moment anything opens the pipe: given as the
// file to read or to append to, it must see none.
TEST(Win32FileAccess, ANamedPipeGivenAsTheFileIsNeverOpened) {
    const Folder folder;
    const std::string name = "\\\\.\\pipe\\huzotest-" + std::to_string(::GetCurrentProcessId());
    const HANDLE server = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                             PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> content;
    std::string why;
    EXPECT_FALSE(ReadFileBounded(name, 1024, content, why));
    EXPECT_EQ(why, DeviceWhy);
    AppendFile log;
    EXPECT_FALSE(log.Open(name, why));
    EXPECT_EQ(why, DeviceWhy);
    // Still waiting for its first client.
    OVERLAPPED overlapped{};
    overlapped.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(::ConnectNamedPipe(server, &overlapped));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING)) << "a client opened the pipe";
    ::CancelIo(server);
    ::CloseHandle(overlapped.hEvent);
    ::CloseHandle(server);
}

}  // namespace
}  // namespace huzo
