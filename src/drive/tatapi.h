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
    DeviceHandle Handle = NoDeviceHandle;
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

// A drive that left the bus, as it was known before it left: what finds it again when it
// comes back under another node or address.
struct LeftDrive {
    char Identification[25] = {};  // vendor and product: INQUIRY bytes 8-31
    std::uint8_t VendorCode[2] = {};  // INQUIRY bytes 38-39
    // Where it was attached (PlatformServices::DriveAttachment); empty: not known, and the
    // drive is found again only as the one fitting drive.
    char Place[256] = {};
};
constexpr int NtDriveLimit = 4;

class DriveMayReset;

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
    // Closes every drive handle of the table and empties it (a new scan starts with this).
    void CloseDriveHandles();
    void PumpMessages();
    void SelectDrive(int index);

    // Transport.
    std::uint8_t ExecuteCommand(const CommandBlock& block, std::uint8_t* buffer,
                                std::uint32_t length, std::uint8_t direction);
    SenseTriple LastSense() const;
    // Every command from now on passes the observer (null: none).
    void SetCommandObserver(CommandObserver* observer) { observer_ = observer; }
    std::uint8_t LastTargetStatus() const;
    // True when the last command got no answer from the drive: it timed out, was aborted
    // or ended in a bus reset, the system call failed, or (ASPI) the wait ran out or no
    // event could be had. Whatever status it returned, its reply area holds nothing.
    bool LastCommandUnanswered() const { return lastUnanswered_; }
    // True when the last command ended GOOD but moved fewer data bytes than it asked for
    // (SG_IO's resid, the pass-through's returned DataTransferLength; ASPI: SS_ERR with
    // host adapter status HASTAT_DO_DU and target status GOOD, which also covers an
    // overrun). A data-out command that ends so has failed (status 0, or SS_ERR on ASPI;
    // nothing shown); the reads whose data is used whole (flash, image, area descriptor)
    // fail too. Any other read that ends so returns success: its reply is what the drive
    // had.
    bool LastTransferShort() const { return lastShort_; }
    // True when the last command failed because the drive is no longer there: its node or
    // handle is gone (Linux: ENODEV, ENXIO, or the host's DID_NO_CONNECT; Windows: the
    // handle no longer valid, no such device or file), or (ASPI) no device or no host
    // adapter answers at its address. Such a command also counts as unanswered.
    bool LastCommandDriveGone() const { return lastGone_; }
    // From BeginUpdate to EndUpdate (an update) the system error of a drive that has gone
    // is shown once, however many commands meet it (a gone device answers every one the
    // same way); outside an update every failed call shows its error.
    void BeginUpdate() {
        goneShown_ = false;
        inUpdate_ = true;
    }
    void EndUpdate() { inUpdate_ = false; }

    // Scans for drives present now that show left's vendor, product and vendor code and,
    // where its place is known, are attached at that place; the drive table and the
    // current drive stay as they are. Returns how many there are. When there is exactly
    // one, found describes it: on the device back end with its node open (the caller
    // owns found.Handle), on the ASPI back end with its address. Otherwise nothing is
    // left open.
    int FindDriveAgain(const LeftDrive& left, DeviceEntry& found);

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
    DeviceHandle CurrentHandle = NoDeviceHandle;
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
    // The status of a completed ASPI command, a short transfer told apart (sets lastShort_).
    std::uint8_t ShortTransferStatus(const SrbExecScsiCmd& srb, std::uint32_t length,
                                     std::uint8_t direction);
    void ShowSystemError(std::uint32_t code);
    // How the device back end's system call ended.
    enum class DeviceCallOutcome {
        Completed,       // the call returned; ScsiStatus and SenseBuffer describe the command
        TransportError,  // the command timed out, was aborted or met a bus reset (Windows
                         // errors 121 and 1117; SG_IO time-out, reset, abort): nothing is
                         // shown, and ScsiStatus is used as it stands
        Failed           // any other failure: the error's text is shown
    };
    struct DeviceCallError {
        std::uint32_t code = 0;  // the system's error code, shown with its system text
        char text[96] = {};      // or, when not empty, this text
        bool gone = false;       // the failure says the drive is no longer there
    };
    // Sends PassThroughBlock to CurrentHandle through the system (one file per system).
    DeviceCallOutcome DevicePassThrough(DeviceCallError& error);
    // A pending device-type request the layer never handed back: it is kept, never
    // written and never freed while the layer is loaded, and a fresh request takes its
    // place. False when there is no room left for it (then the caller keeps it and stops).
    bool AbandonRecord(SrbGetDevType* record);
    void ReleaseAbandonedRecords();
    static constexpr int AbandonedRecordLimit = 8;
    SrbGetDevType* abandoned_[AbandonedRecordLimit] = {};
    int abandonedCount_ = 0;
    // An execute request and what the layer is given with it: its completion event and a
    // data buffer of its own. The caller's data is copied in before the request goes out
    // and back only once it has completed, so a request the layer still holds after its
    // abort can write nothing but its own buffer and signal nothing but its own event,
    // both kept with it until the layer is unloaded.
    static constexpr std::uint32_t AspiDataSize = 65536;
    struct AspiRequest {
        SrbExecScsiCmd record;
        EventHandle keptEvent;  // the event of a request the layer kept after its abort
        bool kept;
        std::uint8_t data[AspiDataSize];
    };
    // One request in use and room for AbandonedRecordLimit the layer keeps, taken when the
    // layer is loaded: nothing is allocated per command.
    static constexpr int AspiRequestCount = AbandonedRecordLimit + 1;
    AspiRequest* aspiRequests_ = nullptr;
    int aspiRequestInUse_ = 0;
    // The request in use is kept by the layer: the next free one takes its place. False
    // when none is left.
    bool KeepAspiRequest(EventHandle event);
    void ReleaseAspiRequests();
    bool aspiRetired_ = false;          // the layer kept too many records: nothing more is sent
    SrbGetDevType* retiredDevType_ = nullptr;  // a device-type request kept the same way

    friend class DriveMayReset;
    int driveMayReset_ = 0;
    bool lastUnanswered_ = false;
    bool lastShort_ = false;
    bool lastGone_ = false;
    bool goneShown_ = false;  // the gone drive's error was shown in this update
    bool inUpdate_ = false;
    // Whether the drive at the current address fits left (one INQUIRY); revision into
    // revision (5 bytes).
    bool ShowsLeftDrive(const LeftDrive& left, char* identification, char* revision);
    // One get-device-type request for an address through request, awaited at most
    // DeviceTypeWaitMs. Unanswered: the layer keeps the request and request is replaced
    // by a fresh one; Stopped: the layer has stopped answering (nothing more is sent) or no
    // fresh request can be had.
    enum class DeviceTypeAnswer { Answered, Unanswered, Stopped };
    DeviceTypeAnswer QueryDeviceType(SrbGetDevType*& request, int adapter, int target, int lun);
    // status, or the failure of a read whose reply is used whole when it came back short.
    std::uint8_t WholeReply(std::uint8_t status) const;
    // Set from the start to the end of ExecuteCommand (also when it ends by an exception).
    bool commandUnderWay_ = false;
    struct CommandUnderWay {
        explicit CommandUnderWay(bool& flag) : flag_(flag) { flag_ = true; }
        ~CommandUnderWay() { flag_ = false; }
        CommandUnderWay(const CommandUnderWay&) = delete;
        CommandUnderWay& operator=(const CommandUnderWay&) = delete;
        bool& flag_;
    };
    // Waits for an ASPI command's completion event, AspiWaitMs in all, with the window kept
    // alive meanwhile; the event counts once the request is no longer pending.
    WaitResult WaitAspiCompletion(EventHandle event, const SrbExecScsiCmd& request);

    PlatformServices& platform_;
    ui::Dialogs& dialogs_;
    DeviceCall deviceCall_;
    CommandObserver* observer_ = nullptr;
};

// Held where the drive is expected to reset or be busy: around the commit and its retries,
// the judgement after it and the waits for the drive to come back. While one is held, a
// device back-end command that ends in a transport error with SCSI status 0 reads as
// completed (1), and its answer is left to the sense data. Everywhere else such a command
// fails with status 0 and nothing is shown: a write that timed out was not written, and a
// read that timed out brought no data.
class DriveMayReset {
public:
    explicit DriveMayReset(TAtapi& atapi) : atapi_(atapi) { ++atapi_.driveMayReset_; }
    ~DriveMayReset() { --atapi_.driveMayReset_; }
    DriveMayReset(const DriveMayReset&) = delete;
    DriveMayReset& operator=(const DriveMayReset&) = delete;

private:
    TAtapi& atapi_;
};

}  // namespace huzo
