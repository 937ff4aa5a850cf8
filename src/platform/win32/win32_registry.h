// The registry of the local machine through the advapi32 calls, in the shape of the
// classic registry class: one key open at a time, keys opened without creating them.
#pragma once

#include "platform/platform_services.h"

namespace huzo {

class Win32Registry : public RegistryAccess {
public:
    Win32Registry() = default;
    ~Win32Registry() override;
    Win32Registry(const Win32Registry&) = delete;
    Win32Registry& operator=(const Win32Registry&) = delete;

    bool OpenKey(const char* path) override;
    bool OpenSubKey(const char* name) override;
    int SubKeyNames(char* names, std::size_t size) override;
    bool ReadString(const char* name, char* text, std::size_t size) override;
    BinaryRead ReadBinary(const char* name, std::uint8_t* data, std::size_t size) override;
    bool WriteBinary(const char* name, const std::uint8_t* data, std::size_t size) override;
    void CloseKey() override;

private:
    void* key_ = nullptr;  // HKEY of the open key
};

}  // namespace huzo
