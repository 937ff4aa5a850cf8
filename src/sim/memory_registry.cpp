// The in-memory registry.
#include "sim/memory_registry.h"

#include <cctype>
#include <cstring>

namespace huzo::sim {

namespace {

// Splits a path at '\' and drops empty parts, so "A\\B\" and "A\B" are the same key.
std::vector<std::string> Parts(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// Joins the first count parts with single '\' separators, rebuilding a normalized path or one of
// its prefixes: parts {A,B,C} with count 2 give "A\B".
std::string Join(const std::vector<std::string>& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) path += '\\';
        path += parts[i];
    }
    return path;
}

// Lower-cases byte by byte through tolower, giving the case-blind form used for key paths and for
// value names.
std::string Fold(const std::string& text) {
    std::string folded = text;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

std::string LastPart(const std::string& path) {
    const std::size_t at = path.rfind('\\');
    return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

// Scans every key and compares the normalized, folded path, so "a\\b\" finds the key created as
// "A\B". Returns its index into keys_, or -1.
int MemoryRegistry::Find(const std::string& path) const {
    const std::vector<std::string> parts = Parts(path);
    const std::string folded = Fold(Join(parts, parts.size()));
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i].folded == folded) return static_cast<int>(i);
    return -1;
}

// Walks each prefix of the path from the top, creating any missing key and adding it to its
// parent's children, and returns the deepest key's index. An empty path creates nothing and
// returns -1. In an empty registry, "A\B\C" creates A, A\B and A\B\C as indices 0, 1 and 2. These
// indices stay valid because no member of the class removes a key.
int MemoryRegistry::Create(const std::string& path) {
    const std::vector<std::string> parts = Parts(path);
    int parent = -1;
    int key = -1;
    for (std::size_t depth = 1; depth <= parts.size(); ++depth) {
        const std::string prefix = Join(parts, depth);
        key = Find(prefix);
        if (key < 0) {
            // The path keeps the spelling of its first creation; a later call in other case reuses
            // this key.
            keys_.push_back(Key{prefix, Fold(prefix), {}, {}});
            key = static_cast<int>(keys_.size()) - 1;
            if (parent >= 0) keys_[static_cast<std::size_t>(parent)].children.push_back(key);
        }
        parent = key;
    }
    return key;
}

// Returns the first value whose name matches without regard to case, or null. key must be a valid
// index into keys_.
MemoryRegistry::Value* MemoryRegistry::FindValue(int key, const std::string& name) {
    for (Value& value : keys_[static_cast<std::size_t>(key)].values)
        if (Fold(value.name) == Fold(name)) return &value;
    return nullptr;
}

const MemoryRegistry::Value* MemoryRegistry::FindValue(int key, const std::string& name) const {
    for (const Value& value : keys_[static_cast<std::size_t>(key)].values)
        if (Fold(value.name) == Fold(name)) return &value;
    return nullptr;
}

bool MemoryRegistry::OpenKey(const char* path) {
    // Cleared first, so a failed open leaves no key open.
    open_ = -1;
    if (path == nullptr || Parts(path).empty()) return false;
    open_ = Find(path);
    if (open_ >= 0) ++opens_;
    return open_ >= 0;
}

// A failed subkey open leaves the key that was open as it was.
bool MemoryRegistry::OpenSubKey(const char* name) {
    if (open_ < 0 || name == nullptr || Parts(name).empty()) return false;
    // name is appended to the open key's path and normalized by Find, so it may itself hold
    // several parts.
    const int key = Find(keys_[static_cast<std::size_t>(open_)].path + "\\" + name);
    if (key < 0) return false;
    open_ = key;
    ++opens_;
    return true;
}

// Fills names with a list of zero-terminated names, closed by an empty name. Each name needs its
// length, plus its own zero, plus one byte kept for the closing zero. With size 10 and children
// "AB" and "CDE", both fit (3 and then 7 bytes used), and names[7] closes the list. With no key
// open, the list is just the closing zero.
int MemoryRegistry::SubKeyNames(char* names, std::size_t size) {
    if (names == nullptr || size == 0) return 0;
    std::size_t used = 0;
    int count = 0;
    if (open_ >= 0) {
        for (int child : keys_[static_cast<std::size_t>(open_)].children) {
            const std::string name = LastPart(keys_[static_cast<std::size_t>(child)].path);
            if (used + name.size() + 1 + 1 > size) break;
            std::memcpy(names + used, name.c_str(), name.size() + 1);
            used += name.size() + 1;
            ++count;
        }
    }
    names[used] = '\0';
    return count;
}

bool MemoryRegistry::ReadString(const char* name, char* text, std::size_t size) {
    if (open_ < 0 || name == nullptr || text == nullptr) return false;
    const Value* value = FindValue(open_, name);
    if (value == nullptr || value->value.type != RegString) return false;
    // The stored bytes up to the first zero are the text.
    std::size_t length = 0;
    while (length < value->value.data.size() && value->value.data[length] != 0) ++length;
    // The text and its terminator must both fit: a 5-character string needs size 6.
    if (length + 1 > size) return false;
    if (length > 0) std::memcpy(text, value->value.data.data(), length);
    text[length] = '\0';
    return true;
}

RegistryAccess::BinaryRead MemoryRegistry::ReadBinary(const char* name, std::uint8_t* data,
                                                      std::size_t size) {
    if (open_ < 0 || name == nullptr) return BinaryRead::Missing;
    const Value* value = FindValue(open_, name);
    if (value == nullptr) return BinaryRead::Missing;
    // Checked before the shape test, so a binary value holding no bytes answers Empty when the
    // caller expects bytes, rather than WrongShape. With size 0 it answers Ok.
    if (value->value.type == RegBinary && value->value.data.empty() && size > 0) return BinaryRead::Empty;
    // Any other type, or a byte count other than size, is WrongShape; only an exact match is
    // copied.
    if (value->value.type != RegBinary || value->value.data.size() != size) return BinaryRead::WrongShape;
    if (size > 0) std::memcpy(data, value->value.data.data(), size);
    return BinaryRead::Ok;
}

bool MemoryRegistry::WriteBinary(const char* name, const std::uint8_t* data, std::size_t size) {
    // While writeFails_ is set, nothing is stored and writes_ is not counted.
    if (open_ < 0 || name == nullptr || writeFails_) return false;
    RegistryValue value;
    value.type = RegBinary;
    value.data.assign(data, data + size);
    if (Value* existing = FindValue(open_, name)) {
        // An existing value keeps its name's first spelling and takes the new type and bytes, even
        // if it held a string.
        existing->value = value;
    } else {
        keys_[static_cast<std::size_t>(open_)].values.push_back(Value{name, value});
    }
    ++writes_;
    return true;
}

void MemoryRegistry::CloseKey() { open_ = -1; }

void MemoryRegistry::CreateKey(const std::string& path) { Create(path); }

void MemoryRegistry::SetString(const std::string& path, const std::string& name,
                               const std::string& text) {
    RegistryValue value;
    value.type = RegString;
    value.data.assign(text.begin(), text.end());
    // The terminating zero is stored, and ReadString relies on it to find the end of the text.
    value.data.push_back(0);
    SetValue(path, name, value);
}

void MemoryRegistry::SetBinary(const std::string& path, const std::string& name,
                               const std::vector<std::uint8_t>& data) {
    SetValue(path, name, RegistryValue{RegBinary, data});
}

void MemoryRegistry::SetValue(const std::string& path, const std::string& name,
                              const RegistryValue& value) {
    // Creates the key and every key above it; an empty path stores nothing.
    const int key = Create(path);
    if (key < 0) return;
    if (Value* existing = FindValue(key, name)) {
        existing->value = value;
    } else {
        keys_[static_cast<std::size_t>(key)].values.push_back(Value{name, value});
    }
}

bool MemoryRegistry::KeyExists(const std::string& path) const { return Find(path) >= 0; }

bool MemoryRegistry::GetValue(const std::string& path, const std::string& name,
                              RegistryValue& value) const {
    const int key = Find(path);
    if (key < 0) return false;
    const Value* found = FindValue(key, name);
    if (found == nullptr) return false;
    value = found->value;
    return true;
}

bool MemoryRegistry::DeleteValue(const std::string& path, const std::string& name) {
    const int key = Find(path);
    if (key < 0) return false;
    auto& values = keys_[static_cast<std::size_t>(key)].values;
    // Only the first value whose name matches without regard to case is erased.
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (Fold(it->name) == Fold(name)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

std::string MemoryRegistry::OpenKeyPath() const {
    // Gives the path as first created, not as it was passed to OpenKey.
    return open_ >= 0 ? keys_[static_cast<std::size_t>(open_)].path : std::string();
}

}  // namespace huzo::sim
