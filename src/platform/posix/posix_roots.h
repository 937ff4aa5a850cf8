// Where the POSIX platform finds the system's trees, and the open(2) it uses for device
// nodes. The program uses the real ones; tests point them at temporary trees, so that
// nothing of the host's /dev, /sys, /proc or /run is read or written.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

#include <cstddef>

namespace huzo {

using OpenFunction = int (*)(void* context, const char* path, int flags);
// The account database and the process's groups, in the forms of getgrgid_r, getpwuid_r
// getgroups and getegid.
using GroupLookupFunction = int (*)(gid_t gid, group* entry, char* buffer, std::size_t size, group** found);
using UserLookupFunction = int (*)(uid_t uid, passwd* entry, char* buffer, std::size_t size, passwd** found);
using GroupListFunction = int (*)(int size, gid_t* list);
using EffectiveGroupFunction = gid_t (*)();

struct PosixRoots {
    const char* dev = "/dev";    // device nodes: <dev>/srN
    const char* sys = "/sys";    // <sys>/block/srN/events_poll_msecs
    const char* proc = "/proc";  // <proc>/self/mountinfo
    const char* run = "/run";    // udev's database: <run>/udev/data/bMAJ:MIN
    // Opens a device node (errno set on failure); null: the system's open(2).
    OpenFunction open = nullptr;
    void* openContext = nullptr;
    // null: the system's getgrgid_r, getpwuid_r, getgroups and getegid.
    GroupLookupFunction lookUpGroup = nullptr;
    UserLookupFunction lookUpUser = nullptr;
    GroupListFunction listGroups = nullptr;
    EffectiveGroupFunction effectiveGroup = nullptr;
};

// Opens path with the roots' open function.
int OpenNode(const PosixRoots& roots, const char* path, int flags);

}  // namespace huzo
