// A software model of one of the maker's drives: INQUIRY data, capabilities page, eight
// 64 KB flash banks, a parameter area, a firmware image, a tray and sense data. It answers
// the thirteen commands the updater uses, stages bank writes and programs them at a
// commit, and keeps a trace of every command. Faults can be injected per command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace huzo::sim {

enum class DriveClass { DvdRom, Combo, Writer, CdRw };
enum class FirmwareMarker { None, Odd, Design };

// The thirteen operations, named as the command set names them.
enum class Operation {
    TestUnitReady, Inquiry, RequestSense, StopPlayScan, StopUnit, ModeSenseCaps,
    GetEventStatus, WriteFlash, ReadFlash32, ReadFlash38, ReadAreaInfo, WriteArea, ReadImage,
    Unknown
};
const char* OperationName(Operation op);
bool OperationFromName(const std::string& name, Operation& op);
// Which operation a command block is (by opcode, page, signature and sub-command).
Operation ClassifyCommand(const std::uint8_t cdb[12]);

// An injected fault. status is the transport status the back end in use must return
// (device back ends: 0 = system call fails with access denied, 1 = good, 2 = CHECK
// CONDITION, 8 = BUSY ...; ASPI: the request's SRB_Status). With a sense the drive also
// keeps it as its pending sense. Data moves only when status is 1, and with length set
// only that many bytes.
struct Fault {
    Operation op = Operation::Unknown;
    int occurrence = 0;      // 1-based; 0 = every occurrence
    bool andAfter = false;   // occurrence and every later one
    bool hang = false;       // the command never completes
    std::uint8_t status = 1;
    bool hasSense = false;
    std::uint8_t senseKey = 0, asc = 0, ascq = 0;
    int length = -1;         // bytes transferred with status 1; -1 = all
};

struct TraceEntry {
    std::uint8_t cdb[12];
    std::uint8_t direction;  // 0 none, 8 in, 16 out
    std::uint32_t length;
};

// What the drive did with one command, for the transport adapters to present.
struct Reply {
    enum class Kind { Completed, Forced, Hang } kind = Kind::Completed;
    std::uint8_t scsiStatus = 0;      // Completed: 0 GOOD or 2 CHECK CONDITION
    std::uint8_t forcedStatus = 1;    // Forced: the transport status to return
    bool hasSense = false;
    std::uint8_t sense[18] = {};      // fixed-format sense data when hasSense
    std::uint32_t transferred = 0;    // data bytes moved (in either direction)
};

struct DriveConfig {
    std::string vendor = "HUZO";             // blank-filled to 8
    std::string product = "MQT-0140A";       // blank-filled to 16
    std::string revision = "1.00";           // blank-filled to 4
    char code[2] = {'B', 'A'};               // INQUIRY bytes 38-39
    DriveClass driveClass = DriveClass::Writer;
    FirmwareMarker firmware = FirmwareMarker::None;
    bool areaReported = true;                // false: ReadAreaInfo reply without signature
    std::uint8_t areaBank = 3;
    std::uint16_t areaStart = 0x100;
    std::uint16_t areaLength = 0x40;
    int busyPolls = 3;                       // TEST UNIT READY not ready after a programming commit
    bool trayOpen = false;
    // INQUIRY data the drive holds (byte 4 reports length - 5); below 40 the vendor code
    // in bytes 38-39 is never delivered.
    int inquiryLength = 96;
    std::uint8_t capsPageCode = 0x2A;        // byte 8 of the capabilities reply
    std::uint32_t markerOffset = 0x8000;     // where the marker text lies in the image
    // A drive without a disc: a ready TEST UNIT READY answers CHECK CONDITION 2/3A/01
    // (2/3A/02 with the tray open) instead of GOOD.
    bool reportNoMedium = false;
    // false: a drive without GET EVENT STATUS NOTIFICATION, which refuses it as an
    // operation code it does not have (CHECK CONDITION 5/20/00).
    bool eventStatus = true;
    // After a commit that programs the flash the drive leaves the bus (its node or address
    // goes away, as when its firmware restart drops it off), and comes back returnAfterMs
    // later under another node or address; -1: it never comes back. The platform carries
    // this out (SimPlatform).
    bool leavesAfterCommit = false;
    std::int64_t returnAfterMs = -1;
    // A drive that restarts into the firmware it was flashed with: after a commit that
    // programs the flash, INQUIRY reports the vendor, product, revision and vendor code of
    // the INQUIRY template in bank 0 (found as the package layer finds a firmware's
    // identity), no longer the texts above. false: it goes on reporting the texts above
    // whatever its flash holds.
    bool takesFlashIdentity = false;
};

// A recorded reply (from a drive profile) the drive answers with instead of its own: for
// INQUIRY, the capabilities page, GET EVENT STATUS NOTIFICATION, the parameter-area
// descriptor and the image read whenever the command block is the recorded one, and for
// TEST UNIT READY while the drive is not busy after a commit. status 1 is a good reply
// with data; any other is CHECK CONDITION with the sense.
struct RecordedAnswer {
    std::uint8_t cdb[12] = {};
    std::uint8_t status = 1;
    std::uint8_t sense[3] = {};
    std::vector<std::uint8_t> data;
};

constexpr std::uint32_t FlashBankSize = 0x10000;
constexpr std::uint32_t FirmwareImageLength = 0xFFFE;

// One trace line: the 12 command bytes as 24 lower-case hex digits, the direction
// ("none", "in", "out"; another value in decimal) and the length in decimal.
std::string TraceLine(const TraceEntry& entry);

class SimulatedDrive {
public:
    explicit SimulatedDrive(const DriveConfig& config);

    // Runs one command. buffer holds length bytes (in: filled by the drive; out: read).
    Reply Execute(const std::uint8_t cdb[12], std::uint8_t* buffer, std::uint32_t length,
                  std::uint8_t direction);

    void AddFault(const Fault& fault);
    void AddRecordedAnswer(const RecordedAnswer& answer) { recorded_.push_back(answer); }

    // Flash and parameter area.
    std::array<std::vector<std::uint8_t>, 8>& Flash() { return flash_; }
    const std::array<std::vector<std::uint8_t>, 8>& Flash() const { return flash_; }
    // Fills the reported parameter area with the given bytes (at the area's offsets of the
    // area bank); used to set up "same", "differs" and "differs-last".
    void SetAreaContent(const std::uint8_t* bankImage);

    // What happened.
    const std::vector<TraceEntry>& Trace() const { return trace_; }
    int CommitCount() const { return commits_; }           // commits that programmed the flash
    int RefusedCommitCount() const { return refusedCommits_; }
    std::uint16_t LastCommitWord() const { return lastCommitWord_; }
    std::uint8_t LastCommitMode() const { return lastCommitMode_; }
    int BankWriteCount() const { return bankWrites_; }
    // True once after a commit that made the drive leave the bus (leavesAfterCommit).
    bool TakeBusLeave() {
        const bool left = busLeave_;
        busLeave_ = false;
        return left;
    }
    int AreaWriteCount() const { return areaWrites_; }
    const DriveConfig& Config() const { return config_; }
    int Occurrences(Operation op) const;

    // More for tests and the runner.
    void ClearFaults() { faults_.clear(); }
    void ClearTrace() { trace_.clear(); }
    std::string TraceText(std::size_t index) const;  // TraceLine of entry index
    std::string TraceText() const;                   // every line, each ending in '\n'
    std::uint8_t LastCommitBank() const { return lastCommitBank_; }
    int StagedBankCount() const;                     // distinct banks staged since the last commit
    int BusyPollsLeft() const { return busyLeft_; }
    bool TrayOpen() const { return trayOpen_; }
    void SetTrayOpen(bool open) { trayOpen_ = open; }
    // Key byte, ASC and ASCQ of the sense REQUEST SENSE would return now.
    std::array<std::uint8_t, 3> PendingSense() const {
        return {pendingSense_[0], pendingSense_[1], pendingSense_[2]};
    }
    // The firmware image ReadImage returns (FirmwareImageLength bytes).
    std::vector<std::uint8_t>& Image() { return image_; }
    // A drive that takes up its flash's identity (takesFlashIdentity) takes it now, as at a
    // restart: from the INQUIRY template in bank 0, when there is one. Does nothing for a
    // drive without the setting.
    void TakeUpFlashIdentity();

    // The data phase each operation has (0 none, 8 in, 16 out); Unknown: 0.
    static std::uint8_t DirectionOf(Operation op);

private:
    struct Call;
    using Handler = void (SimulatedDrive::*)(Call& call, Reply& reply);
    static Handler HandlerOf(Operation op);
    Reply Run(Operation op, Call& call);
    void Refuse(Reply& reply, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);
    std::uint32_t Deliver(Call& call, std::uint32_t available, std::uint32_t allocation);

    void OnTestUnitReady(Call& call, Reply& reply);
    void OnInquiry(Call& call, Reply& reply);
    void OnRequestSense(Call& call, Reply& reply);
    void OnGood(Call& call, Reply& reply);
    void OnStopUnit(Call& call, Reply& reply);
    void OnModeSenseCaps(Call& call, Reply& reply);
    void OnGetEventStatus(Call& call, Reply& reply);
    void OnWriteFlash(Call& call, Reply& reply);
    void OnReadFlash32(Call& call, Reply& reply);
    void OnReadFlash38(Call& call, Reply& reply);
    void ReadFlash(Call& call, Reply& reply, std::uint8_t bank, std::uint16_t address);
    void OnReadAreaInfo(Call& call, Reply& reply);
    void OnWriteArea(Call& call, Reply& reply);
    void OnReadImage(Call& call, Reply& reply);
    void OnUnknown(Call& call, Reply& reply);
    bool Replay(Operation op, Call& call, Reply& reply);

    // (implementation detail)
    DriveConfig config_;
    std::array<std::vector<std::uint8_t>, 8> flash_;
    std::array<std::vector<std::uint8_t>, 8> staged_;
    std::array<std::uint32_t, 8> stagedLength_{};
    std::uint8_t stagedMask_ = 0;        // bit n: bank n staged since the last commit
    std::vector<Fault> faults_;
    std::vector<RecordedAnswer> recorded_;
    std::vector<TraceEntry> trace_;
    std::array<int, 14> occurrences_{};
    std::uint8_t pendingSense_[3] = {0, 0, 0};
    int busyLeft_ = 0;
    int commits_ = 0;
    int refusedCommits_ = 0;
    std::uint16_t lastCommitWord_ = 0;
    std::uint8_t lastCommitMode_ = 0;
    int bankWrites_ = 0;
    int areaWrites_ = 0;
    std::uint8_t lastCommitBank_ = 0;
    // INQUIRY bytes 8-35 (vendor, product, revision) and 38-39 (vendor code) as the drive
    // reports them now; flashIdentity_ once they come from the flash.
    std::array<std::uint8_t, 28> identityText_{};
    std::array<std::uint8_t, 2> vendorCode_{};
    bool flashIdentity_ = false;
    bool trayOpen_ = false;
    bool busLeave_ = false;
    std::vector<std::uint8_t> image_;
    std::vector<std::uint8_t> scratch_;  // replies are built here, then delivered
};

}  // namespace huzo::sim
