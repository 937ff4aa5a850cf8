#include "platform/posix/drive_hold.h"

#include "platform/posix/mount_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace huzo {

int OpenNode(const PosixRoots& roots, const char* path, int flags) {
    if (roots.open != nullptr) return roots.open(roots.openContext, path, flags);
    return ::open(path, flags);
}

bool OpticalNodeName(const char* devicePath, char* name, std::size_t size) {
    const char* slash = std::strrchr(devicePath, '/');
    const char* base = slash != nullptr ? slash + 1 : devicePath;
    if (std::strncmp(base, "sr", 2) != 0 || base[2] == '\0') return false;
    for (const char* c = base + 2; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') return false;
    if (std::strlen(base) + 1 > size) return false;
    std::snprintf(name, size, "%s", base);
    return true;
}

ExclusiveDriveHold::Result ExclusiveDriveHold::Hold(const char* devicePath) {
    Release();
    holder_[0] = '\0';
    error_ = 0;
    // Non-blocking as every open of the drive here: a drive without a disc opens too.
    const int fd = OpenNode(roots_, devicePath, O_RDWR | O_NONBLOCK | O_EXCL | O_CLOEXEC);
    if (fd >= 0) {
        fd_ = fd;
        return Result::Held;
    }
    error_ = errno;
    if (error_ != EBUSY) return Result::Unavailable;

    struct stat node {};
    const bool isBlock = ::stat(devicePath, &node) == 0 && S_ISBLK(node.st_mode);
    char mountinfo[256];
    std::snprintf(mountinfo, sizeof mountinfo, "%s/self/mountinfo", roots_.proc);
    if (FindMountPoint(mountinfo, isBlock, isBlock ? major(node.st_rdev) : 0,
                       isBlock ? minor(node.st_rdev) : 0, devicePath, holder_, sizeof holder_))
        return Result::Mounted;
    return Result::InUse;
}

void ExclusiveDriveHold::Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

// Reads the file's first line into text without its line end; false when it cannot be read.
bool ReadValue(const char* path, char* text, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::read(fd, text, size - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    text[std::strcspn(text, "\r\n")] = '\0';
    return text[0] != '\0';
}

bool WriteValue(const char* path, const char* text) {
    // O_TRUNC as a shell's "echo 0 >" does: sysfs ignores it, a plain file (tests) needs it.
    const int fd = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    const std::size_t length = std::strlen(text);
    const bool written = ::write(fd, text, length) == static_cast<ssize_t>(length);
    return (::close(fd) == 0) && written;
}

}  // namespace

MediaPollingPause::Result MediaPollingPause::Pause(const char* devicePath) {
    Resume();
    char name[32];
    if (!OpticalNodeName(devicePath, name, sizeof name)) return Result::NoSuchNode;
    char path[sizeof path_];
    std::snprintf(path, sizeof path, "%s/block/%s/events_poll_msecs", roots_.sys, name);
    char previous[sizeof previous_];
    if (!ReadValue(path, previous, sizeof previous)) return Result::NoSuchNode;
    if (!WriteValue(path, "0")) return Result::NoRight;
    std::snprintf(previous_, sizeof previous_, "%s", previous);
    std::snprintf(path_, sizeof path_, "%s", path);
    return Result::Paused;
}

void MediaPollingPause::Resume() {
    if (path_[0] == '\0') return;
    // Nothing more can be done when the old value does not go back: the kernel keeps the
    // drive unpolled until the next start of the system or the next write of the value.
    WriteValue(path_, previous_);
    path_[0] = '\0';
}

}  // namespace huzo
