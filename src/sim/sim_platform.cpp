// The simulated platform: clocks, device nodes, library loading, events, error texts,
// single-instance names, registry and restart requests, all in memory.
#include "sim/sim_platform.h"

#include "drive/transport_layouts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <numeric>
#include <thread>

namespace huzo::sim {

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    // The comparison is byte by byte through tolower in the current C locale. The cast to unsigned
    // char keeps bytes above 127 valid arguments.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// What Windows says for the codes the program is likely to meet.
const char* WindowsErrorText(std::uint32_t code) {
    // Other codes give null, and SystemErrorText then builds a generic text.
    switch (code) {
    case 1: return "Incorrect function.";
    case 2: return "The system cannot find the file specified.";
    case 5: return "Access is denied.";
    case 6: return "The handle is invalid.";
    case 21: return "The device is not ready.";
    case 31: return "A device attached to the system is not functioning.";
    case 87: return "The parameter is incorrect.";
    case 121: return "The semaphore timeout period has expired.";
    case 1117: return "The request could not be performed because of an I/O device error.";
    default: return nullptr;
    }
}

constexpr std::uint32_t ErrorInsufficientBuffer = 122;

}  // namespace

SimPlatform::SimPlatform(const SimPlatformOptions& options)
    : options_(options), realStart_(std::chrono::steady_clock::now()) {
    // The constructor installs its own pump and routes the layer's signals to SetEvent. It then
    // makes its layer current, so the exported ASPI entry points reach the most recently built
    // platform.
    SetMessagePump(&pump_);
    aspi_.SetSignal(&SimPlatform::SignalFromAspi, this);
    SimAspiLayer::SetCurrent(&aspi_);
}

SimPlatform::~SimPlatform() {
    // The current layer is cleared only if it is still this platform's, so destroying an older
    // platform leaves a newer one connected.
    if (SimAspiLayer::Current() == &aspi_) SimAspiLayer::SetCurrent(nullptr);
}

// ---- clock ----

void SimPlatform::SleepMs(std::uint32_t ms) {
    // Inside WaitKeepingWindowAlive the whole wait was already recorded, so inner sleeps move the
    // clock without being counted again in SleptMs.
    if (!inAliveWait_) sleeps_.push_back(ms);
    AdvanceClock(ms);
}

void SimPlatform::WaitKeepingWindowAlive(std::uint32_t ms) {
    sleeps_.push_back(ms);
    aliveWaits_.push_back(ms);
    inAliveWait_ = true;
    // The base class does the waiting. The flag marks its span so that SleepMs calls during it are
    // not recorded twice.
    PlatformServices::WaitKeepingWindowAlive(ms);
    inAliveWait_ = false;
}

void SimPlatform::RunKeepingWindowAlive(BlockingCall call, void* context) {
    ++keptAliveCalls_;
    // The call runs directly on the calling thread; only the count records that it was kept alive.
    call(context);
}

void SimPlatform::AdvanceClock(std::uint64_t ms) {
    // In real time the thread actually sleeps; otherwise only the virtual clock moves. Either way,
    // leaves and arrivals that have come due are applied.
    if (options_.realTime) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    else virtualMs_ += ms;
    UpdatePresence();
}

bool SimPlatform::UserDataFolder(const char* sub, std::string& folder, std::string& why) {
    // With no folder set, the base implementation decides.
    if (dataFolder_.empty()) return PlatformServices::UserDataFolder(sub, folder, why);
    folder = dataFolder_;
    // The subfolder is appended with a trailing slash; for example, "data/" with "logs" gives
    // "data/logs/".
    if (sub != nullptr && sub[0] != '\0') folder += std::string(sub) + "/";
    return true;
}

std::uint64_t SimPlatform::ElapsedMs() {
    if (!options_.realTime) return virtualMs_;
    const auto elapsed = std::chrono::steady_clock::now() - realStart_;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::uint32_t SimPlatform::WallClockSeconds() {
    if (options_.realTime) return static_cast<std::uint32_t>(std::time(nullptr));
    // Only whole seconds of virtual time count; for example, 2500 ms adds 2 to the start.
    return options_.startEpochSeconds + static_cast<std::uint32_t>(virtualMs_ / 1000);
}

std::uint64_t SimPlatform::SleptMs() const {
    return std::accumulate(sleeps_.begin(), sleeps_.end(), std::uint64_t{0});
}

// ---- drives ----

int SimPlatform::AddDrive(SimulatedDrive& drive) {
    DriveSlot slot;
    slot.drive = &drive;
    slot.openFails = false;
    // A new slot has a node equal to its index until it leaves and comes back.
    drives_.push_back(slot);
    const int index = static_cast<int>(drives_.size()) - 1;
    drives_.back().node = index;
    // Eight targets to an adapter, so that every drive is within the reach of a scan.
    aspi_.AddDrive(drive, static_cast<std::uint8_t>(index / 8), static_cast<std::uint8_t>(index % 8), 0);
    return index;
}

SimulatedDrive* SimPlatform::Drive(int index) {
    if (index < 0 || index >= DriveCount()) return nullptr;
    return drives_[static_cast<std::size_t>(index)].drive;
}

void SimPlatform::SetOpenFails(int index, bool fails) {
    if (index >= 0 && index < DriveCount()) drives_[static_cast<std::size_t>(index)].openFails = fails;
}

void SimPlatform::DenyOpen(int index, DeniedCause cause, const std::string& group, const std::string& user) {
    if (index < 0 || index >= DriveCount()) return;
    DriveSlot& slot = drives_[static_cast<std::size_t>(index)];
    // A denial also makes every open fail. It is reported by DeniedDevices only after an open has
    // been tried.
    slot.openFails = true;
    slot.denied = true;
    slot.denial = DeniedDevice{};
    // The recorded path is the drive's node name at the time of the call, not any later one.
    DeviceName(index, slot.denial.Path, sizeof slot.denial.Path);
    std::snprintf(slot.denial.Group, sizeof slot.denial.Group, "%s", group.c_str());
    std::snprintf(slot.denial.User, sizeof slot.denial.User, "%s", user.c_str());
    slot.denial.Cause = cause;
}

int SimPlatform::DeniedDevices(DeniedDevice* devices, int capacity) {
    int count = 0;
    for (const DriveSlot& slot : drives_)
        if (slot.deniedSeen && count < capacity) devices[count++] = slot.denial;
    return count;
}

void SimPlatform::SetAspiAddress(int index, std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
    aspi_.SetDriveAddress(index, adapter, target, lun);
}

void SimPlatform::AddAspiDevice(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                                std::uint8_t deviceType) {
    aspi_.AddDevice(adapter, target, lun, deviceType);
}

void SimPlatform::DeviceName(int index, char* name, std::size_t size) const {
    // An index outside the list is used as the node itself. Node 0 gives "\\.\D:" or "/dev/sr0",
    // and node 1 gives "\\.\E:" or "/dev/sr1".
    const int node = index >= 0 && index < DriveCount() ? drives_[static_cast<std::size_t>(index)].node : index;
    if (options_.windowsDeviceNames) std::snprintf(name, size, "\\\\.\\%c:", 'D' + node);
    else std::snprintf(name, size, "/dev/sr%d", node);
}

std::string SimPlatform::DevicePathOf(int index) const {
    char name[32];
    DeviceName(index, name, sizeof name);
    return name;
}

int SimPlatform::SlotOfName(const char* name) const {
    for (int index = 0; index < DriveCount(); ++index) {
        // Absent drives are skipped, so a departed drive's name matches nothing.
        if (drives_[static_cast<std::size_t>(index)].absent) continue;
        char candidate[32];
        DeviceName(index, candidate, sizeof candidate);
        if (std::strcmp(candidate, name) == 0) return index;
    }
    return -1;
}

// A name longer than size is cut short (and then opens nothing); the scan goes on. A drive
// off the bus has no node.
bool SimPlatform::NextOpticalDevice(int& cursor, char* name, std::size_t size) {
    // Presence is updated first, so the scan reflects leaves and arrivals due by now.
    UpdatePresence();
    while (cursor >= 0 && cursor < DriveCount() && drives_[static_cast<std::size_t>(cursor)].absent) ++cursor;
    if (cursor < 0 || cursor >= DriveCount()) return false;
    if (name != nullptr && size > 0) DeviceName(cursor, name, size);
    ++cursor;
    return true;
}

// ---- drives that leave the bus and come back ----

void SimPlatform::UpdatePresence() {
    const std::uint64_t now = ElapsedMs();
    for (int index = 0; index < DriveCount(); ++index) {
        DriveSlot& slot = drives_[static_cast<std::size_t>(index)];
        // Only drives whose TakeBusLeave reports a leave are handled in this pass.
        if (!slot.drive->TakeBusLeave()) continue;
        slot.absent = true;
        slot.arriving = false;
        // Handles open on the drive are marked gone. DriveForHandle then refuses them even after
        // the drive returns, and a new open is needed.
        for (OpenDeviceRecord& record : handles_)
            if (record.index == index) record.gone = true;
        aspi_.SetDrivePresent(index, false);
        const std::int64_t back = slot.drive->Config().returnAfterMs;
        // A negative return time keeps the drive away for good.
        if (back >= 0) {
            slot.arriving = true;
            slot.arriveAtMs = now + static_cast<std::uint64_t>(back);
        }
        // Drives set through SetArrival to follow this drive's leave start their delay now. For
        // example, a 500 ms delay at 2000 ms arrives at 2500 ms.
        for (DriveSlot& other : drives_) {
            if (other.arrivalAfter != index) continue;
            other.arrivalAfter = -1;
            other.arriving = true;
            other.arriveAtMs = now + other.arrivalDelayMs;
        }
    }
    // Arrivals are checked only after all leaves are handled, so a drive with a delay of 0 arrives
    // in the same call.
    for (int index = 0; index < DriveCount(); ++index) {
        const DriveSlot& slot = drives_[static_cast<std::size_t>(index)];
        if (slot.arriving && now >= slot.arriveAtMs) Arrive(index);
    }
}

// Under a node no drive has had since this platform began, and at a new ASPI address.
void SimPlatform::Arrive(int index) {
    DriveSlot& slot = drives_[static_cast<std::size_t>(index)];
    int node = DriveCount();
    // The node is past every node any slot holds and at least the drive count, so a name is never
    // reused. For example, nodes 0 and 1 give 2 and then 3.
    for (const DriveSlot& other : drives_) node = std::max(node, other.node + 1);
    slot.node = node;
    slot.absent = false;
    slot.arriving = false;
    std::uint8_t target = 0;
    const std::uint8_t adapter = static_cast<std::uint8_t>(index / 8);
    // The lowest free target on the drive's own adapter is taken. If none is free, the old address
    // is kept.
    if (aspi_.FreeAddress(adapter, target)) aspi_.SetDriveAddress(index, adapter, target, 0);
    aspi_.SetDrivePresent(index, true);
}

bool SimPlatform::DrivePresent(int index) const {
    return index >= 0 && index < DriveCount() && !drives_[static_cast<std::size_t>(index)].absent;
}

bool SimPlatform::HandleGone(DeviceHandle handle) const {
    for (const OpenDeviceRecord& record : handles_)
        if (record.handle == handle && record.open) return record.gone;
    return false;
}

void SimPlatform::SetArrival(int index, int afterLeaveOf, std::uint64_t delayMs) {
    if (index < 0 || index >= DriveCount()) return;
    DriveSlot& slot = drives_[static_cast<std::size_t>(index)];
    // The drive starts absent and off the ASPI bus until the named drive leaves.
    slot.absent = true;
    slot.arrivalAfter = afterLeaveOf;
    slot.arrivalDelayMs = delayMs;
    aspi_.SetDrivePresent(index, false);
}

void SimPlatform::SetDriveAttachment(int index, const std::string& place) {
    if (index >= 0 && index < DriveCount()) drives_[static_cast<std::size_t>(index)].place = place;
}

bool SimPlatform::DriveAttachment(const char* devicePath, char* place, std::size_t size) {
    UpdatePresence();
    // The buffer is emptied first, so every false return with room leaves an empty text.
    if (size > 0) place[0] = '\0';
    const int index = devicePath != nullptr ? SlotOfName(devicePath) : -1;
    if (index < 0) return false;
    const std::string& text = drives_[static_cast<std::size_t>(index)].place;
    // An empty place or a buffer without room for the terminator gives false; for example, "usb-1"
    // needs size 6.
    if (text.empty() || text.size() + 1 > size) return false;
    std::memcpy(place, text.c_str(), text.size() + 1);
    return true;
}

// Each successful open gives a new handle, counting up from 1000 (no real descriptor).
DeviceHandle SimPlatform::OpenDevice(const char* name) {
    // Every call is counted, null names and failures included.
    ++openCalls_;
    if (name == nullptr) return InvalidDeviceHandle;
    UpdatePresence();
    for (int index = 0; index < DriveCount(); ++index) {
        char candidate[32];
        DeviceName(index, candidate, sizeof candidate);
        if (std::strcmp(candidate, name) != 0 || drives_[static_cast<std::size_t>(index)].absent) continue;
        DriveSlot& slot = drives_[static_cast<std::size_t>(index)];
        // A denied drive is marked as seen on any open attempt. DenyOpen also set openFails, so
        // the open then fails.
        if (slot.denied) slot.deniedSeen = true;
        if (slot.openFails) return InvalidDeviceHandle;
        // Handles only count up, so a closed handle's number never comes back.
        const DeviceHandle handle = nextHandle_++;
        handles_.push_back(OpenDeviceRecord{handle, index, true});
        return handle;
    }
    return InvalidDeviceHandle;
}

void SimPlatform::CloseDevice(DeviceHandle handle) {
    for (OpenDeviceRecord& record : handles_) {
        if (record.handle == handle && record.open) {
            record.open = false;
            return;
        }
    }
    // Closing a handle that is unknown or already closed is counted, not refused.
    ++badCloses_;
}

int SimPlatform::OpenHandles() const {
    int count = 0;
    for (const OpenDeviceRecord& record : handles_)
        if (record.open) ++count;
    return count;
}

SimulatedDrive* SimPlatform::DriveForHandle(DeviceHandle handle) {
    for (const OpenDeviceRecord& record : handles_)
        if (record.handle == handle && record.open && !record.gone) return Drive(record.index);
    return nullptr;
}

// ---- library loading ----

// Like GetSystemDirectoryA: the length without the terminator, or the size needed (with
// it) when the buffer is too small; then nothing is written.
std::size_t SimPlatform::SystemDirectory(char* buffer, std::size_t size) {
    const std::size_t length = systemDirectory_.size();
    if (length == 0) return 0;
    // For example, a 19-character directory with size 10 returns 20 and writes nothing; with size
    // 20 it copies and returns 19.
    if (buffer == nullptr || length + 1 > size) return length + 1;
    std::memcpy(buffer, systemDirectory_.c_str(), length + 1);
    return length;
}

LibraryHandle SimPlatform::LoadLibrary(const char* path) {
    if (path == nullptr) return nullptr;
    // Every non-null request is recorded before any check that could fail it.
    libraryRequests_.emplace_back(path);
    if (aspiMissing_ || systemDirectory_.empty()) return nullptr;
    // Only the full path, the system directory plus "\WNASPI32.DLL", loads, with case ignored; a
    // bare file name fails.
    if (!SameIgnoringCase(path, systemDirectory_ + "\\WNASPI32.DLL")) return nullptr;
    // Loads are counted, and GetProcAddress answers only while at least one is not freed.
    ++loadedLibraries_;
    return &libraryToken_;
}

void* SimPlatform::GetProcAddress(LibraryHandle library, const char* name) {
    if (library != &libraryToken_ || loadedLibraries_ == 0 || name == nullptr) return nullptr;
    // A name set as the missing entry point gets null, even one of the two known names.
    if (name == missingEntryPoint_) return nullptr;
    if (std::strcmp(name, "GetASPI32SupportInfo") == 0) {
        GetAspi32SupportInfoFn entry = &SimGetASPI32SupportInfo;
        return reinterpret_cast<void*>(entry);
    }
    if (std::strcmp(name, "SendASPI32Command") == 0) {
        SendAspi32CommandFn entry = &SimSendASPI32Command;
        return reinterpret_cast<void*>(entry);
    }
    return nullptr;
}

void SimPlatform::FreeLibrary(LibraryHandle library) {
    if (library == &libraryToken_ && loadedLibraries_ > 0) --loadedLibraries_;
}

// ---- events ----

SimPlatform::EventSlot* SimPlatform::Slot(EventHandle event) {
    // A handle is the address of a slot in events_. A closed slot does not match, so a closed
    // handle counts as a bad use.
    for (EventSlot& slot : events_)
        if (&slot == event && slot.open) return &slot;
    return nullptr;
}

// The pool holds EventPoolSize open events; one more fails as if the system had none left.
EventHandle SimPlatform::CreateEvent() {
    if (createEventFails_) return nullptr;
    // The first closed slot is reused and starts unsignalled, so a closed handle's address can
    // return as a new event.
    for (EventSlot& slot : events_) {
        if (slot.open) continue;
        slot.open = true;
        slot.signalled = false;
        ++eventsCreated_;
        return &slot;
    }
    return nullptr;
}

void SimPlatform::SetEvent(EventHandle event) {
    // A bad handle is counted, not reported to the caller.
    if (EventSlot* slot = Slot(event)) slot->signalled = true;
    else ++badEventUses_;
}

void SimPlatform::ResetEvent(EventHandle event) {
    if (EventSlot* slot = Slot(event)) slot->signalled = false;
    else ++badEventUses_;
}

// Pending ASPI work finishes when the caller waits for it; an event nobody signals makes
// the wait run its whole time on the clock and then time out.
WaitResult SimPlatform::WaitForEvent(EventHandle event, std::uint32_t ms) {
    // Every wait is recorded, failing ones included.
    waits_.push_back(ms);
    EventSlot* slot = Slot(event);
    if (slot == nullptr) {
        ++badEventUses_;
        return WaitResult::Failed;
    }
    if (waitFails_) return WaitResult::Failed;
    // Whatever the layer holds is completed, a deferred request or an owed signal, even one meant
    // for another event. Only if that sets this event through SignalFromAspi does the wait
    // succeed.
    if (!slot->signalled) aspi_.CompletePending();
    if (slot->signalled) return WaitResult::Signalled;
    // Otherwise the full time-out passes on the clock; for example, a 5000 ms wait moves it 5000
    // ms and returns TimedOut.
    AdvanceClock(ms);
    return WaitResult::TimedOut;
}

void SimPlatform::CloseEvent(EventHandle event) {
    if (EventSlot* slot = Slot(event)) {
        // This counts a handle closed while a finished SignalLater request has yet to set it.
        if (aspi_.OwesSignal(event)) ++eventsClosedBeforeSignal_;
        slot->open = false;
        slot->signalled = false;
        ++eventsClosed_;
    } else {
        ++badEventUses_;
    }
}

void SimPlatform::SignalFromAspi(void* context, void* event) {
    // The context is the platform that SetSignal passed in the constructor.
    static_cast<SimPlatform*>(context)->SetEvent(event);
}

// ---- error texts ----

void SimPlatform::SetErrorText(std::uint32_t code, const std::string& text) {
    // SetErrorText keeps one text per code, replacing an earlier one.
    for (auto& entry : errorTexts_) {
        if (entry.first == code) {
            entry.second = text;
            return;
        }
    }
    errorTexts_.emplace_back(code, text);
}

void SimPlatform::SetErrorTextFails(bool fails, std::uint32_t formatError) {
    errorTextFails_ = fails;
    formatError_ = formatError;
}

// A text that does not fit fails with ERROR_INSUFFICIENT_BUFFER (122), as FormatMessage does.
bool SimPlatform::SystemErrorText(std::uint32_t code, char* text, std::size_t size,
                                  std::uint32_t& formatError) {
    // Every request is recorded, failures included.
    errorTextRequests_.push_back(code);
    if (errorTextFails_) {
        formatError = formatError_;
        return false;
    }
    std::string message;
    bool found = false;
    // If a code appears twice, the last entry wins.
    for (const auto& entry : errorTexts_) {
        if (entry.first == code) {
            message = entry.second;
            found = true;
        }
    }
    if (!found) {
        if (const char* known = WindowsErrorText(code)) {
            message = known;
        } else {
            char generic[48];
            // For example, code 1234 gives "System error 1234.".
            std::snprintf(generic, sizeof generic, "System error %lu.", static_cast<unsigned long>(code));
            message = generic;
        }
    }
    // The size must include the terminator; "Access is denied." has 17 characters and needs 18.
    if (text == nullptr || message.size() + 1 > size) {
        formatError = ErrorInsufficientBuffer;
        return false;
    }
    std::memcpy(text, message.c_str(), message.size() + 1);
    return true;
}

// ---- single instance, registry ----

bool SimPlatform::AcquireSingleInstance(const char* name) {
    // Only the first acquire of a name succeeds, with null taken as the empty name. No name is
    // ever released.
    return instances_.insert(name != nullptr ? name : "").second;
}

RegistryAccess* SimPlatform::Registry() { return registryAvailable_ ? &registry_ : nullptr; }

// ---- around an update ----

std::size_t SimPlatform::DriveCommands() const {
    std::size_t commands = 0;
    // The count of commands comes from the drives' traces, so each event records how many commands
    // had been sent before it.
    for (const DriveSlot& slot : drives_) commands += slot.drive->Trace().size();
    return commands;
}

void SimPlatform::NoteProtection(const char* kind, const char* text) {
    // Each event takes a snapshot of the command count and restart count at this moment.
    protectionEvents_.push_back(ProtectionEvent{kind, text, DriveCommands(), restarts_});
}

bool SimPlatform::BlockShutdown(const char* reason) {
    NoteProtection("block shutdown", reason);
    // When powerFrom_ is set it decides; otherwise the configured availability is the answer.
    shutdownBlocked_ = powerFrom_ ? powerFrom_->BlockShutdown(reason) : shutdownBlockAvailable_;
    return shutdownBlocked_;
}

void SimPlatform::ReleaseShutdownBlock() {
    NoteProtection("release shutdown block", "");
    if (powerFrom_) powerFrom_->ReleaseShutdownBlock();
    shutdownBlocked_ = false;
}

}  // namespace huzo::sim

namespace huzo::sim {

// ---- the drive kept from other programs ----

void SimPlatform::SetDriveHold(int index, DriveHoldResult result, const std::string& holder) {
    // A negative index is ignored. Gaps left by growth default to Held with no holder.
    if (index < 0) return;
    if (driveHolds_.size() <= static_cast<std::size_t>(index))
        driveHolds_.resize(static_cast<std::size_t>(index) + 1, {DriveHoldResult::Held, ""});
    driveHolds_[static_cast<std::size_t>(index)] = {result, holder};
}

PlatformServices::DriveHoldResult SimPlatform::HoldDrive(const char* devicePath, char* holder,
                                                          std::size_t size) {
    // The request is recorded before the lookup.
    driveEvents_.push_back(ProtectionEvent{"hold drive", devicePath, DriveCommands(), restarts_});
    if (size > 0) holder[0] = '\0';
    DriveHoldResult result = DriveHoldResult::Held;
    // Each configured index is matched by its current device name; a later match overrides an
    // earlier one, and an unknown path is Held.
    for (std::size_t index = 0; index < driveHolds_.size(); ++index) {
        char name[32];
        DeviceName(static_cast<int>(index), name, sizeof name);
        if (std::strcmp(name, devicePath) != 0) continue;
        result = driveHolds_[index].first;
        if (size > 0) std::snprintf(holder, size, "%s", driveHolds_[index].second.c_str());
    }
    // Only a Held result is remembered, and that path is what ReleaseDrive logs.
    if (result == DriveHoldResult::Held) heldDrive_ = devicePath;
    return result;
}

void SimPlatform::ReleaseDrive() {
    driveEvents_.push_back(ProtectionEvent{"release drive", heldDrive_, DriveCommands(), restarts_});
    heldDrive_.clear();
}

bool SimPlatform::PauseMediaPolling(const char* devicePath) {
    driveEvents_.push_back(ProtectionEvent{"pause polling", devicePath, DriveCommands(), restarts_});
    // The path is kept only when pausing is possible, and ResumeMediaPolling logs it.
    if (pollingPausable_) pausedDrive_ = devicePath;
    return pollingPausable_;
}

void SimPlatform::ResumeMediaPolling() {
    driveEvents_.push_back(ProtectionEvent{"resume polling", pausedDrive_, DriveCommands(), restarts_});
    pausedDrive_.clear();
}

}  // namespace huzo::sim
