// No heap allocation per command on the device back end.
#include "drive/tatapi.h"
#include "fake_device.h"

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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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

}  // namespace
}  // namespace huzo
