// No heap allocation per command on the device back end.
#include "drive/tatapi.h"
#include "fake_device.h"
#include <cstring>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The no-throw form too, so that every allocation is counted and freed the same way.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace huzo {
namespace {

TEST(Allocation, DeviceBackEndCommandsAllocateNothing) {
    test::FakeDevicePlatform platform;
    platform.nodes = {0};
    test::RecordingDialogs dialogs;
    test::FakeSgIo device;
    TAtapi atapi(platform, dialogs, DeviceCall{&test::FakeSgIo::Call, &device});
    device.requests.reserve(64);
    static std::uint8_t buffer[65536];
    const long before = allocations.load();
    atapi.TestUnitReady();
    atapi.Inquiry(buffer);
    atapi.ReadFlash38(buffer, 0, 0);
    atapi.WriteFlash(buffer, 5, 0, 0xFFFE, 0);
    atapi.ReadImage(buffer, 0xFFFE);
    EXPECT_EQ(allocations.load() - before, 0);
}

// An ASPI layer that completes every request at once, and a platform whose events are
// counted: so everything the allocation counter sees is the back end's own.
std::uint32_t FakeSupportInfo() { return 0x0101; }
std::uint32_t FakeSend(void* request) {
    auto* header = static_cast<std::uint8_t*>(request);
    if (header[0] == SC_GET_DEV_TYPE) {
        auto* devType = static_cast<SrbGetDevType*>(request);
        devType->SRB_DeviceType = devType->SRB_Target == 0 && devType->SRB_Lun == 0 ? DTYPE_CDROM : 0;
    }
    header[1] = SS_COMP;
    return SS_COMP;
}

class FakeAspiPlatform : public test::FakeDevicePlatform {
public:
    bool IsNtFamily() override { return false; }
    std::size_t SystemDirectory(char* buffer, std::size_t size) override {
        return static_cast<std::size_t>(std::snprintf(buffer, size, "C:\\WINDOWS\\SYSTEM"));
    }
    LibraryHandle LoadLibrary(const char*) override { return this; }
    void* GetProcAddress(LibraryHandle, const char* name) override {
        if (std::strcmp(name, "SendASPI32Command") == 0) return reinterpret_cast<void*>(&FakeSend);
        if (std::strcmp(name, "GetASPI32SupportInfo") == 0) return reinterpret_cast<void*>(&FakeSupportInfo);
        return nullptr;
    }
    EventHandle CreateEvent() override { ++events; return &events; }
    WaitResult WaitForEvent(EventHandle, std::uint32_t) override { return WaitResult::Signalled; }
    int events = 0;
};

TEST(Allocation, AspiCommandsAllocateNothingOfTheirOwn) {
    FakeAspiPlatform platform;
    test::RecordingDialogs dialogs;
    TAtapi atapi(platform, dialogs);
    ASSERT_EQ(atapi.DriveCount, 1);
    static std::uint8_t buffer[65536];
    const long before = allocations.load();
    const int eventsBefore = platform.events;
    atapi.TestUnitReady();
    atapi.ReadFlash38(buffer, 0, 0);
    atapi.WriteFlash(buffer, 5, 0, 0xFFFE, 0);
    EXPECT_EQ(allocations.load() - before, 0);
    // The only per-command resource is the completion event.
    EXPECT_EQ(platform.events - eventsBefore, 3);
}

}  // namespace
}  // namespace huzo
