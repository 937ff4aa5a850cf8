// Where the POSIX platform finds the system's trees, and the open(2) it uses for device
// nodes. The program uses the real ones; tests point them at temporary trees, so that
// nothing of the host's /dev, /sys, /proc or /run is read or written.
#pragma once

namespace huzo {

using OpenFunction = int (*)(void* context, const char* path, int flags);

struct PosixRoots {
    const char* dev = "/dev";    // device nodes: <dev>/srN
    const char* sys = "/sys";    // <sys>/block/srN/events_poll_msecs
    const char* proc = "/proc";  // <proc>/self/mountinfo
    const char* run = "/run";    // udev's database: <run>/udev/data/bMAJ:MIN
    // Opens a device node (errno set on failure); null: the system's open(2).
    OpenFunction open = nullptr;
    void* openContext = nullptr;
};

// Opens path with the roots' open function.
int OpenNode(const PosixRoots& roots, const char* path, int flags);

}  // namespace huzo
