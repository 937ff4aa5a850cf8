/*
 * Implements the platform services on Linux over the roots given at construction. Clock and sleeps
 * come from std::chrono, optical drives are the <dev>/srN nodes, and events are a mutex with a
 * condition variable. The single-instance lock is an abstract Unix socket. The drive hold, the
 * media-polling pause, signals, the command thread and the bus power services are delegated to the
 * members that own them. The destructor tears down in a fixed order: the command thread stops
 * before polling is resumed and the drive hold is released.
 */
#include "platform/posix/posix_platform.h"

#include "platform/posix/data_folder.h"
#include "platform/posix/device_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace huzo {

namespace {

// The steady clock is used so that ElapsedMs does not jump when the wall clock is changed.
std::uint64_t SteadyMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// set stays true until ResetEvent, so a wait that starts after SetEvent returns at once; waiting
// never clears it.
struct PosixEvent {
    std::mutex mutex;
    std::condition_variable signalled;
    bool set = false;
};

// At most this many sr nodes are enumerated; beyond it, the lowest numbers are kept.
constexpr int MaxOpticalNodes = 64;

}  // namespace

PosixPlatform::PosixPlatform(const PosixRoots& roots)
    : roots_(roots), startMs_(SteadyMs()), hold_(roots_), polling_(roots_) {}

PosixPlatform::~PosixPlatform() {
    commandThread_.Stop();
    polling_.Resume();
    hold_.Release();
    if (lockSocket_ != -1) ::close(lockSocket_);
    ReleaseShutdownBlock();
}

void PosixPlatform::SleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint32_t PosixPlatform::WallClockSeconds() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

// Counts from the platform's construction, not from process start.
std::uint64_t PosixPlatform::ElapsedMs() { return SteadyMs() - startMs_; }

int ListOpticalDeviceNumbers(const char* dev, int* numbers, int capacity) {
    DIR* dir = ::opendir(dev);
    if (dir == nullptr) return 0;
    int count = 0;
    while (dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        // "sr" and a number as the kernel writes it (no leading zero), which is also how
        // the node is named again when it is opened.
        if (std::strncmp(name, "sr", 2) != 0 || name[2] == '\0') continue;
        // "sr0" is kept, but "sr01" and "sr00" are skipped.
        if (name[2] == '0' && name[3] != '\0') continue;
        int number = 0;
        bool digits = true;
        for (const char* c = name + 2; *c != '\0'; ++c) {
            // The digit loop stops before the int can overflow: "sr1234567" is rejected once
            // number passes 100000.
            if (*c < '0' || *c > '9' || number > 100000) { digits = false; break; }
            number = number * 10 + (*c - '0');
        }
        // With capacity <= 0 the directory is still read, but nothing is kept and the function
        // returns 0.
        if (!digits || capacity <= 0) continue;
        if (count < capacity) {
            numbers[count++] = number;
            continue;
        }
        // Full: the new number replaces the highest one kept, if it is lower.
        int* highest = std::max_element(numbers, numbers + count);
        if (number < *highest) *highest = number;
    }
    ::closedir(dir);
    std::sort(numbers, numbers + count);
    return count;
}

bool PosixPlatform::NextOpticalDevice(int& cursor, char* name, std::size_t size) {
    int numbers[MaxOpticalNodes];
    // The list is re-read on each call and cursor indexes the sorted result, so nodes that appear
    // or vanish between calls shift the entries. Example: cursor 0 over {0, 2} names <dev>/sr0,
    // and the next call names <dev>/sr2.
    const int count = ListOpticalDeviceNumbers(roots_.dev, numbers, MaxOpticalNodes);
    if (cursor < 0 || cursor >= count) return false;
    std::snprintf(name, size, "%s/sr%d", roots_.dev, numbers[cursor]);
    ++cursor;
    return true;
}

DeviceHandle PosixPlatform::OpenDevice(const char* name) {
    // Non-blocking, so that a drive without a disc opens too.
    const int fd = OpenNode(roots_, name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    const bool denied = fd < 0 && (errno == EACCES || errno == EPERM);
    // The list of refused nodes follows the latest open of each.
    int at = 0;
    while (at < deniedCount_ && std::strcmp(denied_[at], name) != 0) ++at;
    // A refusal is recorded only when the name is not yet listed, fits in 63 characters and there
    // is room; otherwise it goes unrecorded.
    if (denied && at == deniedCount_ && deniedCount_ < DeniedCapacity && std::strlen(name) < sizeof denied_[0])
        std::snprintf(denied_[deniedCount_++], sizeof denied_[0], "%s", name);
    // Any other outcome, a success or a different error such as ENOENT, removes the entry and
    // shifts the later ones down, keeping their order.
    if (!denied && at < deniedCount_) {
        for (int i = at + 1; i < deniedCount_; ++i) std::memcpy(denied_[i - 1], denied_[i], sizeof denied_[0]);
        --deniedCount_;
    }
    return fd < 0 ? InvalidDeviceHandle : static_cast<DeviceHandle>(fd);
}

int PosixPlatform::DeniedDevices(DeniedDevice* devices, int capacity) {
    // The group list is read once and used for every node.
    const std::vector<gid_t> groups = ProcessGroups(roots_);
    const int groupCount = static_cast<int>(groups.size());
    int count = 0;
    for (int i = 0; i < deniedCount_ && count < capacity; ++i) {
        NodeAccessFacts facts;
        // A node gone since the scan is no longer a question of rights.
        if (!GatherNodeAccessFacts(roots_, denied_[i], ::geteuid(), groups.data(), groupCount, facts)) continue;
        DeniedDevice& device = devices[count++];
        device = DeniedDevice{};
        std::snprintf(device.Path, sizeof device.Path, "%s", denied_[i]);
        std::snprintf(device.Group, sizeof device.Group, "%s", facts.Group);
        std::snprintf(device.User, sizeof device.User, "%s", facts.User);
        device.Cause = DiagnoseDenied(facts);
    }
    return count;
}

void PosixPlatform::CloseDevice(DeviceHandle handle) {
    if (handle >= 0) ::close(static_cast<int>(handle));
}

// There is no system directory here: the buffer gets an empty string and the length is 0.
std::size_t PosixPlatform::SystemDirectory(char* buffer, std::size_t size) {
    if (size > 0) buffer[0] = '\0';
    return 0;
}

// Library loading is not available on this platform: handles are null and lookups find nothing.
LibraryHandle PosixPlatform::LoadLibrary(const char*) { return nullptr; }
void* PosixPlatform::GetProcAddress(LibraryHandle, const char*) { return nullptr; }
void PosixPlatform::FreeLibrary(LibraryHandle) {}

// With nothrow, a failed allocation yields a null handle, which WaitForEvent reports as Failed.
EventHandle PosixPlatform::CreateEvent() { return new (std::nothrow) PosixEvent; }

void PosixPlatform::SetEvent(EventHandle event) {
    auto* e = static_cast<PosixEvent*>(event);
    std::lock_guard<std::mutex> lock(e->mutex);
    e->set = true;
    e->signalled.notify_all();
}

void PosixPlatform::ResetEvent(EventHandle event) {
    auto* e = static_cast<PosixEvent*>(event);
    std::lock_guard<std::mutex> lock(e->mutex);
    e->set = false;
}

WaitResult PosixPlatform::WaitForEvent(EventHandle event, std::uint32_t ms) {
    auto* e = static_cast<PosixEvent*>(event);
    if (e == nullptr) return WaitResult::Failed;
    std::unique_lock<std::mutex> lock(e->mutex);
    // The predicate makes spurious wakeups harmless, and the wait returns at once when set is
    // already true.
    const bool set = e->signalled.wait_for(lock, std::chrono::milliseconds(ms), [e] { return e->set; });
    return set ? WaitResult::Signalled : WaitResult::TimedOut;
}

void PosixPlatform::CloseEvent(EventHandle event) { delete static_cast<PosixEvent*>(event); }

bool PosixPlatform::SystemErrorText(std::uint32_t code, char* text, std::size_t size,
                                    std::uint32_t& formatError) {
    const char* message = std::strerror(static_cast<int>(code));
    // A size of 0 also fails here, since even an empty message needs 1 byte.
    if (message == nullptr || std::strlen(message) + 1 > size) {
        formatError = 122;  // the text does not fit (ERROR_INSUFFICIENT_BUFFER)
        return false;
    }
    std::snprintf(text, size, "%s", message);
    return true;
}

bool PosixPlatform::AcquireSingleInstance(const char* name) {
    // An abstract Unix socket name is one per machine (per network namespace) whoever
    // binds it, so a copy started by another user or with sudo finds it held too. The
    // kernel releases it when the process ends, however it ends.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // no lock to be had; let the program run
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays '\0' from the zero-initialisation, which is what makes the name abstract.
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                     "HUZOFlash.%s", name);
    // An abstract name is exactly the given bytes, with no trailing NUL. Example: name "x" gives
    // "\0HUZOFlash.x", 12 bytes after the family field.
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    // bind fails when another process already holds the name, and false then tells the caller it
    // is not the only copy.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        ::close(fd);
        return false;
    }
    // A second successful call replaces the earlier lock socket.
    if (lockSocket_ != -1) ::close(lockSocket_);
    lockSocket_ = fd;
    // The one copy now: what a copy that was killed during an update left paused comes back.
    RestoreLeftPolling(roots_);
    return true;
}

void PosixPlatform::RunKeepingWindowAlive(BlockingCall call, void* context) {
    // The message pump is passed as a captureless lambda with this as its context.
    commandThread_.Run(
        call, context, [](void* platform) { static_cast<PosixPlatform*>(platform)->ProcessMessagesExceptInput(); },
        this);
}

void PosixPlatform::RequestRestart() {
    // With no handler set, a restart request does nothing.
    if (restart_) restart_();
}

PlatformServices::DriveHoldResult PosixPlatform::HoldDrive(const char* devicePath, char* holder,
                                                           std::size_t size) {
    // holder stays empty unless the result is Mounted.
    if (size > 0) holder[0] = '\0';
    switch (hold_.Hold(devicePath)) {
    case ExclusiveDriveHold::Result::Held:
        return DriveHoldResult::Held;
    case ExclusiveDriveHold::Result::Mounted:
        if (size > 0) std::snprintf(holder, size, "%s", hold_.Holder());
        return DriveHoldResult::Mounted;
    case ExclusiveDriveHold::Result::InUse:
        return DriveHoldResult::InUse;
    case ExclusiveDriveHold::Result::Unavailable:
        // Unavailable falls through to the message below and NotHeld.
        break;
    }
    std::fprintf(stderr, "huzoflash: %s not held exclusively (%s); the update goes on\n", devicePath,
                 std::strerror(hold_.Error()));
    return DriveHoldResult::NotHeld;
}

void PosixPlatform::ReleaseDrive() { hold_.Release(); }

bool PosixPlatform::PauseMediaPolling(const char* devicePath) {
    switch (polling_.Pause(devicePath)) {
    case MediaPollingPause::Result::Paused:
        return true;
    case MediaPollingPause::Result::NoRight:
        std::fprintf(stderr, "huzoflash: the kernel's media polling of %s stays on (no right to "
                             "change it); the update goes on\n", devicePath);
        return false;
    case MediaPollingPause::Result::Busy:
        std::fprintf(stderr, "huzoflash: the kernel's media polling of %s is paused by another run; "
                             "it stays as that run left it\n", devicePath);
        return false;
    // A missing node gives false with no message.
    case MediaPollingPause::Result::NoSuchNode:
        break;
    }
    return false;
}

void PosixPlatform::ResumeMediaPolling() { polling_.Resume(); }

bool PosixPlatform::DriveAttachment(const char* devicePath, char* place, std::size_t size) {
    return DriveAttachmentPath(roots_, devicePath, place, size);
}

bool PosixPlatform::BlockShutdown(const char* reason) {
    // Any earlier lock is closed first, so repeated calls hold at most one.
    ReleaseShutdownBlock();
    // This default text is printed when no bus power service is installed.
    char error[200] = "no system bus service for it";
    if (power_ != nullptr) inhibitor_ = power_->TakeInhibitor(reason, error, sizeof error);
    if (inhibitor_ >= 0) return true;
    std::fprintf(stderr, "huzoflash: the computer is not kept from shutting down or sleeping during the update (%s)\n",
                 error);
    return false;
}

void PosixPlatform::ReleaseShutdownBlock() {
    if (inhibitor_ >= 0) ::close(inhibitor_);
    inhibitor_ = -1;
}

BatteryStatus PosixPlatform::Battery() {
    // With no service installed, the battery state is a default BatteryStatus.
    return power_ != nullptr ? power_->Battery() : BatteryStatus{};
}

bool PosixPlatform::UserDataFolder(const char* sub, std::string& folder, std::string& why) {
    // getenv gives null for an unset variable, and that null is passed on unchanged.
    return PosixUserDataFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), sub, folder, why);
}

}  // namespace huzo
