/*
 * Reads a mount table in the mountinfo format and reports where a device is mounted, matching it
 * either by major:minor number or by the mount source path. FindMountPoint opens the table and
 * resolves the device path through links once. It then passes each complete line to
 * MountLineNames, stopping at the first match. MountLineNames walks the fields with NextField,
 * skips the variable optional fields up to the "-" separator, and unescapes the source and the
 * mount point with Unescape.
 */
#include "platform/posix/mount_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace huzo {

namespace {

// Each field buffer holds at most FieldSize - 1 characters; a longer path is cut short, so it
// compares unequal to the device path.
constexpr std::size_t FieldSize = 1024;

// Copies the next space-separated field of line (from pos) into field; false at the end.
bool NextField(const char* line, std::size_t& pos, char* field, std::size_t size) {
    while (line[pos] == ' ') ++pos;
    if (line[pos] == '\0' || line[pos] == '\n') return false;
    std::size_t n = 0;
    while (line[pos] != '\0' && line[pos] != ' ' && line[pos] != '\n') {
        // Characters past size - 1 are consumed but dropped, so pos still ends after the whole
        // field and the next field starts in the right place.
        if (n + 1 < size) field[n++] = line[pos];
        ++pos;
    }
    field[n] = '\0';
    return true;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The table writes space, tab, newline and backslash in paths as \ooo. The result is kept
// printable: every control character becomes '?'.
void Unescape(const char* field, char* out, std::size_t size) {
    if (size == 0) return;
    std::size_t n = 0;
    for (std::size_t i = 0; field[i] != '\0' && n + 1 < size; ++i) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        // A terminator is not octal, so the short-circuit stops before reading past the end.
        // Example: "\040" gives (0<<6)|(4<<3)|0 = 32, a space.
        if (c == '\\' && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            c = static_cast<unsigned char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                           (field[i + 3] - '0'));
            i += 3;
        }
        // A decoded tab ("\011", 9) or newline ("\012", 10) comes out as '?'.
        out[n++] = (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    out[n] = '\0';
}

}  // namespace

bool MountLineNames(const char* line, bool isBlock, unsigned major, unsigned minor,
                    const char* devicePath, char* mountPoint, std::size_t size) {
    // id parent major:minor root mount-point options [optional fields...] - type source options
    char field[FieldSize];
    char point[FieldSize];
    std::size_t pos = 0;
    // The first two fields, id and parent, are read and discarded.
    if (!NextField(line, pos, field, sizeof field) || !NextField(line, pos, field, sizeof field)) return false;
    if (!NextField(line, pos, field, sizeof field)) return false;
    unsigned lineMajor = 0, lineMinor = 0;
    // When the field is not of the form a:b, numbers is false and only the source can match.
    const bool numbers = std::sscanf(field, "%u:%u", &lineMajor, &lineMinor) == 2;
    if (!NextField(line, pos, field, sizeof field)) return false;  // root
    if (!NextField(line, pos, point, sizeof point)) return false;
    bool separator = false;
    // The number of optional fields varies, so every field up to "-" is consumed; a line with no
    // "-" is rejected.
    while (NextField(line, pos, field, sizeof field)) {
        if (std::strcmp(field, "-") == 0) { separator = true; break; }
    }
    if (!separator || !NextField(line, pos, field, sizeof field)) return false;  // type
    char source[FieldSize];
    if (!NextField(line, pos, field, sizeof field)) return false;
    Unescape(field, source, sizeof source);

    // Example: for block device 11:0, a line with "11:0" matches whatever its source says.
    const bool sameNumbers = isBlock && numbers && lineMajor == major && lineMinor == minor;
    const bool sameSource = devicePath != nullptr && std::strcmp(source, devicePath) == 0;
    if (!sameNumbers && !sameSource) return false;
    // mountPoint is written only on a match, so it is left untouched when the function returns
    // false.
    Unescape(point, mountPoint, size);
    return true;
}

bool FindMountPoint(const char* mountinfoPath, bool isBlock, unsigned major, unsigned minor,
                    const char* devicePath, char* mountPoint, std::size_t size) {
    // The "e" mode flag asks glibc for close-on-exec on the table's descriptor.
    std::FILE* table = std::fopen(mountinfoPath, "re");
    if (table == nullptr) return false;
    // The source is also compared after resolving links (/dev/cdrom -> /dev/sr0).
    char resolved[FieldSize] = {};
    const bool hasResolved = devicePath != nullptr && ::realpath(devicePath, resolved) != nullptr;
    char line[4 * FieldSize];
    bool found = false;
    bool continuation = false;  // the rest of a line longer than the buffer
    while (!found && std::fgets(line, sizeof line, table) != nullptr) {
        // A line longer than the 4 * FieldSize - 1 characters fgets can hold arrives in several
        // pieces; only a piece ending in a newline completes the line.
        const bool whole = std::strchr(line, '\n') != nullptr;
        // Only the first piece of a line is parsed; the pieces after it are skipped until the one
        // with the newline.
        if (!continuation) {
            // The path as given is tried first; the resolved path is tried only if it was
            // obtained.
            found = MountLineNames(line, isBlock, major, minor, devicePath, mountPoint, size) ||
                    (hasResolved &&
                     MountLineNames(line, isBlock, major, minor, resolved, mountPoint, size));
        }
        continuation = !whole;
    }
    std::fclose(table);
    return found;
}

}  // namespace huzo
