// Every command block byte for byte, with its direction and transfer length, as it
// reaches the device back end's system call.
#include "drive/tatapi.h"
#include "fake_device.h"

#include <gtest/gtest.h>

#include <functional>

namespace huzo {
namespace {

// One parameter row: a readable name, a lambda that issues the command through TAtapi and returns
// its status, the twelve command bytes expected on the wire, the SG_DXFER_* direction and the
// transfer length in bytes.
struct CommandCase {
    const char* name;
    std::function<std::uint8_t(TAtapi&, std::uint8_t*)> send;
    std::uint8_t cdb[12];
    int direction;  // SG_DXFER_*
    unsigned length;
};

class CommandSetTest : public ::testing::TestWithParam<CommandCase> {};

// Builds a TAtapi over a fake platform with a single node and a FakeSgIo that records each request
// it is handed, then issues the row's command and checks the one recorded request.
TEST_P(CommandSetTest, SendsTheBlockWithItsDirectionAndLength) {
    test::FakeDevicePlatform platform;
    platform.nodes = {0};
    test::RecordingDialogs dialogs;
    test::FakeSgIo device;
    TAtapi atapi(platform, dialogs, DeviceCall{&test::FakeSgIo::Call, &device});
    // Anything recorded while the constructor ran is dropped, so exactly one request, the row's
    // own, is expected below.
    device.requests.clear();

    // Big enough for the largest row, ReadImage's 65534 bytes; static keeps 64 KiB off the stack.
    static std::uint8_t buffer[65536];
    const CommandCase& c = GetParam();
    // Every row must report status 1; a zero or error status would mean the command never reached
    // the fake as expected.
    EXPECT_EQ(c.send(atapi, buffer), 1);
    ASSERT_EQ(device.requests.size(), 1u);
    const test::SgIoRequest& request = device.requests[0];
    EXPECT_EQ(request.hdr.cmd_len, 12);
    // Each byte is checked separately so a failure names the row and the exact byte that differs.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(request.cdb[i], c.cdb[i]) << c.name << " byte " << i;
    EXPECT_EQ(request.hdr.dxfer_direction, c.direction) << c.name;
    EXPECT_EQ(request.hdr.dxfer_len, c.length) << c.name;
    EXPECT_EQ(request.fd, 100);
}

// Multi-byte fields are big-endian. For example, WriteFlash with length 0xF000 puts 0xF0, 0x00 in
// bytes 8 and 9, with dxfer_len 61440; word 0xBEEF ends the block as 0xBE, 0xEF.
const CommandCase Cases[] = {
    {"TestUnitReady", [](TAtapi& a, std::uint8_t*) { return a.TestUnitReady(); },
     {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SG_DXFER_NONE, 0},
    {"Inquiry", [](TAtapi& a, std::uint8_t* b) { return a.Inquiry(b); },
     {0x12, 0, 0, 0, 0x32, 0, 0, 0, 0, 0, 0, 0}, SG_DXFER_FROM_DEV, 50},
    {"RequestSense", [](TAtapi& a, std::uint8_t* b) { return a.RequestSense(b); },
     {0x03, 0, 0, 0, 0x0E, 0, 0, 0, 0, 0, 0, 0}, SG_DXFER_FROM_DEV, 14},
    {"StopPlayScan", [](TAtapi& a, std::uint8_t*) { return a.StopPlayScan(); },
     {0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SG_DXFER_NONE, 0},
    {"StopUnit", [](TAtapi& a, std::uint8_t*) { return a.StopUnit(); },
     {0x1B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SG_DXFER_NONE, 0},
    {"ModeSenseCaps", [](TAtapi& a, std::uint8_t* b) { return a.ModeSenseCaps(b); },
     {0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00, 0, 0, 0}, SG_DXFER_FROM_DEV, 256},
    {"GetEventStatus class 0x10 length 8", [](TAtapi& a, std::uint8_t* b) { return a.GetEventStatus(b, 0x10, 8); },
     {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0x00, 0x08, 0, 0, 0}, SG_DXFER_FROM_DEV, 8},
    {"WriteFlash mode 5 bank 2 length 0xF000", [](TAtapi& a, std::uint8_t* b) { return a.WriteFlash(b, 5, 2, 0xF000, 0); },
     {0x5A, 0, 0x38, 0x48, 0x55, 0xA0, 0x05, 0x02, 0xF0, 0x00, 0x00, 0x00}, SG_DXFER_TO_DEV, 61440},
    {"WriteFlash commit 0xE8 word 0x57", [](TAtapi& a, std::uint8_t* b) { return a.WriteFlash(b, 4, 0xE8, 128, 0x57); },
     {0x5A, 0, 0x38, 0x48, 0x55, 0xA0, 0x04, 0xE8, 0x00, 0x80, 0x00, 0x57}, SG_DXFER_TO_DEV, 128},
    {"WriteFlash word high byte first", [](TAtapi& a, std::uint8_t* b) { return a.WriteFlash(b, 5, 0xF8, 128, 0xBEEF); },
     {0x5A, 0, 0x38, 0x48, 0x55, 0xA0, 0x05, 0xF8, 0x00, 0x80, 0xBE, 0xEF}, SG_DXFER_TO_DEV, 128},
    {"ReadFlash38 bank 1 at 0xE000", [](TAtapi& a, std::uint8_t* b) { return a.ReadFlash38(b, 1, 0xE000); },
     {0x5A, 0, 0x38, 0x48, 0x55, 0x11, 0xE0, 0x00, 0x00, 0x01, 0, 0}, SG_DXFER_FROM_DEV, 256},
    {"ReadFlash32 bank 1 at 0xE000", [](TAtapi& a, std::uint8_t* b) { return a.ReadFlash32(b, 1, 0xE000); },
     {0x5A, 0, 0x32, 0x48, 0x55, 0x10, 0xE0, 0x00, 0x01, 0x00, 0, 0}, SG_DXFER_FROM_DEV, 256},
    {"ReadAreaInfo", [](TAtapi& a, std::uint8_t* b) { return a.ReadAreaInfo(b); },
     {0x5A, 0, 0x38, 0x48, 0x55, 0xA3, 0, 0, 0, 0, 0, 0}, SG_DXFER_FROM_DEV, 16},
    {"WriteArea bank 3 at 0x140 length 128", [](TAtapi& a, std::uint8_t* b) { return a.WriteArea(b, 3, 0x140, 128); },
     {0x5A, 0, 0x38, 0x48, 0x55, 0xA2, 0x00, 0x03, 0x01, 0x40, 0x00, 0x80}, SG_DXFER_TO_DEV, 128},
    {"ReadImage 0xFFFE", [](TAtapi& a, std::uint8_t* b) { return a.ReadImage(b, 0xFFFE); },
     {0x5A, 0, 0x33, 0x48, 0x55, 0x10, 0x00, 0x00, 0xFF, 0xFE, 0, 0}, SG_DXFER_FROM_DEV, 65534},
};

// Each row becomes its own test, named from its name field.
INSTANTIATE_TEST_SUITE_P(AllCommands, CommandSetTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so every
                             // other character becomes '_': "ReadImage 0xFFFE" turns into
                             // "ReadImage_0xFFFE".
                             std::string name;
                             // The cast to unsigned char keeps std::isalnum defined for bytes
                             // above 0x7F.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
}  // namespace huzo
