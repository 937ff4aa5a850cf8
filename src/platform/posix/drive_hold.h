// Keeping everyone else away from a drive while it is flashed (Linux):
// - ExclusiveDriveHold opens the drive's node a second time with O_EXCL. While that open
//   lasts the kernel refuses mounts and other exclusive opens of the drive (EBUSY), while
//   ordinary opens and their SG_IO, the update's own among them, still pass. A drive that
//   is mounted or already held exclusively makes the open fail with EBUSY: the hold then
//   reports what holds it.
// - MediaPollingPause sets the kernel's media polling of the drive
//   (<sys>/block/srN/events_poll_msecs) to 0 and writes the previous value back at the end.
//   Writing it needs root; without the right the update goes on with polling left as it is.
//   The value to write back is kept in <run>/huzoflash/srN before 0 is written, and the file
//   removed once it is back, so that a run that was killed (SIGKILL, the OOM killer, a
//   crash) leaves it for the next run to restore (RestoreLeftPolling) instead of taking 0
//   for the drive's own value. <run>/huzoflash/srN.lock, locked for as long as a run has the
//   drive's polling paused, keeps two copies from pausing the same drive and a live run's
//   file from being taken for a dead one's.
#pragma once

#include "platform/posix/posix_roots.h"

#include <cstddef>

namespace huzo {

class ExclusiveDriveHold {
public:
    enum class Result {
        Held,         // the drive is ours until Release
        Mounted,      // mounted; Holder() names the mount point
        InUse,        // held exclusively by another program
        Unavailable,  // the exclusive open failed for another reason: Error() has errno
    };

    explicit ExclusiveDriveHold(const PosixRoots& roots) : roots_(roots) {}
    ~ExclusiveDriveHold() { Release(); }
    ExclusiveDriveHold(const ExclusiveDriveHold&) = delete;
    ExclusiveDriveHold& operator=(const ExclusiveDriveHold&) = delete;

    Result Hold(const char* devicePath);
    void Release();
    bool Holding() const { return fd_ >= 0; }
    const char* Holder() const { return holder_; }
    int Error() const { return error_; }

private:
    const PosixRoots& roots_;
    int fd_ = -1;
    int error_ = 0;
    char holder_[256] = {};
};

class MediaPollingPause {
public:
    enum class Result {
        Paused,      // polling is off until Resume
        NoSuchNode,  // not a drive whose polling this program knows (not srN, no sysfs file)
        NoRight,     // the value could not be written (not root): polling stays as it was
        Busy,        // another run has this drive's polling paused: it stays as it is
    };

    explicit MediaPollingPause(const PosixRoots& roots) : roots_(roots) {}
    ~MediaPollingPause() { Resume(); }
    MediaPollingPause(const MediaPollingPause&) = delete;
    MediaPollingPause& operator=(const MediaPollingPause&) = delete;

    Result Pause(const char* devicePath);
    // Writes the previous value back; does nothing when nothing was paused.
    void Resume();
    bool Paused() const { return path_[0] != '\0'; }
    const char* PreviousValue() const { return previous_; }

private:
    const PosixRoots& roots_;
    char path_[256] = {};
    char previous_[24] = {};
    char kept_[256] = {};  // <run>/huzoflash/srN while it holds previous_
    int lock_ = -1;        // <run>/huzoflash/srN.lock, locked while paused
};

// Writes back every polling value a run that ended without giving it back left under
// <run>/huzoflash (drives whose lock no live run holds), and removes its file.
void RestoreLeftPolling(const PosixRoots& roots);

// Where the optical drive at devicePath is attached: the real path of
// <sys>/block/srN/device up to (not including) its SCSI host ("/sys/devices/pci0000:00/
// 0000:00:05.0/virtio1" for ".../virtio1/host2/target2:0:0/2:0:0:0", or the USB
// interface ".../usb1/1-1/1-1:1.0" above a usb-storage host). A drive that leaves the bus
// and comes back at the same adapter or USB port has the same place, whatever its node
// and host numbers then. False when the node is not srN or sysfs does not know it.
bool DriveAttachmentPath(const PosixRoots& roots, const char* devicePath, char* place, std::size_t size);

// The kernel name of an optical drive's node ("sr0" for "/dev/sr0"); false for anything
// that is not "srN".
bool OpticalNodeName(const char* devicePath, char* name, std::size_t size);

}  // namespace huzo
