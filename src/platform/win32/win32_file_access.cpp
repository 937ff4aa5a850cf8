// The file services on Win32, both families.
#include "platform/file_access.h"
#include "platform/file_steps.h"

#include "platform/win32/windows_api.h"

#include <cstdio>

namespace huzo {

namespace {

std::string ErrorText(DWORD error) {
    char text[256] = "";
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                     text, sizeof text, nullptr);
    std::string out(text, n);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    if (out.empty()) out = "system error " + std::to_string(error);
    return out;
}

bool Absent(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// 64 bits that another process cannot guess: the system's random source where it exists
// (RtlGenRandom, from Windows XP on), else a mix of the clocks, the process and a counter.
// The name is created exclusively either way; what cannot be guessed only keeps anyone
// from blocking the write by taking the name first.
std::uint64_t RandomBits() {
    using GenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);
    static GenRandom genRandom = [] {
        HMODULE advapi = ::LoadLibraryA("advapi32.dll");
        return advapi == nullptr ? nullptr
                                 : reinterpret_cast<GenRandom>(
                                       reinterpret_cast<void*>(::GetProcAddress(advapi, "SystemFunction036")));
    }();
    std::uint64_t bits = 0;
    if (genRandom != nullptr && genRandom(&bits, sizeof bits)) return bits;
    static std::uint64_t counter = 0;
    LARGE_INTEGER performance{};
    ::QueryPerformanceCounter(&performance);
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    bits = static_cast<std::uint64_t>(performance.QuadPart) ^ (std::uint64_t{now.dwHighDateTime} << 32) ^
           now.dwLowDateTime ^ (std::uint64_t{::GetCurrentProcessId()} << 40) ^ ::GetTickCount() ^
           (++counter * 0x9E3779B97F4A7C15ULL);
    // splitmix64's finaliser spreads every input bit over the whole result.
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ULL;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBULL;
    return bits ^ (bits >> 31);
}

std::string TemporaryName(const std::string& target) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(RandomBits()));
    return target + suffix;
}

DWORD WriteAll(HANDLE file, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr)) return ::GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        data += written;
        size -= written;
    }
    return ERROR_SUCCESS;
}

using MoveFileExFunction = BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD);

// Puts temp in place of target. The NT family replaces in one step (MoveFileEx). The older
// family has no replacing rename (its MoveFileEx fails as not implemented): there the old
// file is first moved aside under a name of its own, the new one moved in, and the old one
// deleted; when the second move fails the old file is moved back.
DWORD ReplaceTarget(const std::string& temp, const std::string& target) {
    static MoveFileExFunction moveFileEx = reinterpret_cast<MoveFileExFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "MoveFileExA")));
    if (moveFileEx != nullptr) {
        if (moveFileEx(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return ERROR_SUCCESS;
        const DWORD error = ::GetLastError();
        if (error != ERROR_CALL_NOT_IMPLEMENTED) return error;
    }
    if (::GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return ::MoveFileA(temp.c_str(), target.c_str()) ? ERROR_SUCCESS : ::GetLastError();
    }
    const std::string aside = TemporaryName(target);
    if (!::MoveFileA(target.c_str(), aside.c_str())) return ::GetLastError();
    if (!::MoveFileA(temp.c_str(), target.c_str())) {
        const DWORD error = ::GetLastError();
        ::MoveFileA(aside.c_str(), target.c_str());
        return error;
    }
    ::DeleteFileA(aside.c_str());
    return ERROR_SUCCESS;
}

bool Separator(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The names every folder holds for a device on both families, whatever the extension
// ("nul.txt" is NUL): the system turns them into the device before any file system is
// asked, so that asking for their attributes can already reach the device.
bool ReservedDeviceName(std::string base) {
    for (char& c : base) c = Upper(c);
    static const char* const names[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* name : names)
        if (base == name) return true;
    if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
    // A digit, or a superscript one, two or three of the ANSI code page.
    const unsigned char last = static_cast<unsigned char>(base[3]);
    return (last >= '0' && last <= '9') || last == 0xB9 || last == 0xB2 || last == 0xB3;
}

// Why path cannot name a plain file, told from its text alone, or nullptr: a path in the
// device namespaces (\\.\, \\?\, \??\, with either slash), a reserved device name as its
// last part, or a wildcard (the look below would take it as a pattern).
const char* DeviceOrPatternProblem(const std::string& path) {
    if (path.size() >= 3 && Separator(path[0]) && (Separator(path[1]) || path[1] == '?') &&
        (path[2] == '.' || path[2] == '?') && (path.size() == 3 || Separator(path[3])))
        return "it names a device, not a file";
    if (path.find_first_of("*?<>\"") != std::string::npos) return "it is a pattern, not a file name";
    const std::size_t start = path.find_last_of("\\/:");
    std::string base = path.substr(start == std::string::npos ? 0 : start + 1);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (ReservedDeviceName(base)) return "it names a device, not a file";
    return nullptr;
}

// What is wrong with an object of these attributes for reading or appending, or nullptr.
const char* KindProblem(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "it is a symbolic link";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "it is a directory";
    if (attributes & FILE_ATTRIBUTE_DEVICE) return "it is not a regular file";
    return nullptr;
}

bool NtFamily() { return (::GetVersion() & 0x80000000u) == 0; }

// Looks at what path names before anything opens it: first its text, then its folder's
// entry (FindFirstFile opens the folder, never the file); only a plain file is then
// opened, with access and share, a link not followed where the system has them, and the handle
// checked again. absent: nothing is at path (why says so too). Returns the handle or
// INVALID_HANDLE_VALUE.
HANDLE OpenRegularFile(const std::string& path, DWORD access, DWORD share, std::string& why, bool& absent) {
    absent = false;
    if (const char* problem = DeviceOrPatternProblem(path)) {
        why = problem;
        return INVALID_HANDLE_VALUE;
    }
    WIN32_FIND_DATAA entry{};
    const HANDLE find = ::FindFirstFileA(path.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        absent = Absent(error);
        why = ErrorText(error);
        return INVALID_HANDLE_VALUE;
    }
    ::FindClose(find);
    if (const char* problem = KindProblem(entry.dwFileAttributes)) {
        why = problem;
        return INVALID_HANDLE_VALUE;
    }
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (NtFamily() ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const HANDLE file = ::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = ErrorText(::GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    // What was opened is what was looked at: a plain file on a disk.
    BY_HANDLE_FILE_INFORMATION opened{};
    const char* problem = nullptr;
    if (::GetFileType(file) != FILE_TYPE_DISK) problem = "it is not a regular file";
    else if (!::GetFileInformationByHandle(file, &opened)) problem = "it is not a regular file";
    else problem = KindProblem(opened.dwFileAttributes);
    if (problem != nullptr) {
        ::CloseHandle(file);
        why = problem;
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

}  // namespace

bool PathAbsent(const std::string& path) {
    // A device's name is never asked about: it is there, and no file.
    if (DeviceOrPatternProblem(path) != nullptr) return false;
    return ::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES && Absent(::GetLastError());
}

bool ReadFileBounded(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& content,
                     std::string& why) {
    content.clear();
    bool absent = false;
    HANDLE file = OpenRegularFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, why, absent);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    DWORD high = 0;
    const DWORD low = ::GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) {
        why = ErrorText(::GetLastError());
        ok = false;
    } else if (high != 0 || low > maxBytes) {
        why = "it is larger than " + std::to_string(maxBytes) + " bytes";
        ok = false;
    }
    if (ok) {
        // The size can change under us: read one byte past the bound at most.
        content.resize(static_cast<std::size_t>(low) + 1);
        std::size_t got = 0;
        while (got < content.size()) {
            DWORD n = 0;
            const std::size_t want = content.size() - got;
            if (!::ReadFile(file, content.data() + got, want > 0x100000 ? 0x100000 : static_cast<DWORD>(want), &n,
                            nullptr)) {
                why = ErrorText(::GetLastError());
                ok = false;
                break;
            }
            if (n == 0) break;
            got += n;
            if (got == content.size() && got <= maxBytes)
                content.resize(maxBytes + 1 < got * 2 ? maxBytes + 1 : got * 2);
        }
        if (ok && got > maxBytes) {
            why = "it is larger than " + std::to_string(maxBytes) + " bytes";
            ok = false;
        }
        content.resize(ok ? got : 0);
    }
    ::CloseHandle(file);
    return ok;
}

namespace file_steps {

// A reparse point (a symbolic link, a junction) is not followed.
bool CheckTarget(const std::string& path, std::string& why) {
    if (const char* problem = DeviceOrPatternProblem(path)) {
        why = problem;
        return false;
    }
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (Absent(error)) return true;
        why = ErrorText(error);
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        why = "it is a symbolic link";
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        why = "it is a directory";
        return false;
    }
    return true;
}

bool WriteTemporary(const FileToWrite& file, std::string& temp, std::string& why) {
    temp = TemporaryName(file.path);
    HANDLE handle = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        why = "cannot create a temporary file beside it: " + ErrorText(::GetLastError());
        return false;
    }
    const char* what = "a write failed";
    DWORD error = WriteAll(handle, file.data, file.size);
    if (error == ERROR_SUCCESS && !::FlushFileBuffers(handle)) {
        what = "flushing it to the disk failed";
        error = ::GetLastError();
    }
    if (!::CloseHandle(handle) && error == ERROR_SUCCESS) {
        what = "closing it failed";
        error = ::GetLastError();
    }
    if (error == ERROR_SUCCESS) return true;
    ::DeleteFileA(temp.c_str());
    why = std::string(what) + ": " + ErrorText(error);
    return false;
}

bool Replace(const std::string& temp, const std::string& target, std::string& why) {
    const DWORD error = ReplaceTarget(temp, target);
    if (error == ERROR_SUCCESS) return true;
    why = ErrorText(error);
    return false;
}

void Remove(const std::string& temp) { ::DeleteFileA(temp.c_str()); }

}  // namespace file_steps

bool AppendFile::Open(const std::string& path, std::string& why) {
    Close();
    failure_.clear();
    // What is there is looked at first and opened only when it is a plain file; a name with
    // nothing at it is created, exclusively (someone else may create it in between: then it
    // is looked at again).
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool absent = false;
        HANDLE file = OpenRegularFile(path, GENERIC_WRITE, FILE_SHARE_READ, why, absent);
        if (file == INVALID_HANDLE_VALUE && absent) {
            file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
                why = ErrorText(error);
            }
        }
        if (file == INVALID_HANDLE_VALUE) return false;
        handle_ = reinterpret_cast<std::intptr_t>(file);
        return true;
    }
    why = "it keeps changing while it is being opened";
    return false;
}

bool AppendFile::IsOpen() const { return handle_ != -1; }

bool AppendFile::Write(std::string_view bytes) {
    if (handle_ == -1 || Failed()) return false;
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    // Every write goes to the end, as another writer may have added to the file.
    if (::SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) {
        Fail("cannot write: " + ErrorText(::GetLastError()));
        return false;
    }
    if (const DWORD error = WriteAll(file, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) {
        Fail("cannot write: " + ErrorText(error));
        return false;
    }
    return true;
}

// The file's own flush writes its data and its size. Win32 has no call that flushes a
// folder (FlushFileBuffers on a folder handle is refused on the older family and on FAT):
// NTFS keeps the new name in its own log, and on FAT the name of a file created by this Open
// may still be lost with a power cut that follows at once. folder_ is not used here.
bool AppendFile::Sync() {
    if (handle_ == -1 || Failed()) return false;
    if (!::FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) {
        Fail("cannot flush it to the disk: " + ErrorText(::GetLastError()));
        return false;
    }
    return true;
}

void AppendFile::Close() {
    if (handle_ == -1) return;
    if (!::CloseHandle(reinterpret_cast<HANDLE>(handle_))) Fail("cannot close: " + ErrorText(::GetLastError()));
    handle_ = -1;
}

}  // namespace huzo
