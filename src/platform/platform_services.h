// Operating-system services the program needs, behind one interface so that every
// wait, clock reading and message-processing pass can run on a simulated clock in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace huzo {

// A device handle as the operating system gives it (Windows HANDLE, POSIX file descriptor).
using DeviceHandle = std::intptr_t;
constexpr DeviceHandle InvalidDeviceHandle = -1;
// The handle of no drive: a value that no open file or device can have, so that a command
// sent without a drive fails rather than reaching something else. On Windows that is the
// null handle; on Linux 0 is standard input, and no descriptor is negative.
#if defined(_WIN32)
constexpr DeviceHandle NoDeviceHandle = 0;
#else
constexpr DeviceHandle NoDeviceHandle = -1;
#endif

using LibraryHandle = void*;
using EventHandle = void*;

enum class WaitResult { Signalled, TimedOut, Failed };

// An optical drive the device scan could not open for lack of rights, and why.
enum class DeniedCause {
    NotInOwnerGroup,     // the user is not in the group that owns the node
    GroupNotInSession,   // the user was added to that group after this session began
    NoSeatAccess,        // the node is given to the user at the machine's active seat, not to this session
    NoRights,            // in the group, yet its rights do not allow reading and writing
};
// Room for a user or group name of any length the system allows (Linux: 256 bytes).
inline constexpr std::size_t AccountNameSize = 257;
struct DeniedDevice {
    char Path[64];                // the node ("/dev/sr0")
    char Group[AccountNameSize];  // the group that owns the node (its number when it has no name)
    char User[AccountNameSize];   // the user running the program
    DeniedCause Cause;
};

// The longest a kept-alive wait goes between two message passes (plus the pass itself).
constexpr std::uint32_t AliveWaitSliceMs = 10;
// Before each drive command a pass is made when none has been made for this long, so that a
// run of short commands (each over before its own wait makes a pass) does not leave the
// window without one: with the command's own passes every AliveWaitSliceMs, no two passes
// lie more than AlivePassDueMs + AliveWaitSliceMs apart while commands go out.
constexpr std::uint32_t AlivePassDueMs = AliveWaitSliceMs / 2;

// The power supply as the system reports it. known is false where the system cannot say
// (no battery service, a desktop machine without a battery, an older system).
struct BatteryStatus {
    bool known = false;
    bool onBattery = false;  // running on the battery rather than mains power
    int percent = -1;        // charge left, 0 to 100, when known
};

// Processes the window messages of the user-interface thread. The toolkit in use
// (Qt, Win32, headless) installs one; without one, message processing does nothing.
class MessagePump {
public:
    virtual ~MessagePump() = default;
    // Processes every pending message (the application's "process messages").
    virtual void ProcessMessages() = 0;
    // Removes at most one pending message and dispatches it; true when there was one.
    virtual bool PumpOneMessage() = 0;
    // A pass made while a drive command is under way: paints, timers and the system's own
    // messages are processed, while the user's input (keys, clicks) stays queued for the
    // next ordinary pass, so that nothing the user does can start anything before the
    // command has ended. A toolkit that cannot tell them apart processes everything.
    virtual void ProcessMessagesExceptInput() { ProcessMessages(); }
};

// Registry access in the shape of the classic registry class: a root fixed to the
// local-machine hive, keys opened without creating them, one key open at a time.
class RegistryAccess {
public:
    virtual ~RegistryAccess() = default;
    // Opens the key at path (below HKEY_LOCAL_MACHINE) without creating it.
    virtual bool OpenKey(const char* path) = 0;
    // Opens a subkey of the key that is open now, relative to it.
    virtual bool OpenSubKey(const char* name) = 0;
    // Names of the subkeys of the open key, in the order the registry lists them,
    // each terminated by '\0', the whole list by an empty name. Returns the count.
    virtual int SubKeyNames(char* names, std::size_t size) = 0;
    // Reads a string value; false when it is missing or not a string.
    virtual bool ReadString(const char* name, char* text, std::size_t size) = 0;
    // Reads a binary value into data; Missing when there is no such value, Empty when it
    // is a binary value without any bytes (nothing is read, data keeps what it held),
    // WrongShape when it exists with another type or another size.
    enum class BinaryRead { Ok, Missing, Empty, WrongShape };
    virtual BinaryRead ReadBinary(const char* name, std::uint8_t* data, std::size_t size) = 0;
    virtual bool WriteBinary(const char* name, const std::uint8_t* data, std::size_t size) = 0;
    virtual void CloseKey() = 0;
};

class PlatformServices {
public:
    virtual ~PlatformServices() = default;

    // Time. SleepMs processes no window messages.
    virtual void SleepMs(std::uint32_t ms) = 0;
    // Wall-clock time in whole seconds.
    virtual std::uint32_t WallClockSeconds() = 0;
    // Milliseconds since an arbitrary start on the same clock as SleepMs (for reports).
    virtual std::uint64_t ElapsedMs() = 0;

    // Waits ms milliseconds on the clock of SleepMs and ElapsedMs with the window kept
    // alive: a message pass (paints, timers) at the start and then at least every
    // AliveWaitSliceMs, and the wait ends once ms have passed since it began, however long
    // the passes took. For the update's fixed waits, where a plain sleep would leave the
    // window unpainted for seconds.
    virtual void WaitKeepingWindowAlive(std::uint32_t ms) {
        const std::uint64_t end = ElapsedMs() + ms;
        for (;;) {
            ProcessMessages();
            const std::uint64_t now = ElapsedMs();
            if (now >= end) return;
            const std::uint64_t left = end - now;
            SleepMs(static_cast<std::uint32_t>(left < AliveWaitSliceMs ? left : AliveWaitSliceMs));
        }
    }

    // The blocking system call of one drive command (context is the caller's), run so that
    // the window stays alive while it lasts: where the platform has a command thread
    // running, call runs there while this thread makes a message pass (input left queued,
    // ProcessMessagesExceptInput) at least every AliveWaitSliceMs; otherwise (no window,
    // tests on the virtual clock) it runs here. Either way call has run exactly once and
    // returned when this returns, also when a message pass throws: then the exception
    // leaves only after the call has returned.
    using BlockingCall = void (*)(void* context);
    virtual void RunKeepingWindowAlive(BlockingCall call, void* context) { call(context); }

    // Window messages, through the installed pump.
    void SetMessagePump(MessagePump* pump) { pump_ = pump; }
    void ProcessMessages() {
        if (pump_) {
            pump_->ProcessMessages();
            lastPassMs_ = ElapsedMs();
        }
    }
    void ProcessMessagesExceptInput() {
        if (pump_) {
            pump_->ProcessMessagesExceptInput();
            lastPassMs_ = ElapsedMs();
        }
    }
    // A pass with the input left queued when none has been made for AlivePassDueMs (the
    // drive layer asks before each command).
    void PassIfDue() {
        if (pump_ && ElapsedMs() - lastPassMs_ >= AlivePassDueMs) ProcessMessagesExceptInput();
    }
    bool PumpOneMessage() { return pump_ ? pump_->PumpOneMessage() : false; }

    // Operating-system family: true for the NT family (device back end), false for the
    // older family (ASPI back end).
    virtual bool IsNtFamily() = 0;

    // Optical device nodes of the device scan, in scan order. cursor starts at 0 and is
    // advanced by each call; returns false when there are no more candidates. name gets
    // the path to open (Windows: "\\.\D:"; Linux: "/dev/sr0").
    virtual bool NextOpticalDevice(int& cursor, char* name, std::size_t size) = 0;
    // Opens a device for read and write; InvalidDeviceHandle when that fails.
    virtual DeviceHandle OpenDevice(const char* name) = 0;
    virtual void CloseDevice(DeviceHandle handle) = 0;
    // The drives the device scans so far could not open for lack of rights (permission
    // denied; a node that does not exist is not one), at most capacity of them. Systems
    // that tell nothing of the kind return 0.
    virtual int DeniedDevices(DeniedDevice* devices, int capacity) {
        (void)devices;
        (void)capacity;
        return 0;
    }

    // Library loading (the ASPI layer).
    // Writes the system directory into buffer; returns its length (0 on failure). A
    // result of size or more means the buffer was too small and holds nothing useful.
    virtual std::size_t SystemDirectory(char* buffer, std::size_t size) = 0;
    virtual LibraryHandle LoadLibrary(const char* path) = 0;
    virtual void* GetProcAddress(LibraryHandle library, const char* name) = 0;
    virtual void FreeLibrary(LibraryHandle library) = 0;

    // Events: manual reset, created not signalled. CreateEvent returns nullptr on failure.
    virtual EventHandle CreateEvent() = 0;
    virtual void SetEvent(EventHandle event) = 0;
    virtual void ResetEvent(EventHandle event) = 0;
    virtual WaitResult WaitForEvent(EventHandle event, std::uint32_t ms) = 0;
    virtual void CloseEvent(EventHandle event) = 0;

    // The system's text for an error code. Returns false and sets formatError when the
    // text cannot be had or does not fit size bytes.
    virtual bool SystemErrorText(std::uint32_t code, char* text, std::size_t size,
                                 std::uint32_t& formatError) = 0;

    // Single-instance lock: true when this process now holds the lock of that name,
    // false when another process already held it.
    virtual bool AcquireSingleInstance(const char* name) = 0;

    // The registry (may be null where the platform has none).
    virtual RegistryAccess* Registry() = 0;

    // Asks the system to restart the computer. The result is not examined.
    virtual void RequestRestart() = 0;

    // Keeping other programs away from the drive during an update (a platform without
    // such a service keeps the defaults: nothing held, nothing paused).
    //
    // Holds the drive's device node so that nothing else can mount it or hold it until
    // ReleaseDrive. Mounted and InUse: another program has it (holder gets the mount point
    // for Mounted) and the update must not start; NotHeld: the hold cannot be had for
    // another reason and the update goes on without it.
    enum class DriveHoldResult { Held, NotHeld, Mounted, InUse };
    virtual DriveHoldResult HoldDrive(const char* devicePath, char* holder, std::size_t size) {
        (void)devicePath;
        if (size > 0) holder[0] = '\0';
        return DriveHoldResult::NotHeld;
    }
    virtual void ReleaseDrive() {}
    // Stops the system's own polling of the drive for media changes until
    // ResumeMediaPolling; false when it cannot (the update goes on).
    virtual bool PauseMediaPolling(const char* devicePath) {
        (void)devicePath;
        return false;
    }
    virtual void ResumeMediaPolling() {}

    // Where the drive at devicePath is attached, as text that stays the same when the drive
    // leaves the bus and comes back at the same place under another node (Linux: the device
    // above its SCSI host in sysfs, such as the host adapter or the USB port's interface).
    // False where the system cannot tell: a drive that left is then found again only as the
    // one fitting drive.
    virtual bool DriveAttachment(const char* devicePath, char* place, std::size_t size) = 0;

    // Around an update (the update's protection scope asks for these and gives each back
    // on every way out). A platform that has none of these services keeps the defaults:
    // nothing held, nothing known.
    //
    // Keeps the computer from shutting down, restarting, suspending, hibernating and
    // idling into sleep until ReleaseShutdownBlock. reason says what is being done, for
    // the system to show. True when the system holds it; false when it cannot be had (the
    // update goes on; the platform reports that where such things are reported).
    virtual bool BlockShutdown(const char* reason) { (void)reason; return false; }
    // Gives back what BlockShutdown took; nothing when nothing is held.
    virtual void ReleaseShutdownBlock() {}
    // The power supply now.
    virtual BatteryStatus Battery() { return BatteryStatus{}; }

    // Requests from outside to end or stop the program (a hang-up, an interrupt, a
    // termination) held back from HoldProcessEnd to ReleaseProcessEnd, so that nothing but
    // the update itself decides when its commands stop. Every request that came meanwhile
    // is kept, once each: HeldEndRequest(i) names the i-th in the order they are carried out
    // (from 0; null past the last), and ActOnHeldEndRequest carries them out in that order,
    // each as the program would have answered it, after the program has reported how the
    // update ended. A platform without such requests keeps the defaults.
    virtual void HoldProcessEnd() {}
    virtual void ReleaseProcessEnd() {}
    virtual const char* HeldEndRequest(int index) {
        (void)index;
        return nullptr;
    }
    virtual void ActOnHeldEndRequest() {}

    // The folder where the program keeps this user's files (copies of firmware, the
    // history), with sub (a plain name, or empty) below it, made where missing. folder ends
    // with the path separator. False with why when there is none or it cannot be made.
    virtual bool UserDataFolder(const char* sub, std::string& folder, std::string& why) {
        (void)sub;
        folder.clear();
        why = "this system has no folder for the program's files";
        return false;
    }

private:
    MessagePump* pump_ = nullptr;
    std::uint64_t lastPassMs_ = 0;  // on the clock of ElapsedMs
};

}  // namespace huzo
