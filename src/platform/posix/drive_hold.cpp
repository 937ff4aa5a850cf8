#include "platform/posix/drive_hold.h"

#include "platform/file_access.h"
#include "platform/posix/mount_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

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

bool DriveAttachmentPath(const PosixRoots& roots, const char* devicePath, char* place, std::size_t size) {
    if (size > 0) place[0] = '\0';
    char name[32];
    if (!OpticalNodeName(devicePath, name, sizeof name)) return false;
    char link[256];
    std::snprintf(link, sizeof link, "%s/block/%s/device", roots.sys, name);
    char real[4096];
    if (::realpath(link, real) == nullptr) return false;
    // The last "hostN" component: what lies above it is the adapter or the USB interface.
    const char* host = nullptr;
    for (const char* p = std::strstr(real, "/host"); p != nullptr; p = std::strstr(p + 1, "/host")) {
        const char* digits = p + 5;
        const char* end = digits;
        while (*end >= '0' && *end <= '9') ++end;
        if (end != digits && (*end == '/' || *end == '\0')) host = p;
    }
    const std::size_t length = host != nullptr ? static_cast<std::size_t>(host - real) : std::strlen(real);
    if (length == 0 || length + 1 > size) return false;
    std::memcpy(place, real, length);
    place[length] = '\0';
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


// The folder of kept polling values, made when make is set; false when it is not there (or
// is not a plain folder: a link there is refused).
bool KeptFolder(const PosixRoots& roots, char* folder, std::size_t size, bool make) {
    std::snprintf(folder, size, "%s/huzoflash", roots.run);
    if (make && ::mkdir(folder, 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    return ::lstat(folder, &info) == 0 && S_ISDIR(info.st_mode);
}

// Locks <folder>/<name>.lock without waiting: its descriptor, or -1 when another run holds
// it (or it cannot be had).
int LockDrive(const char* folder, const char* name) {
    char path[256];
    std::snprintf(path, sizeof path, "%s/%s.lock", folder, name);
    const int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A kept value is what the kernel takes: an optional minus sign and digits.
bool PlausibleValue(const char* text) {
    const char* digits = text[0] == '-' ? text + 1 : text;
    if (*digits == '\0' || std::strlen(text) > 12) return false;
    for (const char* c = digits; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

// Writes back the value a dead run kept for drive name (its lock is held by the caller),
// and removes the file.
void RestoreKept(const PosixRoots& roots, const char* folder, const char* name) {
    char kept[256];
    std::snprintf(kept, sizeof kept, "%s/%s", folder, name);
    char value[24];
    if (!ReadValue(kept, value, sizeof value)) return;
    char sysfs[256];
    std::snprintf(sysfs, sizeof sysfs, "%s/block/%s/events_poll_msecs", roots.sys, name);
    // A file that is not a value is dropped rather than written to the kernel.
    if (!PlausibleValue(value) || WriteValue(sysfs, value)) ::unlink(kept);
}

}  // namespace

MediaPollingPause::Result MediaPollingPause::Pause(const char* devicePath) {
    Resume();
    char name[32];
    if (!OpticalNodeName(devicePath, name, sizeof name)) return Result::NoSuchNode;
    char path[sizeof path_];
    std::snprintf(path, sizeof path, "%s/block/%s/events_poll_msecs", roots_.sys, name);
    char folder[200];
    const bool keeping = KeptFolder(roots_, folder, sizeof folder, true);
    int lock = -1;
    if (keeping) {
        lock = LockDrive(folder, name);
        if (lock < 0) return Result::Busy;
        // A dead run's value first: the 0 it left is not the drive's own.
        RestoreKept(roots_, folder, name);
    }
    char previous[sizeof previous_];
    if (!ReadValue(path, previous, sizeof previous)) {
        if (lock >= 0) ::close(lock);
        return Result::NoSuchNode;
    }
    // Kept before 0 is written; where it cannot be kept the pause still goes on, given back
    // by this run as before.
    char kept[sizeof kept_] = "";
    if (keeping) {
        std::snprintf(kept, sizeof kept, "%s/%s", folder, name);
        std::string why;
        if (!WriteFileWhole(kept, reinterpret_cast<const std::uint8_t*>(previous), std::strlen(previous), why))
            kept[0] = '\0';
    }
    if (!WriteValue(path, "0")) {
        if (kept[0] != '\0') ::unlink(kept);
        if (lock >= 0) ::close(lock);
        return Result::NoRight;
    }
    std::snprintf(previous_, sizeof previous_, "%s", previous);
    std::snprintf(path_, sizeof path_, "%s", path);
    std::snprintf(kept_, sizeof kept_, "%s", kept);
    lock_ = lock;
    return Result::Paused;
}

void MediaPollingPause::Resume() {
    if (path_[0] == '\0') return;
    // Nothing more can be done when the old value does not go back: the kernel keeps the
    // drive unpolled until the next start of the system or the next write of the value (or
    // the next run, which finds the kept value).
    if (WriteValue(path_, previous_) && kept_[0] != '\0') ::unlink(kept_);
    // A drive that has left the bus took its value with it: no later run may write it to
    // whatever drive gets the node's name next.
    else if (kept_[0] != '\0' && ::access(path_, F_OK) != 0 && errno == ENOENT) ::unlink(kept_);
    path_[0] = '\0';
    kept_[0] = '\0';
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
}

void RestoreLeftPolling(const PosixRoots& roots) {
    char folder[200];
    if (!KeptFolder(roots, folder, sizeof folder, false)) return;
    DIR* listing = ::opendir(folder);
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        char name[32];
        // Only "srN": locks and half-written files are not kept values.
        if (!OpticalNodeName(entry->d_name, name, sizeof name)) continue;
        const int lock = LockDrive(folder, name);
        if (lock < 0) continue;  // a live run has that drive
        RestoreKept(roots, folder, name);
        ::close(lock);
    }
    ::closedir(listing);
}

}  // namespace huzo
