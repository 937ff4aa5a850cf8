// Test doubles at the very bottom of the device back end: a platform that offers a list
// of device nodes, and an ioctl(SG_IO) stand-in that records each request and answers
// with a scripted status, sense and data.
#pragma once

#include "platform/platform_services.h"
#include "ui/dialogs.h"

#include <scsi/sg.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace huzo::test {

class RecordingDialogs : public ui::Dialogs {
public:
    void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
    ui::BoxAnswer MessageBox(std::string_view, std::string_view, ui::BoxButtons, ui::BoxIcon,
                             bool) override {
        return ui::BoxAnswer::Ok;
    }
    std::vector<std::string> messages;
};

// A platform with device nodes "/dev/srN" for N in nodes; opening one listed in
// unopenable fails. Nothing else is used by the device back end.
class FakeDevicePlatform : public PlatformServices {
public:
    std::vector<int> nodes;
    std::vector<int> unopenable;
    std::vector<DeviceHandle> closed;

    void SleepMs(std::uint32_t) override {}
    std::uint32_t WallClockSeconds() override { return 0; }
    std::uint64_t ElapsedMs() override { return 0; }
    bool IsNtFamily() override { return true; }
    bool NextOpticalDevice(int& cursor, char* name, std::size_t size) override {
        if (cursor >= static_cast<int>(nodes.size())) return false;
        std::snprintf(name, size, "/dev/sr%d", nodes[static_cast<std::size_t>(cursor++)]);
        return true;
    }
    DeviceHandle OpenDevice(const char* name) override {
        const int number = std::atoi(name + 7);
        for (int n : unopenable)
            if (n == number) return InvalidDeviceHandle;
        return 100 + number;
    }
    void CloseDevice(DeviceHandle handle) override { closed.push_back(handle); }
    std::size_t SystemDirectory(char* buffer, std::size_t) override { buffer[0] = 0; return 0; }
    LibraryHandle LoadLibrary(const char*) override { return nullptr; }
    void* GetProcAddress(LibraryHandle, const char*) override { return nullptr; }
    void FreeLibrary(LibraryHandle) override {}
    EventHandle CreateEvent() override { return nullptr; }
    void SetEvent(EventHandle) override {}
    void ResetEvent(EventHandle) override {}
    WaitResult WaitForEvent(EventHandle, std::uint32_t) override { return WaitResult::Failed; }
    void CloseEvent(EventHandle) override {}
    bool SystemErrorText(std::uint32_t code, char* text, std::size_t size, std::uint32_t& formatError) override {
        if (code == EACCES) {
            std::snprintf(text, size, "Permission denied");
            return true;
        }
        formatError = 317;
        return false;
    }
    bool AcquireSingleInstance(const char*) override { return true; }
    RegistryAccess* Registry() override { return nullptr; }
    void RequestRestart() override {}
    bool DriveAttachment(const char*, char* place, std::size_t size) override {
        if (size > 0) place[0] = '\0';
        return false;
    }
};

// What one SG_IO request carried, and how the fake answers it.
struct SgIoRequest {
    int fd;
    sg_io_hdr_t hdr;
    std::uint8_t cdb[16];
};

struct SgIoAnswer {
    int error = 0;                // non-zero: ioctl fails with this errno
    std::uint8_t status = 0;      // SCSI status
    std::uint16_t hostStatus = 0;
    std::uint16_t driverStatus = 0;   // DRIVER_SENSE is added when sense is written
    std::vector<std::uint8_t> sense;  // written to sbp when not empty
    std::vector<std::uint8_t> data;   // copied to dxferp for data-in
};

class FakeSgIo {
public:
    std::vector<SgIoRequest> requests;
    std::deque<SgIoAnswer> answers;  // one per request; when empty, GOOD with no data
    // Answers INQUIRY by fd with these 96-byte replies.
    std::vector<std::pair<int, std::vector<std::uint8_t>>> inquiry;

    static int Call(void* context, int fd, void* raw, int* error) {
        auto* self = static_cast<FakeSgIo*>(context);
        auto* hdr = static_cast<sg_io_hdr_t*>(raw);
        SgIoRequest request{fd, *hdr, {}};
        std::memcpy(request.cdb, hdr->cmdp, hdr->cmd_len);
        self->requests.push_back(request);
        SgIoAnswer answer;
        if (!self->answers.empty()) {
            answer = self->answers.front();
            self->answers.pop_front();
        } else if (hdr->cmdp[0] == 0x12) {
            for (auto& [node, reply] : self->inquiry)
                if (node == fd) answer.data = reply;
        }
        if (answer.error != 0) {
            *error = answer.error;
            return -1;
        }
        hdr->status = answer.status;
        hdr->host_status = answer.hostStatus;
        hdr->driver_status = answer.driverStatus;
        if (!answer.sense.empty()) {
            const std::size_t n = std::min<std::size_t>(answer.sense.size(), hdr->mx_sb_len);
            std::memcpy(hdr->sbp, answer.sense.data(), n);
            hdr->sb_len_wr = static_cast<unsigned char>(n);
            hdr->driver_status = static_cast<unsigned short>(hdr->driver_status | 0x08);
        }
        if (hdr->dxfer_direction == SG_DXFER_FROM_DEV && !answer.data.empty()) {
            const std::size_t n = std::min<std::size_t>(answer.data.size(), hdr->dxfer_len);
            std::memcpy(hdr->dxferp, answer.data.data(), n);
        }
        return 0;
    }
};

inline std::vector<std::uint8_t> FixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    std::vector<std::uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

inline std::vector<std::uint8_t> InquiryReply(const char* vendor8product16, const char* revision4,
                                              char code38 = 'B', char code39 = 'A') {
    std::vector<std::uint8_t> reply(96, 0);
    reply[0] = 0x05;
    reply[1] = 0x80;
    reply[4] = 0x5B;
    std::memcpy(&reply[8], vendor8product16, std::strlen(vendor8product16));
    std::memcpy(&reply[32], revision4, std::strlen(revision4));
    reply[38] = static_cast<std::uint8_t>(code38);
    reply[39] = static_cast<std::uint8_t>(code39);
    return reply;
}

}  // namespace huzo::test
