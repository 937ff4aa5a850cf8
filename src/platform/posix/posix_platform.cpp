#include "platform/posix/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace huzo {

namespace {

std::uint64_t SteadyMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct PosixEvent {
    std::mutex mutex;
    std::condition_variable signalled;
    bool set = false;
};

constexpr int MaxOpticalNodes = 64;

}  // namespace

PosixPlatform::PosixPlatform() : startMs_(SteadyMs()) {}

PosixPlatform::~PosixPlatform() {
    if (lockSocket_ != -1) ::close(lockSocket_);
}

void PosixPlatform::SleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint32_t PosixPlatform::WallClockSeconds() {
    return static_cast<std::uint32_t>(std::time(nullptr));
}

std::uint64_t PosixPlatform::ElapsedMs() { return SteadyMs() - startMs_; }

int ListOpticalDeviceNumbers(const char* dev, int* numbers, int capacity) {
    DIR* dir = ::opendir(dev);
    if (dir == nullptr) return 0;
    int count = 0;
    while (dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        if (std::strncmp(name, "sr", 2) != 0 || name[2] == '\0') continue;
        int number = 0;
        bool digits = true;
        for (const char* c = name + 2; *c != '\0'; ++c) {
            if (*c < '0' || *c > '9' || number > 100000) { digits = false; break; }
            number = number * 10 + (*c - '0');
        }
        if (digits && count < capacity) numbers[count++] = number;
    }
    ::closedir(dir);
    std::sort(numbers, numbers + count);
    return count;
}

bool PosixPlatform::NextOpticalDevice(int& cursor, char* name, std::size_t size) {
    int numbers[MaxOpticalNodes];
    const int count = ListOpticalDeviceNumbers("/dev", numbers, MaxOpticalNodes);
    if (cursor < 0 || cursor >= count) return false;
    std::snprintf(name, size, "/dev/sr%d", numbers[cursor]);
    ++cursor;
    return true;
}

DeviceHandle PosixPlatform::OpenDevice(const char* name) {
    // Non-blocking, so that a drive without a disc opens too.
    const int fd = ::open(name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? InvalidDeviceHandle : static_cast<DeviceHandle>(fd);
}

void PosixPlatform::CloseDevice(DeviceHandle handle) {
    if (handle >= 0) ::close(static_cast<int>(handle));
}

std::size_t PosixPlatform::SystemDirectory(char* buffer, std::size_t size) {
    if (size > 0) buffer[0] = '\0';
    return 0;
}

LibraryHandle PosixPlatform::LoadLibrary(const char*) { return nullptr; }
void* PosixPlatform::GetProcAddress(LibraryHandle, const char*) { return nullptr; }
void PosixPlatform::FreeLibrary(LibraryHandle) {}

EventHandle PosixPlatform::CreateEvent() { return new (std::nothrow) PosixEvent; }

void PosixPlatform::SetEvent(EventHandle event) {
    auto* e = static_cast<PosixEvent*>(event);
    std::lock_guard<std::mutex> lock(e->mutex);
    e->set = true;
    e->signalled.notify_all();
}

WaitResult PosixPlatform::WaitForEvent(EventHandle event, std::uint32_t ms) {
    auto* e = static_cast<PosixEvent*>(event);
    if (e == nullptr) return WaitResult::Failed;
    std::unique_lock<std::mutex> lock(e->mutex);
    const bool set = e->signalled.wait_for(lock, std::chrono::milliseconds(ms), [e] { return e->set; });
    return set ? WaitResult::Signalled : WaitResult::TimedOut;
}

void PosixPlatform::CloseEvent(EventHandle event) { delete static_cast<PosixEvent*>(event); }

bool PosixPlatform::SystemErrorText(std::uint32_t code, char* text, std::size_t size,
                                    std::uint32_t& formatError) {
    const char* message = std::strerror(static_cast<int>(code));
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
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                     "HUZOFlash.%s", name);
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        ::close(fd);
        return false;
    }
    if (lockSocket_ != -1) ::close(lockSocket_);
    lockSocket_ = fd;
    return true;
}

void PosixPlatform::RequestRestart() {
    if (restart_) restart_();
}

}  // namespace huzo
