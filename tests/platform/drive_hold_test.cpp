// The drive held exclusively during an update and the kernel's media polling paused, on
// temporary trees: device nodes are plain files (or an open that answers as the kernel
// would), the sysfs value a plain file.
#include "platform/posix/drive_hold.h"
#include "platform/posix/posix_platform.h"

#include "temp_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace huzo::test {
namespace {

// An open(2) that records what it was asked and answers with the error set for a path,
// or opens the path for real.
struct OpenRecorder {
    // One record per call, failing or not, with the descriptor it returned or -1.
    struct Call {
        std::string path;
        int flags;
        int fd;
    };
    std::vector<Call> calls;
    std::string failPath;
    int failError = 0;

    static int Open(void* context, const char* path, int flags) {
        auto* self = static_cast<OpenRecorder*>(context);
        // Only the exact path in failPath fails, and only while failError is nonzero; every other
        // path is opened for real.
        if (self->failError != 0 && self->failPath == path) {
            self->calls.push_back({path, flags, -1});
            errno = self->failError;
            return -1;
        }
        const int fd = ::open(path, flags);
        self->calls.push_back({path, flags, fd});
        return fd;
    }
    void Install(PosixRoots& roots) {
        roots.open = &OpenRecorder::Open;
        roots.openContext = this;
    }
};

// F_GETFD fails on a descriptor number that is not open, which is how a closed descriptor shows.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

class DriveHoldTest : public ::testing::Test {
protected:
    // Each test gets its own tree: an empty sr0 node, a polling value of -1, a mount table with
    // only the root file system, and an empty run folder, all set as roots.
    DriveHoldTest() {
        node = tree.Write("dev/sr0", "");
        tree.Write("sys/block/sr0/events_poll_msecs", "-1\n");
        tree.Write("proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/vda1 rw\n");
        dev = tree.Path("dev");
        sys = tree.Path("sys");
        proc = tree.Path("proc");
        tree.MakeFolder("run");
        run = tree.Path("run");
        roots.dev = dev.c_str();
        roots.sys = sys.c_str();
        roots.proc = proc.c_str();
        roots.run = run.c_str();
        // From here on every open through roots passes through the recorder.
        recorder.Install(roots);
    }
    TempTree tree;
    std::string node, dev, sys, proc, run;
    PosixRoots roots;
    OpenRecorder recorder;
};

TEST_F(DriveHoldTest, HoldsWithAnExclusiveNonBlockingReadWriteOpenUntilReleased) {
    ExclusiveDriveHold hold(roots);
    ASSERT_EQ(hold.Hold(node.c_str()), ExclusiveDriveHold::Result::Held);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].path, node);
    // The flags are checked bit by bit: read-write access, exclusive, non-blocking, close-on-exec.
    const int flags = recorder.calls[0].flags;
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    EXPECT_NE(flags & O_EXCL, 0);
    EXPECT_NE(flags & O_NONBLOCK, 0);
    EXPECT_NE(flags & O_CLOEXEC, 0);
    EXPECT_EQ(flags & O_CREAT, 0);  // never makes a node
    EXPECT_TRUE(hold.Holding());
    const int fd = recorder.calls[0].fd;
    ASSERT_TRUE(IsOpen(fd));
    // Release closes the descriptor the hold opened.
    hold.Release();
    EXPECT_FALSE(hold.Holding());
    EXPECT_FALSE(IsOpen(fd));
    hold.Release();  // twice is harmless
}

TEST_F(DriveHoldTest, DescriptorClosedByTheDestructorAndByASecondHold) {
    {
        ExclusiveDriveHold hold(roots);
        ASSERT_EQ(hold.Hold(node.c_str()), ExclusiveDriveHold::Result::Held);
        // A second Hold on the same object opens again and must close the first descriptor.
        ASSERT_EQ(hold.Hold(node.c_str()), ExclusiveDriveHold::Result::Held);
        ASSERT_EQ(recorder.calls.size(), 2u);
        EXPECT_TRUE(IsOpen(recorder.calls[1].fd));
        // If the first was closed before the second open, the kernel may reuse its number, and
        // then the two can't be told apart.
        if (recorder.calls[0].fd != recorder.calls[1].fd) {
            EXPECT_FALSE(IsOpen(recorder.calls[0].fd));
        }
    }
    // Leaving the scope closes the remaining descriptor.
    EXPECT_FALSE(IsOpen(recorder.calls[1].fd));
}

TEST_F(DriveHoldTest, RefusalSaysWhatHoldsTheDrive) {
    struct Case {
        const char* name;
        int error;
        const char* mountinfo;
        ExclusiveDriveHold::Result result;
        const char* holder;
    };
    // The mount point's space is escaped as \040 in the table; the holder must come back with a
    // real space.
    const std::string mounted = "36 22 0:61 / /media/alice/MY\\040DISC ro - iso9660 " + node + " ro\n";
    // The source is another node whose path only starts with this one's, so it must not count as
    // this drive's mount.
    const std::string other = "36 22 0:61 / /media/alice/X ro - iso9660 " + node + "9 ro\n";
    const Case cases[] = {
        {"mounted", EBUSY, mounted.c_str(), ExclusiveDriveHold::Result::Mounted, "/media/alice/MY DISC"},
        {"another drive mounted", EBUSY, other.c_str(), ExclusiveDriveHold::Result::InUse, ""},
        {"held by another program", EBUSY, "", ExclusiveDriveHold::Result::InUse, ""},
        {"no right", EACCES, mounted.c_str(), ExclusiveDriveHold::Result::Unavailable, ""},
        {"gone", ENOENT, "", ExclusiveDriveHold::Result::Unavailable, ""},
    };
    // The no-right case has the drive mounted yet expects Unavailable: the mount table matters
    // only when the open fails with EBUSY.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is rewritten per case, always keeping the root line ahead of the case's line.
        tree.Write("proc/self/mountinfo", std::string("22 1 8:1 / / rw - ext4 /dev/vda1 rw\n") + c.mountinfo);
        recorder.failPath = node;
        recorder.failError = c.error;
        ExclusiveDriveHold hold(roots);
        EXPECT_EQ(hold.Hold(node.c_str()), c.result);
        EXPECT_FALSE(hold.Holding());
        EXPECT_STREQ(hold.Holder(), c.holder);
        // Error gives back the errno of the refused open.
        EXPECT_EQ(hold.Error(), c.error);
    }
}

TEST_F(DriveHoldTest, PollingPausedAndTheOldValueWrittenBack) {
    // Negative, positive and zero previous values are each kept and written back.
    for (const char* previous : {"-1", "2000", "0"}) {
        SCOPED_TRACE(previous);
        tree.Write("sys/block/sr0/events_poll_msecs", std::string(previous) + "\n");
        MediaPollingPause pause(roots);
        ASSERT_EQ(pause.Pause(node.c_str()), MediaPollingPause::Result::Paused);
        // 0 is written with no newline, and the value read before is reported without its newline.
        EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "0");
        EXPECT_STREQ(pause.PreviousValue(), previous);
        pause.Resume();
        // The old value goes back without the newline it was read with.
        EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), previous);
        // A second resume writes nothing.
        tree.Write("sys/block/sr0/events_poll_msecs", "777");
        pause.Resume();
        EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "777");
    }
}

TEST_F(DriveHoldTest, PollingGivenBackByTheDestructor) {
    tree.Write("sys/block/sr0/events_poll_msecs", "2000\n");
    {
        MediaPollingPause pause(roots);
        ASSERT_EQ(pause.Pause(node.c_str()), MediaPollingPause::Result::Paused);
        EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "0");
    }
    // Leaving the scope without Resume still writes the old value back.
    EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "2000");
}

TEST_F(DriveHoldTest, PollingLeftAloneWhereItIsNotADriveWeKnow) {
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"no sysfs entry", tree.Path("dev/sr7")},
        {"not an optical node", tree.Path("dev/sda")},
        {"a name that only starts like one", tree.Path("dev/sr0x")},
        {"no number", tree.Path("dev/sr")},
        {"a path climbing out", tree.Path("dev/../sr0/..")},
    };
    // A sysfs value exists for sda, so refusing sda shows the name is checked, not only whether
    // sysfs has an entry.
    tree.Write("sys/block/sda/events_poll_msecs", "2000\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaPollingPause pause(roots);
        // Every case is refused before anything is written.
        EXPECT_EQ(pause.Pause(c.path.c_str()), MediaPollingPause::Result::NoSuchNode);
        EXPECT_FALSE(pause.Paused());
    }
    EXPECT_EQ(tree.Read("sys/block/sda/events_poll_msecs"), "2000\n");
    EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "-1\n");
    // A missing drive's sysfs folder is not created.
    EXPECT_FALSE(std::filesystem::exists(tree.Path("sys/block/sr7")));
}

TEST_F(DriveHoldTest, PollingStaysOnWithoutTheRightToChangeIt) {
    // Like sysfs: the value belongs to root, readable by all.
    tree.Write("sys/block/sr0/events_poll_msecs", "-1\n", 0644);
    // The value file is 0644, writable only by its owner, so the unprivileged run can read it but
    // not change it.
    const std::string result = RunUnprivileged([&] {
        MediaPollingPause pause(roots);
        const bool noRight = pause.Pause(node.c_str()) == MediaPollingPause::Result::NoRight;
        // ", paused" would be appended if the pause counted itself in effect, making the result
        // differ.
        return std::string(noRight ? "no right" : "changed") + (pause.Paused() ? ", paused" : "");
    });
    EXPECT_EQ(result, "no right");
    EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "-1\n");
}

TEST_F(DriveHoldTest, PollingValueKeptWhilePausedAndGoneOnceBack) {
    tree.Write("sys/block/sr0/events_poll_msecs", "2000\n");
    MediaPollingPause pause(roots);
    ASSERT_EQ(pause.Pause(node.c_str()), MediaPollingPause::Result::Paused);
    // While paused, the old value is kept in a file under run named after the node, without its
    // newline.
    EXPECT_EQ(tree.Read("run/huzoflash/sr0"), "2000");
    pause.Resume();
    EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "2000");
    // Resume removes the kept file once the value is back.
    EXPECT_FALSE(std::filesystem::exists(tree.Path("run/huzoflash/sr0")));
}

// A drive that left the bus took its polling value with it: nothing is written back, and
// nothing is kept for a later run to write to whatever drive gets the name next.
TEST_F(DriveHoldTest, PollingOfADriveThatLeftIsNotKept) {
    tree.Write("sys/block/sr0/events_poll_msecs", "2000\n");
    MediaPollingPause pause(roots);
    ASSERT_EQ(pause.Pause(node.c_str()), MediaPollingPause::Result::Paused);
    // The drive's sysfs folder vanishes while it is paused.
    std::filesystem::remove_all(tree.Path("sys/block/sr0"));
    pause.Resume();
    // Resume does not recreate the folder by writing into it.
    EXPECT_FALSE(std::filesystem::exists(tree.Path("sys/block/sr0")));
    EXPECT_FALSE(std::filesystem::exists(tree.Path("run/huzoflash/sr0")));
}

// Where a drive is attached: the device above its SCSI host, the same for the node it
// comes back under at the same adapter or USB port.
TEST_F(DriveHoldTest, AttachmentIsTheDeviceAboveTheScsiHost) {
    struct Case {
        const char* node;
        const char* device;  // where <sys>/block/NODE/device leads (empty: no such link)
        const char* place;   // nullptr: none
    } cases[] = {
        {"sr1", "devices/pci0000:00/0000:00:05.0/virtio1/host2/target2:0:0/2:0:0:0",
         "devices/pci0000:00/0000:00:05.0/virtio1"},
        {"sr2", "devices/platform/dummy_hcd.0/usb1/1-1/1-1:1.0/host3/target3:0:0/3:0:0:0",
         "devices/platform/dummy_hcd.0/usb1/1-1/1-1:1.0"},
        {"sr3", "devices/tcm_loop_0/tcm_loop_adapter_0/host14/target14:0:1/14:0:1:0",
         "devices/tcm_loop_0/tcm_loop_adapter_0"},
        // A "host" that is only part of a name is no SCSI host.
        {"sr4", "devices/hostbridge/hosted/4:0:0:0", "devices/hostbridge/hosted/4:0:0:0"},
        {"sr5", "", nullptr},
    };
    // The expected place is fully resolved, so the tree's root is resolved too; the temporary
    // folder may itself sit behind a link.
    const std::string real = std::filesystem::canonical(tree.Root()).string() + "/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        if (c.device[0] != '\0') {
            tree.MakeFolder(c.device);
            // The link is made at <sys>/block/NODE/device and leads into a folder of the tree.
            tree.MakeFolder(std::string("sys/block/") + c.node);
            std::filesystem::create_directory_symlink(tree.Path(c.device),
                                                      tree.Path(std::string("sys/block/") + c.node + "/device"));
        }
        char place[512];
        // Given as /dev/NODE rather than under the tree's dev root; the call still finds the drive
        // under the tree's sys root.
        const std::string path = std::string("/dev/") + c.node;
        const bool known = DriveAttachmentPath(roots, path.c_str(), place, sizeof place);
        EXPECT_EQ(known, c.place != nullptr);
        if (c.place != nullptr) {
            // For sr1 the link ends in .../virtio1/host2/target2:0:0/2:0:0:0 and the place is
            // everything before host2.
            EXPECT_EQ(std::string(place), real + c.place);
        }
    }
    // 8 bytes cannot hold the place, so the call reports false instead of a truncated path.
    char place[8];
    EXPECT_FALSE(DriveAttachmentPath(roots, "/dev/sr1", place, sizeof place)) << "no room: nothing";
    // sda has no link in this tree and gives false.
    EXPECT_FALSE(DriveAttachmentPath(roots, "/dev/sda", place, sizeof place));
}

// A run killed with SIGKILL in the middle of an update leaves the drive unpolled; the next
// run's start puts the drive's own value back, and a pause never takes the 0 for it.
TEST_F(DriveHoldTest, PollingOfAKilledRunComesBackAtTheNextStart) {
    for (const bool startUp : {true, false}) {
        SCOPED_TRACE(startUp ? "restored at start-up" : "restored by the next pause");
        tree.Write("sys/block/sr0/events_poll_msecs", "-1\n");
        // The pipe lets the child tell the parent the pause has been made before it is killed.
        int paused[2];
        ASSERT_EQ(::pipe(paused), 0);
        const pid_t pid = ::fork();
        // The child holds the drive, pauses polling, reports p or n, then waits to be killed.
        if (pid == 0) {
            PosixPlatform platform(roots);
            char holder[64];
            platform.HoldDrive(node.c_str(), holder, sizeof holder);
            const char byte = platform.PauseMediaPolling(node.c_str()) ? 'p' : 'n';
            if (::write(paused[1], &byte, 1) != 1) ::_exit(1);
            // Never returns, so no destructor can write the value back.
            for (;;) ::pause();
        }
        ::close(paused[1]);
        char byte = 0;
        // Blocks until the child has paused, so the kill lands only after the 0 is written.
        ASSERT_EQ(::read(paused[0], &byte, 1), 1);
        ::close(paused[0]);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_EQ(byte, 'p');
        ASSERT_TRUE(WIFSIGNALED(status));
        // SIGKILL ran no cleanup, so the drive is left at 0.
        ASSERT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "0");

        if (startUp) {
            PosixPlatform next(roots);
            // A name unique to this process, so the single-instance lock does not clash with other
            // runs; taking it is what writes left values back.
            ASSERT_TRUE(next.AcquireSingleInstance(("drive-hold-test-" + std::to_string(::getpid())).c_str()));
            EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "-1");
        } else {
            MediaPollingPause next(roots);
            ASSERT_EQ(next.Pause(node.c_str()), MediaPollingPause::Result::Paused);
            // The new pause takes the kept -1 as the previous value, not the 0 it finds in sysfs.
            EXPECT_STREQ(next.PreviousValue(), "-1");
            next.Resume();
            EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "-1");
        }
        // Either way, the kept file is gone afterwards.
        EXPECT_FALSE(std::filesystem::exists(tree.Path("run/huzoflash/sr0")));
    }
}

TEST_F(DriveHoldTest, TwoRunsNeverPauseTheSameDrive) {
    tree.Write("sys/block/sr0/events_poll_msecs", "2000\n");
    MediaPollingPause first(roots);
    ASSERT_EQ(first.Pause(node.c_str()), MediaPollingPause::Result::Paused);
    // The second finds the drive paused by a live run: it neither takes the 0 as the value
    // to write back nor restores the first run's kept value under it.
    MediaPollingPause second(roots);
    EXPECT_EQ(second.Pause(node.c_str()), MediaPollingPause::Result::Busy);
    EXPECT_FALSE(second.Paused());
    // Writing left values back skips a drive whose pause is still live.
    RestoreLeftPolling(roots);
    EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "0");
    EXPECT_EQ(tree.Read("run/huzoflash/sr0"), "2000");
    first.Resume();
    EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "2000");
    // Free again once the first is done.
    EXPECT_EQ(second.Pause(node.c_str()), MediaPollingPause::Result::Paused);
}

TEST_F(DriveHoldTest, LeftValuesThatAreNotValuesAreDroppedNotWritten) {
    tree.Write("sys/block/sr0/events_poll_msecs", "0\n");
    tree.Write("sys/block/sr1/events_poll_msecs", "0\n");
    // A kept value that is not a number is removed without being written to sysfs.
    tree.Write("run/huzoflash/sr0", "1; reboot\n");
    tree.Write("run/huzoflash/sr1", "2000\n");
    // A lock file lying on disk, held by no run, does not stop sr1's value from being written
    // back.
    tree.Write("run/huzoflash/sr1.lock", "");
    // A kept value under a name that is not an optical node is left where it is.
    tree.Write("run/huzoflash/sda", "5\n");
    RestoreLeftPolling(roots);
    // sr0's sysfs value keeps its newline, showing nothing was written.
    EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "0\n");
    EXPECT_FALSE(std::filesystem::exists(tree.Path("run/huzoflash/sr0")));
    EXPECT_EQ(tree.Read("sys/block/sr1/events_poll_msecs"), "2000");
    EXPECT_FALSE(std::filesystem::exists(tree.Path("run/huzoflash/sr1")));
    EXPECT_TRUE(std::filesystem::exists(tree.Path("run/huzoflash/sda")));
}

TEST_F(DriveHoldTest, PlatformHoldsPausesAndGivesBackOnEveryWayOut) {
    tree.Write("sys/block/sr0/events_poll_msecs", "2000\n");
    {
        PosixPlatform platform(roots);
        // holder starts non-empty so the test sees Held clear it.
        char holder[64] = "x";
        EXPECT_EQ(platform.HoldDrive(node.c_str(), holder, sizeof holder), PlatformServices::DriveHoldResult::Held);
        EXPECT_STREQ(holder, "");
        EXPECT_TRUE(platform.PauseMediaPolling(node.c_str()));
        EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "0");
        platform.ResumeMediaPolling();
        EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "2000");
        platform.ReleaseDrive();

        // Taken again and left held: the platform's end gives both back.
        EXPECT_EQ(platform.HoldDrive(node.c_str(), holder, sizeof holder), PlatformServices::DriveHoldResult::Held);
        EXPECT_TRUE(platform.PauseMediaPolling(node.c_str()));
        EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "0");
    }
    // The platform's destructor resumes polling and releases the drive it left held.
    EXPECT_EQ(tree.Read("sys/block/sr0/events_poll_msecs"), "2000");
}

TEST_F(DriveHoldTest, PlatformReportsTheHolder) {
    tree.Write("proc/self/mountinfo", "36 22 0:61 / /media/bob/DATA ro - udf " + node + " ro\n");
    recorder.failPath = node;
    recorder.failError = EBUSY;
    PosixPlatform platform(roots);
    char holder[64] = {};
    EXPECT_EQ(platform.HoldDrive(node.c_str(), holder, sizeof holder), PlatformServices::DriveHoldResult::Mounted);
    EXPECT_STREQ(holder, "/media/bob/DATA");
    // A 6-byte buffer gets the first 5 characters and the terminator.
    char small[6];
    EXPECT_EQ(platform.HoldDrive(node.c_str(), small, sizeof small), PlatformServices::DriveHoldResult::Mounted);
    EXPECT_STREQ(small, "/medi");

    // With no mount listed, a busy drive is InUse and holder is cleared.
    tree.Write("proc/self/mountinfo", "");
    EXPECT_EQ(platform.HoldDrive(node.c_str(), holder, sizeof holder), PlatformServices::DriveHoldResult::InUse);
    EXPECT_STREQ(holder, "");
    // An error other than EBUSY, here EIO, gives NotHeld.
    recorder.failError = EIO;
    EXPECT_EQ(platform.HoldDrive(node.c_str(), holder, sizeof holder), PlatformServices::DriveHoldResult::NotHeld);
}

TEST_F(DriveHoldTest, ScanUsesTheDevRoot) {
    tree.Write("dev/sr10", "");
    tree.Write("dev/sr2", "");
    tree.Write("dev/sda", "");
    PosixPlatform platform(roots);
    std::vector<std::string> names;
    int cursor = 0;
    char name[128];
    while (platform.NextOpticalDevice(cursor, name, sizeof name)) names.push_back(name);
    // Names come back in numeric order, sr2 before sr10, and sda is skipped.
    EXPECT_EQ(names, (std::vector<std::string>{dev + "/sr0", dev + "/sr2", dev + "/sr10"}));
}

}  // namespace
}  // namespace huzo::test
