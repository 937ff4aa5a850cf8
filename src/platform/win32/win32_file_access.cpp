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

}  // namespace

bool PathAbsent(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES && Absent(::GetLastError());
}

bool ReadFileBounded(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& content,
                     std::string& why) {
    content.clear();
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        why = "it is a directory";
        return false;
    }
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = ErrorText(::GetLastError());
        return false;
    }
    bool ok = true;
    DWORD high = 0;
    const DWORD low = ::GetFileSize(file, &high);
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        why = "it is not a regular file";
        ok = false;
    } else if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) {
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
    // The same check as before a replace: an absent name, or a plain file that is no link.
    if (!file_steps::CheckTarget(path, why)) return false;
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = ErrorText(::GetLastError());
        return false;
    }
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        why = "it is not a regular file";
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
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
