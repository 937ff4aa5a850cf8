// Registry access below HKEY_LOCAL_MACHINE.
#include "platform/win32/win32_registry.h"

#include "platform/win32/windows_api.h"

#include <cstring>

namespace huzo {

namespace {
// Read and write, as the classic registry class asks for its keys.
constexpr REGSAM KeyAccess = KEY_READ | KEY_WRITE;
constexpr DWORD LongestKeyName = 255;  // the registry's own limit for a key name
}  // namespace

Win32Registry::~Win32Registry() {
    CloseKey();
}

bool Win32Registry::OpenKey(const char* path) {
    CloseKey();
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KeyAccess, &key) != ERROR_SUCCESS) return false;
    key_ = key;
    return true;
}

bool Win32Registry::OpenSubKey(const char* name) {
    if (key_ == nullptr) return false;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(static_cast<HKEY>(key_), name, 0, KeyAccess, &key) != ERROR_SUCCESS)
        return false;
    // The subkey becomes the open key, as a relative open of the registry class does.
    CloseKey();
    key_ = key;
    return true;
}

int Win32Registry::SubKeyNames(char* names, std::size_t size) {
    if (size == 0) return 0;
    names[0] = '\0';
    if (key_ == nullptr) return 0;
    std::size_t used = 0;
    int count = 0;
    char name[LongestKeyName + 1];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        const LONG result = ::RegEnumKeyExA(static_cast<HKEY>(key_), index, name, &length,
                                            nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA) continue;  // a name that does not fit any key name
        // Any other error (the key deleted under us, access lost) would repeat for every
        // index: the walk ends there.
        if (result != ERROR_SUCCESS) break;
        // Each name with its terminator, and room left for the closing empty name.
        if (used + length + 1 + 1 > size) break;
        std::memcpy(names + used, name, length + 1);
        used += length + 1;
        ++count;
    }
    names[used] = '\0';
    return count;
}

bool Win32Registry::ReadString(const char* name, char* text, std::size_t size) {
    if (size == 0) return false;
    text[0] = '\0';
    if (key_ == nullptr) return false;
    DWORD type = 0;
    DWORD length = static_cast<DWORD>(size);
    const LONG result = ::RegQueryValueExA(static_cast<HKEY>(key_), name, nullptr, &type,
                                           reinterpret_cast<BYTE*>(text), &length);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        text[0] = '\0';
        return false;
    }
    // The stored text may or may not carry its terminator; one that fills the buffer
    // without it does not fit.
    if (length > 0 && text[length - 1] == '\0') return true;
    if (length >= size) {
        text[0] = '\0';
        return false;
    }
    text[length] = '\0';
    return true;
}

RegistryAccess::BinaryRead Win32Registry::ReadBinary(const char* name, std::uint8_t* data,
                                                     std::size_t size) {
    if (key_ == nullptr) return BinaryRead::Missing;
    DWORD type = 0;
    DWORD length = 0;
    const LONG query = ::RegQueryValueExA(static_cast<HKEY>(key_), name, nullptr, &type, nullptr,
                                          &length);
    if (query == ERROR_FILE_NOT_FOUND) return BinaryRead::Missing;
    if (query == ERROR_SUCCESS && type == REG_BINARY && length == 0 && size > 0) return BinaryRead::Empty;
    if (query != ERROR_SUCCESS || type != REG_BINARY || length != size) return BinaryRead::WrongShape;
    length = static_cast<DWORD>(size);
    if (::RegQueryValueExA(static_cast<HKEY>(key_), name, nullptr, &type, data, &length) !=
            ERROR_SUCCESS ||
        type != REG_BINARY || length != size)
        return BinaryRead::WrongShape;
    return BinaryRead::Ok;
}

bool Win32Registry::WriteBinary(const char* name, const std::uint8_t* data, std::size_t size) {
    if (key_ == nullptr) return false;
    return ::RegSetValueExA(static_cast<HKEY>(key_), name, 0, REG_BINARY, data,
                            static_cast<DWORD>(size)) == ERROR_SUCCESS;
}

void Win32Registry::CloseKey() {
    if (key_ != nullptr) ::RegCloseKey(static_cast<HKEY>(key_));
    key_ = nullptr;
}

}  // namespace huzo
