// An in-memory registry below HKEY_LOCAL_MACHINE for tests and the headless runner.
// Key and value names compare without regard to case, as the registry's do; subkeys are
// listed in the order they were created.
#pragma once

#include "platform/platform_services.h"

#include <cstdint>
#include <string>
#include <vector>

namespace huzo::sim {

// Value types, numbered as the registry numbers them.
constexpr std::uint32_t RegString = 1;   // REG_SZ
constexpr std::uint32_t RegBinary = 3;   // REG_BINARY
constexpr std::uint32_t RegDword = 4;    // REG_DWORD

struct RegistryValue {
    std::uint32_t type = RegBinary;
    std::vector<std::uint8_t> data;  // strings: the characters and a terminating zero
};

class MemoryRegistry : public RegistryAccess {
public:
    // RegistryAccess. Paths are relative to HKEY_LOCAL_MACHINE, parts separated by '\';
    // leading and trailing separators do not count.
    bool OpenKey(const char* path) override;
    bool OpenSubKey(const char* name) override;
    // Writes whole names only: a name that does not fit (with room left for the closing
    // empty name) ends the list there; returns the number of names written.
    int SubKeyNames(char* names, std::size_t size) override;
    // False also when the string (with its terminator) does not fit size bytes.
    bool ReadString(const char* name, char* text, std::size_t size) override;
    BinaryRead ReadBinary(const char* name, std::uint8_t* data, std::size_t size) override;
    bool WriteBinary(const char* name, const std::uint8_t* data, std::size_t size) override;
    void CloseKey() override;

    // Setting up and inspecting, for tests and the runner. Keys are created with every
    // key above them.
    void CreateKey(const std::string& path);
    void SetString(const std::string& path, const std::string& name, const std::string& value);
    void SetBinary(const std::string& path, const std::string& name,
                   const std::vector<std::uint8_t>& data);
    void SetValue(const std::string& path, const std::string& name, const RegistryValue& value);
    bool KeyExists(const std::string& path) const;
    bool GetValue(const std::string& path, const std::string& name, RegistryValue& value) const;
    bool DeleteValue(const std::string& path, const std::string& name);

    int WriteCount() const { return writes_; }        // WriteBinary calls that wrote
    int OpenCount() const { return opens_; }          // successful OpenKey calls
    bool IsKeyOpen() const { return open_ >= 0; }
    std::string OpenKeyPath() const;                  // "" when none is open
    // Makes WriteBinary fail without writing (a key opened read-only, say).
    void SetWriteFails(bool fails) { writeFails_ = fails; }

private:
    struct Value {
        std::string name;
        RegistryValue value;
    };
    struct Key {
        std::string path;                // as first created
        std::string folded;              // lower-case path, the lookup key
        std::vector<int> children;       // in creation order
        std::vector<Value> values;
    };
    int Find(const std::string& path) const;
    int Create(const std::string& path);
    Value* FindValue(int key, const std::string& name);
    const Value* FindValue(int key, const std::string& name) const;

    std::vector<Key> keys_;
    int open_ = -1;
    int writes_ = 0;
    int opens_ = 0;
    bool writeFails_ = false;
};

}  // namespace huzo::sim
