// The simulated drive: one handler per operation, each answering like the maker's drives
// and writing fixed-format sense data for whatever it refuses.
#include "sim/simulated_drive.h"

#include "package/firmware_identity.h"

#include <algorithm>
#include <cstring>

namespace huzo::sim {

namespace {

constexpr std::uint8_t DirIn = 8;
constexpr std::uint8_t DirOut = 16;

constexpr std::uint32_t FlashReadLength = 256;
constexpr std::uint32_t CommitLength = 128;
constexpr std::uint32_t AreaInfoLength = 16;
constexpr std::uint32_t CapsReplyLength = 8 + 30;  // mode header + page 2Ah of 28 + 2 bytes
constexpr std::uint32_t SenseLength = 18;

// Sense triples the drive answers with.
constexpr std::uint8_t KeyNotReady = 0x02, KeyIllegalRequest = 0x05;
constexpr std::uint8_t AscInvalidOpcode = 0x20, AscInvalidField = 0x24;
constexpr std::uint8_t AscParameterListLength = 0x1A, AscInvalidParameter = 0x26;
constexpr std::uint8_t AscNotReady = 0x04, AscqBecomingReady = 0x01;
constexpr std::uint8_t AscNoMedium = 0x3A;

std::uint16_t Be16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

void PutField(std::uint8_t* at, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        at[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

const char* MarkerText(FirmwareMarker marker) {
    switch (marker) {
    case FirmwareMarker::Odd: return "HUZOinc ODD";
    case FirmwareMarker::Design: return "HUZOinc Design";
    case FirmwareMarker::None: break;
    }
    return nullptr;
}

// The flash a drive leaves the factory with: every byte has its top bit set and the bank
// index is mixed in, so no bank equals another and none equals a plain package image.
std::uint8_t FactoryFlashByte(std::size_t bank, std::uint32_t offset) {
    const std::uint32_t mix = offset * 7u + (offset >> 8) * 3u + static_cast<std::uint32_t>(bank) * 0x29u;
    return static_cast<std::uint8_t>(0xFF ^ (mix & 0x7F));
}

// Where the drive's own firmware keeps its INQUIRY template and, for a firmware that
// carries it, the design text, in bank 0 (odd places, as in the maker's images).
constexpr std::uint32_t OwnTemplateOffset = 0x1235;
constexpr std::uint32_t OwnMarkerOffset = 0x8001;
constexpr std::uint32_t OwnTemplateLength = 96;

// Bank 0 of the flash made a firmware of the drive's own identity: an INQUIRY template
// (05 80 00 02 5b) with the drive's vendor, product, revision and vendor code, and the
// design text when the drive's firmware has it, so that a copy of the flash names the
// drive it came from. No earlier bytes of the bank form a template signature (the factory
// bytes all have their top bit set).
void WriteOwnIdentity(std::vector<std::uint8_t>& bank0, const DriveConfig& config) {
    std::uint8_t* t = bank0.data() + OwnTemplateOffset;
    std::memset(t, 0, OwnTemplateLength);
    t[0] = 0x05;
    t[1] = 0x80;
    t[3] = 0x02;
    t[4] = 0x5B;
    PutField(t + 8, config.vendor, 8);
    PutField(t + 16, config.product, 16);
    PutField(t + 32, config.revision, 4);
    t[38] = static_cast<std::uint8_t>(config.code[0]);
    t[39] = static_cast<std::uint8_t>(config.code[1]);
    if (config.firmware != FirmwareMarker::Design) return;
    std::uint32_t at = OwnMarkerOffset;
    for (const char* c = MarkerText(FirmwareMarker::Design); *c != '\0'; ++c, at += 2) {
        bank0[at] = static_cast<std::uint8_t>(*c);
        bank0[at + 1] = 0;
    }
}

// The current firmware's bytes around the marker: never zero, so no UTF-16LE text can
// appear by accident.
std::uint8_t ImageByte(std::uint32_t offset) {
    return static_cast<std::uint8_t>(0x80 | ((offset * 13u + 0x11u) & 0x7F));
}

int Index(Operation op) { return static_cast<int>(op); }

}  // namespace

struct SimulatedDrive::Call {
    const std::uint8_t* cdb;
    std::uint8_t* buffer;
    std::uint32_t length;
    std::uint8_t direction;
};

SimulatedDrive::SimulatedDrive(const DriveConfig& config)
    : config_(config), trayOpen_(config.trayOpen) {
    for (std::size_t bank = 0; bank < flash_.size(); ++bank) {
        flash_[bank].resize(FlashBankSize);
        for (std::uint32_t i = 0; i < FlashBankSize; ++i) flash_[bank][i] = FactoryFlashByte(bank, i);
        staged_[bank].assign(FlashBankSize, 0);
    }
    WriteOwnIdentity(flash_[0], config_);
    PutField(identityText_.data(), config_.vendor, 8);
    PutField(identityText_.data() + 8, config_.product, 16);
    PutField(identityText_.data() + 24, config_.revision, 4);
    vendorCode_[0] = static_cast<std::uint8_t>(config_.code[0]);
    vendorCode_[1] = static_cast<std::uint8_t>(config_.code[1]);
    image_.resize(FirmwareImageLength);
    for (std::uint32_t i = 0; i < FirmwareImageLength; ++i) image_[i] = ImageByte(i);
    // The marker goes in as UTF-16LE; a marker placed near the end keeps only what fits.
    if (const char* text = MarkerText(config.firmware)) {
        std::uint32_t at = config.markerOffset;
        for (const char* c = text; *c != '\0'; ++c) {
            if (at < FirmwareImageLength) image_[at] = static_cast<std::uint8_t>(*c);
            if (at + 1 < FirmwareImageLength) image_[at + 1] = 0;
            at += 2;
        }
    }
    scratch_.assign(FlashBankSize, 0);
    trace_.reserve(4096);
}

void SimulatedDrive::AddFault(const Fault& fault) { faults_.push_back(fault); }

// The firmware's INQUIRY template names what the drive reports once it runs that firmware:
// bytes 8-35 as they stand (a real drive sends its template), and the vendor code.
void SimulatedDrive::TakeUpFlashIdentity() {
    if (!config_.takesFlashIdentity) return;
    const long found = FindInquiryTemplate(flash_[0].data(), flash_[0].size());
    if (found < 0) return;
    const std::uint8_t* templ = flash_[0].data() + found;
    std::memcpy(identityText_.data(), templ + 8, identityText_.size());
    vendorCode_[0] = templ[38];
    vendorCode_[1] = templ[39];
    flashIdentity_ = true;
}

int SimulatedDrive::Occurrences(Operation op) const { return occurrences_[Index(op)]; }

int SimulatedDrive::StagedBankCount() const {
    int count = 0;
    for (int bank = 0; bank < 8; ++bank)
        if (stagedMask_ & (1u << bank)) ++count;
    return count;
}

void SimulatedDrive::SetAreaContent(const std::uint8_t* bankImage) {
    if (config_.areaBank >= flash_.size()) return;
    const std::uint32_t start = config_.areaStart;
    const std::uint32_t end = std::min<std::uint32_t>(start + config_.areaLength, FlashBankSize);
    for (std::uint32_t i = start; i < end; ++i) flash_[config_.areaBank][i] = bankImage[i];
}

std::string SimulatedDrive::TraceText(std::size_t index) const {
    return index < trace_.size() ? TraceLine(trace_[index]) : std::string();
}

std::string SimulatedDrive::TraceText() const {
    std::string text;
    for (const TraceEntry& entry : trace_) {
        text += TraceLine(entry);
        text += '\n';
    }
    return text;
}

// Faults replace the drive's own handling of the command they match (the first fault
// added wins when several match):
//  - hang: nothing happens at all; the adapter presents a command that never ends.
//  - a status other than 1: the drive does nothing and moves no data; the fault's sense,
//    when it has one, is what the transport presents and becomes the pending sense.
//  - status 1 without a length: the command runs as it normally would and moves all its
//    data; the transport reports success even if the drive itself refused.
//  - status 1 with a length: a reading command runs with its transfer cut to that many
//    bytes; a writing command moves that many bytes but the drive does not act on them
//    (nothing is staged, committed or written), so a short transfer never changes flash.
Reply SimulatedDrive::Execute(const std::uint8_t cdb[12], std::uint8_t* buffer,
                              std::uint32_t length, std::uint8_t direction) {
    TraceEntry entry{};
    std::memcpy(entry.cdb, cdb, sizeof entry.cdb);
    entry.direction = direction;
    entry.length = length;
    trace_.push_back(entry);

    const Operation op = ClassifyCommand(cdb);
    const int occurrence = ++occurrences_[Index(op)];
    if (buffer == nullptr) length = 0;
    Call call{cdb, buffer, length, direction};

    const Fault* fault = nullptr;
    for (const Fault& candidate : faults_) {
        if (candidate.op != op) continue;
        if (candidate.occurrence == 0 || candidate.occurrence == occurrence ||
            (candidate.andAfter && occurrence >= candidate.occurrence)) {
            fault = &candidate;
            break;
        }
    }
    if (fault == nullptr) return Run(op, call);

    Reply reply;
    if (fault->hang) {
        reply.kind = Reply::Kind::Hang;
        return reply;
    }
    if (fault->status == 1) {
        if (fault->length < 0) {
            reply = Run(op, call);
        } else {
            const std::uint32_t limit = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(fault->length));
            if (DirectionOf(op) == DirOut) {
                reply.transferred = limit;
            } else {
                call.length = limit;
                reply = Run(op, call);
            }
        }
    }
    reply.kind = Reply::Kind::Forced;
    reply.forcedStatus = fault->status;
    reply.hasSense = false;
    std::memset(reply.sense, 0, sizeof reply.sense);
    if (fault->status != 1) reply.transferred = 0;
    if (fault->hasSense) {
        reply.hasSense = true;
        reply.sense[0] = 0x70;
        reply.sense[2] = fault->senseKey;
        reply.sense[7] = SenseLength - 8;
        reply.sense[12] = fault->asc;
        reply.sense[13] = fault->ascq;
        pendingSense_[0] = fault->senseKey;
        pendingSense_[1] = fault->asc;
        pendingSense_[2] = fault->ascq;
    }
    return reply;
}

SimulatedDrive::Handler SimulatedDrive::HandlerOf(Operation op) {
    static constexpr struct {
        Operation op;
        Handler handler;
    } Table[] = {
        {Operation::TestUnitReady, &SimulatedDrive::OnTestUnitReady},
        {Operation::Inquiry, &SimulatedDrive::OnInquiry},
        {Operation::RequestSense, &SimulatedDrive::OnRequestSense},
        {Operation::StopPlayScan, &SimulatedDrive::OnGood},
        {Operation::StopUnit, &SimulatedDrive::OnStopUnit},
        {Operation::ModeSenseCaps, &SimulatedDrive::OnModeSenseCaps},
        {Operation::GetEventStatus, &SimulatedDrive::OnGetEventStatus},
        {Operation::WriteFlash, &SimulatedDrive::OnWriteFlash},
        {Operation::ReadFlash32, &SimulatedDrive::OnReadFlash32},
        {Operation::ReadFlash38, &SimulatedDrive::OnReadFlash38},
        {Operation::ReadAreaInfo, &SimulatedDrive::OnReadAreaInfo},
        {Operation::WriteArea, &SimulatedDrive::OnWriteArea},
        {Operation::ReadImage, &SimulatedDrive::OnReadImage},
    };
    for (const auto& row : Table)
        if (row.op == op) return row.handler;
    return &SimulatedDrive::OnUnknown;
}

Reply SimulatedDrive::Run(Operation op, Call& call) {
    Reply reply;
    // A transfer the wrong way (data out for a reading command, in for a writing one) is
    // refused, as a real transport would end it with a phase error. Without a data phase
    // (direction none, or any other code) the command runs and moves nothing, which is how
    // the Linux back end sends a zero-length transfer.
    const std::uint8_t expected = DirectionOf(op);
    if (call.direction != expected) {
        const bool opposite = (expected == DirIn && call.direction == DirOut) ||
                              (expected == DirOut && call.direction == DirIn);
        if (opposite) {
            Refuse(reply, KeyIllegalRequest, AscInvalidField, 0);
            return reply;
        }
        call.length = 0;
    }
    if (!Replay(op, call, reply)) (this->*HandlerOf(op))(call, reply);
    // As with any SCSI device, a command that completes GOOD ends the sense of the one
    // before it; REQUEST SENSE clears it itself after reporting it.
    if (reply.scsiStatus == 0 && op != Operation::RequestSense)
        pendingSense_[0] = pendingSense_[1] = pendingSense_[2] = 0;
    return reply;
}

void SimulatedDrive::Refuse(Reply& reply, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    reply.kind = Reply::Kind::Completed;
    reply.scsiStatus = 2;
    reply.hasSense = true;
    std::memset(reply.sense, 0, sizeof reply.sense);
    reply.sense[0] = 0x70;
    reply.sense[2] = key;
    reply.sense[7] = SenseLength - 8;
    reply.sense[12] = asc;
    reply.sense[13] = ascq;
    reply.transferred = 0;
    pendingSense_[0] = key;
    pendingSense_[1] = asc;
    pendingSense_[2] = ascq;
}

// Moves the reply built in scratch_ to the caller: no more than the drive has, the command
// block allows and the transport asked for.
std::uint32_t SimulatedDrive::Deliver(Call& call, std::uint32_t available, std::uint32_t allocation) {
    const std::uint32_t count = std::min({available, allocation, call.length});
    if (count > 0) std::memcpy(call.buffer, scratch_.data(), count);
    return count;
}

void SimulatedDrive::OnTestUnitReady(Call&, Reply& reply) {
    if (busyLeft_ > 0) {
        --busyLeft_;
        Refuse(reply, KeyNotReady, AscNotReady, AscqBecomingReady);
    } else if (config_.reportNoMedium) {
        Refuse(reply, KeyNotReady, AscNoMedium, trayOpen_ ? 0x02 : 0x01);
    }
}

void SimulatedDrive::OnInquiry(Call& call, Reply& reply) {
    if (call.cdb[1] & 0x01) {  // vital product data pages: none
        Refuse(reply, KeyIllegalRequest, AscInvalidField, 0);
        return;
    }
    const std::uint32_t size = static_cast<std::uint32_t>(std::clamp(config_.inquiryLength, 0, 255));
    std::uint8_t* data = scratch_.data();
    std::memset(data, 0, 256);
    data[0] = 0x05;  // CD/DVD device
    data[1] = 0x80;  // removable medium
    data[2] = 0x00;
    data[3] = 0x02;
    data[4] = static_cast<std::uint8_t>(size >= 5 ? size - 5 : 0);
    std::memcpy(data + 8, identityText_.data(), identityText_.size());
    data[38] = vendorCode_[0];
    data[39] = vendorCode_[1];
    reply.transferred = Deliver(call, size, Be16(call.cdb + 3));
}

void SimulatedDrive::OnRequestSense(Call& call, Reply& reply) {
    std::uint8_t* data = scratch_.data();
    std::memset(data, 0, SenseLength);
    data[0] = 0x70;
    data[2] = pendingSense_[0];
    data[7] = SenseLength - 8;
    data[12] = pendingSense_[1];
    data[13] = pendingSense_[2];
    reply.transferred = Deliver(call, SenseLength, call.cdb[4]);
    pendingSense_[0] = pendingSense_[1] = pendingSense_[2] = 0;
}

void SimulatedDrive::OnGood(Call&, Reply&) {}

// START STOP UNIT: LoEj with Start clear opens the tray, with Start set closes it.
void SimulatedDrive::OnStopUnit(Call& call, Reply&) {
    if (call.cdb[4] & 0x02) trayOpen_ = (call.cdb[4] & 0x01) == 0;
}

void SimulatedDrive::OnModeSenseCaps(Call& call, Reply& reply) {
    std::uint8_t readBits = 0x03;  // CD-R and CD-RW read
    std::uint8_t writeBits = 0x00;
    switch (config_.driveClass) {
    case DriveClass::DvdRom: readBits |= 0x08; break;
    case DriveClass::Combo: readBits |= 0x08; writeBits = 0x03; break;
    case DriveClass::Writer: readBits |= 0x18; writeBits = 0x13; break;
    case DriveClass::CdRw: writeBits = 0x03; break;
    }
    std::uint8_t* data = scratch_.data();
    std::memset(data, 0, CapsReplyLength);
    data[1] = CapsReplyLength - 2;  // mode data length; no block descriptors
    data[8] = config_.capsPageCode;
    data[9] = 0x1C;
    data[10] = readBits;
    data[11] = writeBits;
    data[12] = 0x71;  // audio play, composite, digital ports, mode 2 form 2
    data[13] = 0x29;  // CD-DA commands, accurate stream, ISRC/UPC off
    data[14] = 0x29;  // tray loader, eject, lock
    data[16] = 0x1B;  // maximum read speed 7056 kB/s
    data[17] = 0x90;
    data[18] = 0x01;  // 256 volume levels
    data[19] = 0x00;
    data[20] = 0x02;  // 512 KB buffer
    data[21] = 0x00;
    reply.transferred = Deliver(call, CapsReplyLength, Be16(call.cdb + 7));
}

// GET EVENT STATUS NOTIFICATION, polled only (a drive configured without it refuses it as
// an unknown operation code). The media class reports the tray and no
// medium; a request without the media class gets the header alone with "no event
// available" set.
void SimulatedDrive::OnGetEventStatus(Call& call, Reply& reply) {
    if (!config_.eventStatus) {
        Refuse(reply, KeyIllegalRequest, AscInvalidOpcode, 0);
        return;
    }
    if ((call.cdb[1] & 0x01) == 0) {
        Refuse(reply, KeyIllegalRequest, AscInvalidField, 0);
        return;
    }
    std::uint8_t* data = scratch_.data();
    std::uint32_t size = 4;
    std::memset(data, 0, 8);
    data[3] = 0x10;  // supported classes: media
    if (call.cdb[4] & 0x10) {
        data[1] = 6;
        data[2] = 0x04;  // media class
        data[4] = 0x00;  // no change
        data[5] = trayOpen_ ? 0x01 : 0x00;  // bit 1, medium present, stays clear
        size = 8;
    } else {
        data[1] = 2;
        data[2] = 0x80;
    }
    reply.transferred = Deliver(call, size, Be16(call.cdb + 7));
}

// WriteFlash stages a bank (bank byte 0-7, mode 5) or commits (bank byte 0xE0 + N or
// 0xF0 + N, 128 bytes). A commit programs the staged banks only when N is the number of
// distinct banks staged since the last programming commit; a refused commit keeps what is
// staged. Programming writes each bank's staged length and leaves the rest of the bank as
// it was. Then the drive is busy for busyPolls TEST UNIT READY commands, and a drive that
// takes up its flash's identity reports it from then on.
void SimulatedDrive::OnWriteFlash(Call& call, Reply& reply) {
    const std::uint8_t mode = call.cdb[6];
    const std::uint8_t bank = call.cdb[7];
    const std::uint32_t length = Be16(call.cdb + 8);
    const std::uint16_t word = Be16(call.cdb + 10);
    if (call.length < length) {  // the data phase is shorter than the block announces
        Refuse(reply, KeyIllegalRequest, AscParameterListLength, 0);
        return;
    }
    if (bank < 8) {
        if (mode != 5) {
            Refuse(reply, KeyIllegalRequest, AscInvalidField, 0);
            return;
        }
        if (length > 0) std::memcpy(staged_[bank].data(), call.buffer, length);
        stagedLength_[bank] = length;
        stagedMask_ = static_cast<std::uint8_t>(stagedMask_ | (1u << bank));
        ++bankWrites_;
        reply.transferred = length;
        return;
    }
    if (bank < 0xE0) {
        Refuse(reply, KeyIllegalRequest, AscInvalidField, 0);
        return;
    }
    if (length != CommitLength) {
        ++refusedCommits_;
        Refuse(reply, KeyIllegalRequest, AscParameterListLength, 0);
        return;
    }
    if (mode != 4 && mode != 5) {
        ++refusedCommits_;
        Refuse(reply, KeyIllegalRequest, AscInvalidField, 0);
        return;
    }
    if ((bank & 0x0F) != StagedBankCount()) {
        ++refusedCommits_;
        Refuse(reply, KeyIllegalRequest, AscInvalidParameter, 0);
        return;
    }
    for (int n = 0; n < 8; ++n) {
        if ((stagedMask_ & (1u << n)) == 0) continue;
        std::memcpy(flash_[n].data(), staged_[n].data(), stagedLength_[n]);
        stagedLength_[n] = 0;
    }
    stagedMask_ = 0;
    ++commits_;
    lastCommitWord_ = word;
    lastCommitMode_ = mode;
    lastCommitBank_ = bank;
    busyLeft_ = config_.busyPolls;
    busLeave_ = config_.leavesAfterCommit;
    TakeUpFlashIdentity();
    reply.transferred = CommitLength;
}

void SimulatedDrive::OnReadFlash32(Call& call, Reply& reply) {
    if (config_.driveClass != DriveClass::DvdRom) {
        Refuse(reply, KeyIllegalRequest, AscInvalidField, 0);
        return;
    }
    ReadFlash(call, reply, call.cdb[8], Be16(call.cdb + 6));
}

void SimulatedDrive::OnReadFlash38(Call& call, Reply& reply) {
    if (config_.driveClass == DriveClass::DvdRom) {
        Refuse(reply, KeyIllegalRequest, AscInvalidField, 0);
        return;
    }
    ReadFlash(call, reply, call.cdb[9], Be16(call.cdb + 6));
}

void SimulatedDrive::ReadFlash(Call& call, Reply& reply, std::uint8_t bank, std::uint16_t address) {
    if (bank >= 8 || address + FlashReadLength > FlashBankSize) {
        Refuse(reply, KeyIllegalRequest, AscInvalidField, 0);
        return;
    }
    std::memcpy(scratch_.data(), flash_[bank].data() + address, FlashReadLength);
    reply.transferred = Deliver(call, FlashReadLength, FlashReadLength);
}

// The parameter-area descriptor; a drive that reports no area answers the same bytes
// without the 0x55 0xDD signature, so only a reader that checks it stays away.
void SimulatedDrive::OnReadAreaInfo(Call& call, Reply& reply) {
    std::uint8_t* data = scratch_.data();
    std::memset(data, 0, AreaInfoLength);
    if (config_.areaReported) {
        data[0] = 0x55;
        data[1] = 0xDD;
    }
    data[2] = 0x00;
    data[3] = 0x10;
    data[4] = config_.areaBank;
    data[5] = static_cast<std::uint8_t>(config_.areaStart >> 8);
    data[6] = static_cast<std::uint8_t>(config_.areaStart & 0xFF);
    data[7] = static_cast<std::uint8_t>(config_.areaLength >> 8);
    data[8] = static_cast<std::uint8_t>(config_.areaLength & 0xFF);
    reply.transferred = Deliver(call, AreaInfoLength, AreaInfoLength);
}

void SimulatedDrive::OnWriteArea(Call& call, Reply& reply) {
    const std::uint8_t bank = call.cdb[7];
    const std::uint32_t offset = Be16(call.cdb + 8);
    const std::uint32_t length = call.cdb[11];
    if (bank >= 8 || offset + length > FlashBankSize) {
        Refuse(reply, KeyIllegalRequest, AscInvalidField, 0);
        return;
    }
    if (call.length < length) {
        Refuse(reply, KeyIllegalRequest, AscParameterListLength, 0);
        return;
    }
    if (length > 0) std::memcpy(flash_[bank].data() + offset, call.buffer, length);
    ++areaWrites_;
    reply.transferred = length;
}

void SimulatedDrive::OnReadImage(Call& call, Reply& reply) {
    std::memcpy(scratch_.data(), image_.data(), FirmwareImageLength);
    reply.transferred = Deliver(call, FirmwareImageLength, Be16(call.cdb + 8));
}

bool SimulatedDrive::Replay(Operation op, Call& call, Reply& reply) {
    switch (op) {
    case Operation::Inquiry:
        // The recorded drive's answer named the firmware it ran then.
        if (flashIdentity_) return false;
        break;
    case Operation::ModeSenseCaps:
    case Operation::GetEventStatus:
    case Operation::ReadAreaInfo:
    case Operation::ReadImage:
        break;
    case Operation::TestUnitReady:
        if (busyLeft_ > 0) return false;
        break;
    default:
        return false;
    }
    for (const RecordedAnswer& answer : recorded_) {
        if (std::memcmp(answer.cdb, call.cdb, sizeof answer.cdb) != 0) continue;
        if (answer.status != 1) {
            Refuse(reply, answer.sense[0], answer.sense[1], answer.sense[2]);
            return true;
        }
        const std::uint32_t size = static_cast<std::uint32_t>(std::min<std::size_t>(answer.data.size(), scratch_.size()));
        if (size > 0) std::memcpy(scratch_.data(), answer.data.data(), size);
        reply.transferred = Deliver(call, size, size);
        return true;
    }
    return false;
}

// MODE SENSE(10) of another page, or a vendor frame the drive does not know, is a known
// operation code with a bad field; anything else is an operation code it does not have.
void SimulatedDrive::OnUnknown(Call& call, Reply& reply) {
    if (call.cdb[0] == 0x5A) Refuse(reply, KeyIllegalRequest, AscInvalidField, 0);
    else Refuse(reply, KeyIllegalRequest, AscInvalidOpcode, 0);
}

}  // namespace huzo::sim
