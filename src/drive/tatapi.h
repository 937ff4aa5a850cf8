// TAtapi: the drive-access object. Owns the drive table, the drive handles, the ASPI
// layer and the request areas; sends every packet command to the current drive.
#pragma once

#include "drive/command_block.h"
#include "drive/command_observer.h"
#include "drive/device_call.h"
#include "drive/transport_layouts.h"
#include "platform/platform_services.h"
#include "ui/dialogs.h"

#include <cstdint>

namespace huzo {

struct DeviceEntry {
    DeviceHandle Handle = 0;
    std::uint8_t Adapter = 0;
    std::uint8_t Target = 0;
    std::uint8_t Lun = 0;
    char Identification[50] = {};  // INQUIRY bytes 8-31 and a terminator
    char Revision[8] = {};         // INQUIRY bytes 32-35 and a terminator
    // Where the drive was found, for the user and the command line: the device node opened
    // ("/dev/sr0", "\\\\.\\D:") or the ASPI address "adapter:target:lun" in decimal.
    // Only the scan's own text goes here, never anything the drive reports.
    char DevicePath[64] = {};
};

constexpr int DriveTableSize = 20;
constexpr int NtDriveLimit = 4;

class TAtapi {
public:
    // Runs the whole start-up of drive access: platform family, ASPI layer, scan, entry 0.
    // An observer given here sees the scan's commands too.
    TAtapi(PlatformServices& platform, ui::Dialogs& dialogs, DeviceCall deviceCall = {},
           CommandObserver* observer = nullptr);
    ~TAtapi();
    TAtapi(const TAtapi&) = delete;
    TAtapi& operator=(const TAtapi&) = delete;

    bool CheckPlatform();
    int EnumerateDrives();
    int EnumerateNtDrives();
    int EnumerateAspiDrives();
    void PumpMessages();
    void SelectDrive(int index);

    // Transport.
    std::uint8_t ExecuteCommand(const CommandBlock& block, std::uint8_t* buffer,
                                std::uint32_t length, std::uint8_t direction);
    SenseTriple LastSense() const;
    // Every command from now on passes the observer (null: none).
    void SetCommandObserver(CommandObserver* observer) { observer_ = observer; }
    std::uint8_t LastTargetStatus() const;

    // Command set.
    std::uint8_t TestUnitReady();
    std::uint8_t Inquiry(std::uint8_t* buffer);
    std::uint8_t RequestSense(std::uint8_t* buffer);
    std::uint8_t StopPlayScan();
    std::uint8_t StopUnit();
    std::uint8_t ModeSenseCaps(std::uint8_t* buffer);
    std::uint8_t GetEventStatus(std::uint8_t* buffer, std::uint8_t classRequest, std::uint16_t length);
    std::uint8_t WriteFlash(std::uint8_t* buffer, std::uint8_t mode, std::uint8_t bank,
                            std::uint16_t length, std::uint16_t word);
    std::uint8_t ReadFlash32(std::uint8_t* buffer, std::uint8_t bank, std::uint16_t address);
    std::uint8_t ReadFlash38(std::uint8_t* buffer, std::uint8_t bank, std::uint16_t address);
    std::uint8_t ReadAreaInfo(std::uint8_t* buffer);
    std::uint8_t WriteArea(std::uint8_t* buffer, std::uint8_t bank, std::uint16_t offset,
                           std::uint8_t length);
    std::uint8_t ReadImage(std::uint8_t* buffer, std::uint16_t length);

    PlatformServices& Platform() { return platform_; }

    // Members, in the order of the original object.
    DeviceHandle CurrentHandle = 0;
    std::uint8_t CurrentAdapter = 0;
    std::uint8_t CurrentTarget = 0;
    std::uint8_t CurrentLun = 0;
    LibraryHandle AspiLibrary = nullptr;
    std::int32_t DriveCount = 0;
    bool IsNT = false;
    DeviceHandle LastHandle = 0;
    DeviceEntry DriveTable[DriveTableSize] = {};
    SrbExecScsiCmd* RequestRecord = nullptr;
    PassThroughBlockLayout PassThroughBlock = {};

    // The ASPI entry points looked up in the loaded layer.
    SendAspi32CommandFn SendASPI32Command = nullptr;
    GetAspi32SupportInfoFn GetASPI32SupportInfo = nullptr;

private:
    // ExecuteCommand without the observer.
    std::uint8_t SendCommandBlock(const CommandBlock& block, std::uint8_t* buffer,
                                  std::uint32_t length, std::uint8_t direction);
    std::uint8_t ExecutePassThrough(const CommandBlock& block, std::uint8_t* buffer,
                                    std::uint32_t length, std::uint8_t dataIn);
    std::uint8_t ExecuteAspi(const CommandBlock& block, std::uint8_t* buffer,
                             std::uint32_t length, std::uint8_t direction);
    void AbortAspiRequest();
    void ShowSystemError(std::uint32_t code);
    // How the device back end's system call ended.
    enum class DeviceCallOutcome {
        Completed,       // the call returned; ScsiStatus and SenseBuffer describe the command
        TransportError,  // the call failed the way a timed-out or failed I/O does (Windows
                         // errors 121 and 1117); nothing is shown and ScsiStatus is used as is
        Failed           // any other failure; error holds the system's code
    };
    // Sends PassThroughBlock to CurrentHandle through the system (one file per system).
    DeviceCallOutcome DevicePassThrough(std::uint32_t& error);

    PlatformServices& platform_;
    ui::Dialogs& dialogs_;
    DeviceCall deviceCall_;
    CommandObserver* observer_ = nullptr;
};

}  // namespace huzo
