// The thirteen packet commands: constant templates, caller's values written big-endian
// into a local copy, handed to ExecuteCommand. The flash reads, the image read and the
// area descriptor are used whole: a reply that came back short fails like a refused one.
// Replies that may be shorter than asked (INQUIRY, capabilities, sense, events) do not.
#include "drive/tatapi.h"

namespace huzo {

namespace {

// Each command copies its template into a local block before writing the caller's values, so the
// constexpr originals never change and no call inherits bytes from an earlier one. Where the
// transfer length also appears in the block, the same variable feeds both places, so the two
// always agree.
constexpr CommandBlock TestUnitReadyTemplate{{0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
constexpr CommandBlock InquiryTemplate{{0x12, 0, 0, 0, 0x32, 0, 0, 0, 0, 0, 0, 0}};
constexpr CommandBlock RequestSenseTemplate{{0x03, 0, 0, 0, 0x0E, 0, 0, 0, 0, 0, 0, 0}};
constexpr CommandBlock StopPlayScanTemplate{{0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
constexpr CommandBlock StopUnitTemplate{{0x1B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
constexpr CommandBlock ModeSenseCapsTemplate{{0x5A, 0, 0x2A, 0, 0, 0, 0, 0x01, 0x00, 0, 0, 0}};
constexpr CommandBlock GetEventStatusTemplate{{0x4A, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
constexpr CommandBlock WriteFlashTemplate{{0x5A, 0, 0x38, 0x48, 0x55, 0xA0, 0, 0, 0, 0, 0, 0}};
constexpr CommandBlock ReadFlash32Template{{0x5A, 0, 0x32, 0x48, 0x55, 0x10, 0, 0, 0, 0, 0, 0}};
constexpr CommandBlock ReadFlash38Template{{0x5A, 0, 0x38, 0x48, 0x55, 0x11, 0, 0, 0, 0, 0, 0}};
constexpr CommandBlock ReadAreaInfoTemplate{{0x5A, 0, 0x38, 0x48, 0x55, 0xA3, 0, 0, 0, 0, 0, 0}};
constexpr CommandBlock WriteAreaTemplate{{0x5A, 0, 0x38, 0x48, 0x55, 0xA2, 0, 0, 0, 0, 0, 0}};
constexpr CommandBlock ReadImageTemplate{{0x5A, 0, 0x33, 0x48, 0x55, 0x10, 0, 0, 0, 0, 0, 0}};

}  // namespace

std::uint8_t TAtapi::TestUnitReady() {
    CommandBlock block = TestUnitReadyTemplate;
    return ExecuteCommand(block, nullptr, 0, DirNone);
}

std::uint8_t TAtapi::Inquiry(std::uint8_t* buffer) {
    CommandBlock block = InquiryTemplate;
    // The 50 bytes handed to ExecuteCommand equal byte 4 of InquiryTemplate (0x32 is 50).
    return ExecuteCommand(block, buffer, 50, DirIn);
}

std::uint8_t TAtapi::RequestSense(std::uint8_t* buffer) {
    CommandBlock block = RequestSenseTemplate;
    // The 14 bytes asked for equal byte 4 of RequestSenseTemplate (0x0E is 14).
    return ExecuteCommand(block, buffer, 14, DirIn);
}

std::uint8_t TAtapi::StopPlayScan() {
    CommandBlock block = StopPlayScanTemplate;
    return ExecuteCommand(block, nullptr, 0, DirNone);
}

std::uint8_t TAtapi::StopUnit() {
    CommandBlock block = StopUnitTemplate;
    return ExecuteCommand(block, nullptr, 0, DirNone);
}

std::uint8_t TAtapi::ModeSenseCaps(std::uint8_t* buffer) {
    CommandBlock block = ModeSenseCapsTemplate;
    // The 256-byte reply size equals bytes 7 and 8 of ModeSenseCapsTemplate read big-endian (0x01,
    // 0x00).
    return ExecuteCommand(block, buffer, 256, DirIn);
}

std::uint8_t TAtapi::GetEventStatus(std::uint8_t* buffer, std::uint8_t classRequest,
                                    std::uint16_t length) {
    CommandBlock block = GetEventStatusTemplate;
    block.bytes[4] = classRequest;
    // For example, length 8 writes 0x00 into byte 7 and 0x08 into byte 8, and the same 8 becomes
    // the transfer size.
    PutBe16(&block.bytes[7], length);
    return ExecuteCommand(block, buffer, length, DirIn);
}

// The block takes mode in byte 6, bank in byte 7, length in bytes 8-9 and word in bytes 10-11. For
// example, length 0x0100 gives bytes 8-9 the values 0x01 0x00. As a data-out command, its status
// is returned without WholeReply.
std::uint8_t TAtapi::WriteFlash(std::uint8_t* buffer, std::uint8_t mode, std::uint8_t bank,
                                std::uint16_t length, std::uint16_t word) {
    CommandBlock block = WriteFlashTemplate;
    block.bytes[6] = mode;
    block.bytes[7] = bank;
    PutBe16(&block.bytes[8], length);
    PutBe16(&block.bytes[10], word);
    return ExecuteCommand(block, buffer, length, DirOut);
}

// The address goes into bytes 6-7 and the bank into byte 8. ReadFlash38 places its bank in byte 9
// instead, so the two layouts are not interchangeable. Both reads always ask for 256 bytes.
std::uint8_t TAtapi::ReadFlash32(std::uint8_t* buffer, std::uint8_t bank, std::uint16_t address) {
    CommandBlock block = ReadFlash32Template;
    PutBe16(&block.bytes[6], address);
    block.bytes[8] = bank;
    return WholeReply(ExecuteCommand(block, buffer, 256, DirIn));
}

std::uint8_t TAtapi::ReadFlash38(std::uint8_t* buffer, std::uint8_t bank, std::uint16_t address) {
    CommandBlock block = ReadFlash38Template;
    PutBe16(&block.bytes[6], address);
    block.bytes[9] = bank;
    return WholeReply(ExecuteCommand(block, buffer, 256, DirIn));
}

std::uint8_t TAtapi::ReadAreaInfo(std::uint8_t* buffer) {
    CommandBlock block = ReadAreaInfoTemplate;
    return WholeReply(ExecuteCommand(block, buffer, 16, DirIn));
}

// Because length is a uint8_t, one call moves at most 255 bytes. That same byte goes into block
// byte 11 and becomes the data-out size, while the offset goes big-endian into bytes 8-9.
std::uint8_t TAtapi::WriteArea(std::uint8_t* buffer, std::uint8_t bank, std::uint16_t offset,
                               std::uint8_t length) {
    CommandBlock block = WriteAreaTemplate;
    block.bytes[7] = bank;
    PutBe16(&block.bytes[8], offset);
    block.bytes[11] = length;
    return ExecuteCommand(block, buffer, length, DirOut);
}

// The length is written big-endian into bytes 8-9 and is also the transfer size, so one call reads
// at most 65535 bytes.
std::uint8_t TAtapi::ReadImage(std::uint8_t* buffer, std::uint16_t length) {
    CommandBlock block = ReadImageTemplate;
    PutBe16(&block.bytes[8], length);
    return WholeReply(ExecuteCommand(block, buffer, length, DirIn));
}

}  // namespace huzo
