/*
 * Stands in for the drive during fuzzing, so that bytes from the fuzz input decide every command's
 * outcome on both back ends. ScriptedSgIo (reached through the DeviceCall from Call) and
 * ScriptedSendAspi (swapped in by GetProcAddress) both hand each command to
 * ScriptedPlatform::Answer, which asks ReplyScript for an answer and records the command in sent.
 * ASPI entry points take no context, so ScriptedSendAspi finds its platform through
 * activePlatform, the most recently constructed ScriptedPlatform. CheckingRegistry wraps the
 * registry store and checks every key the program opens, Sample builds each sample package once
 * and keeps it, and Arguments splits input bytes into argument strings.
 */
#include "fuzz_support.h"

#include "drive/transport_layouts.h"
#include "package_builder.h"
#include "sample_firmware.h"

#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace huzo::fuzz {

namespace {

constexpr char DeviceKeyPrefix[] = "Enum\\SCSI\\";
// Ten characters: sizeof counts the terminating NUL, which the prefix comparisons must not
// include.
constexpr std::size_t DeviceKeyPrefixLength = sizeof DeviceKeyPrefix - 1;

// ScriptedSendAspi has no context argument, so it reads the platform from here; it is null once
// the active platform is destroyed.
ScriptedPlatform* activePlatform = nullptr;

sim::SimPlatformOptions OptionsFor(bool nt) {
    sim::SimPlatformOptions options;
    options.ntFamily = nt;
    return options;
}

// Drives only stand behind the device handles; their own answers are never used.
sim::SimulatedDrive& PoolDrive(int index) {
    // The pool only grows and its drives are reused across inputs; unique_ptr keeps each drive's
    // address fixed when the vector reallocates, since the platform holds references to them.
    static std::vector<std::unique_ptr<sim::SimulatedDrive>> pool;
    while (static_cast<int>(pool.size()) <= index) pool.push_back(std::make_unique<sim::SimulatedDrive>(sim::DriveConfig{}));
    return *pool[static_cast<std::size_t>(index)];
}

int ScriptedSgIo(void* context, int fd, void* header, int* error) {
    auto* platform = static_cast<ScriptedPlatform*>(context);
    auto* hdr = static_cast<sg_io_hdr_t*>(header);
    // A handle with no drive behind it fails the call itself with EBADF, as a closed descriptor
    // would.
    if (platform->DriveForHandle(fd) == nullptr) {
        *error = EBADF;
        return -1;
    }
    // 8 and 16 match ASPI's data-in and data-out flag bits, so Answer sees the same direction
    // codes from both back ends.
    std::uint8_t direction = 0;
    if (hdr->dxfer_direction == SG_DXFER_FROM_DEV) direction = 8;
    else if (hdr->dxfer_direction == SG_DXFER_TO_DEV) direction = 16;
    std::uint8_t cdb[12] = {};
    // CDBs longer than 12 bytes are cut off; shorter ones are left padded with zeros.
    std::memcpy(cdb, hdr->cmdp, std::min<std::size_t>(hdr->cmd_len, sizeof cdb));
    // With no data phase the length is 0, so resid comes out 0 whatever the script says.
    const std::uint32_t length = direction != 0 ? hdr->dxfer_len : 0;
    const ReplyScript::Answer answer =
        platform->Answer(cdb, static_cast<std::uint8_t*>(hdr->dxferp), length, direction);

    hdr->status = 0;
    hdr->masked_status = 0;
    hdr->host_status = 0;
    hdr->driver_status = 0;
    hdr->sb_len_wr = 0;
    // resid counts bytes not moved: a 96-byte read that moved 36 leaves 60; a data-out command
    // always moves its full length, so its resid is 0.
    hdr->resid = static_cast<int>(length - answer.moved);
    switch (answer.kind) {
    case ReplyScript::Kind::Good: break;
    case ReplyScript::Kind::CheckCondition: {
        hdr->status = 2;
        // Sense is copied only up to the caller's buffer size and the answer's own sense size,
        // whichever is smaller.
        const std::size_t count = std::min<std::size_t>(hdr->mx_sb_len, sizeof answer.sense);
        if (hdr->sbp != nullptr) std::memcpy(hdr->sbp, answer.sense, count);
        hdr->sb_len_wr = static_cast<unsigned char>(count);
        hdr->driver_status = 0x08;  // DRIVER_SENSE
        break;
    }
    case ReplyScript::Kind::Busy: hdr->status = 8; break;
    case ReplyScript::Kind::CallFails: *error = EIO; return -1;
    case ReplyScript::Kind::NoAnswer:
        // A silent drive consumes its whole timeout on the simulated clock (60000 when the caller
        // set none) and moves no data.
        platform->AdvanceClock(hdr->timeout != 0 ? hdr->timeout : 60000);
        hdr->host_status = 0x03;  // DID_TIME_OUT
        hdr->resid = static_cast<int>(length);
        break;
    }
    // masked_status is status shifted right by one: CHECK CONDITION 2 becomes 1 and BUSY 8 becomes
    // 4.
    hdr->masked_status = static_cast<unsigned char>(hdr->status >> 1);
    return 0;
}

// One host adapter in the low byte, SS_COMP in the byte above it.
std::uint32_t ScriptedSupportInfo() { return (static_cast<std::uint32_t>(SS_COMP) << 8) | 1u; }

std::uint32_t ScriptedSendAspi(void* srb) {
    auto* bytes = static_cast<std::uint8_t*>(srb);
    ScriptedPlatform* platform = activePlatform;
    switch (bytes[0]) {
    case SC_GET_DEV_TYPE: {
        auto& request = *static_cast<SrbGetDevType*>(srb);
        // Only adapter 0, LUN 0, and targets below the drive count exist; all other addresses
        // report no device.
        if (platform != nullptr && request.SRB_HaId == 0 && request.SRB_Lun == 0 &&
            request.SRB_Target < platform->devices) {
            request.SRB_DeviceType = DTYPE_CDROM;
            request.SRB_Status = SS_COMP;
        } else {
            request.SRB_Status = 0x82;  // SS_NO_DEVICE
        }
        return request.SRB_Status;
    }
    case SC_EXEC_SCSI_CMD: {
        auto& request = *static_cast<SrbExecScsiCmd*>(srb);
        if (platform == nullptr) {
            request.SRB_Status = 0xE8;
            return request.SRB_Status;
        }
        std::uint8_t direction = request.SRB_Flags & 0x18;
        // Both direction bits set is treated as no data phase.
        if (direction == 0x18) direction = 0;
        std::uint8_t cdb[12];
        std::memcpy(cdb, request.CDBByte, sizeof cdb);
        const ReplyScript::Answer answer = platform->Answer(cdb, request.SRB_BufPointer, request.SRB_BufLen, direction);
        switch (answer.kind) {
        case ReplyScript::Kind::Good:
            request.SRB_TargStat = 0;
            request.SRB_Status = SS_COMP;
            break;
        case ReplyScript::Kind::CheckCondition:
            request.SRB_TargStat = 2;
            std::memcpy(request.SenseArea, answer.sense,
                        std::min<std::size_t>(request.SRB_SenseLen, sizeof request.SenseArea));
            request.SRB_Status = SS_ERR;
            break;
        case ReplyScript::Kind::Busy:
            request.SRB_TargStat = 8;
            request.SRB_Status = SS_ERR;
            break;
        // Status 0 leaves the request pending: the caller's wait runs out.
        case ReplyScript::Kind::CallFails: request.SRB_Status = answer.layerStatus; break;
        case ReplyScript::Kind::NoAnswer: request.SRB_Status = SS_PENDING; break;
        }
        return request.SRB_Status;
    }
    case SC_ABORT_SRB:
        // Aborts are counted so that a fuzzer can see the program gave up on a pending request.
        if (platform != nullptr) ++platform->aborts;
        bytes[1] = SS_COMP;
        return SS_COMP;
    default:
        bytes[1] = 0xE0;  // SS_INVALID_SRB
        return 0xE0;
    }
}

bool InstanceNameListed(const std::vector<std::string>& listed, const char* name) {
    return std::find(listed.begin(), listed.end(), name) != listed.end();
}

}  // namespace

// ---- ReplyScript ----

void ReplyScript::Reset(const std::uint8_t* data, std::size_t size) {
    // Only the pointer is kept: the input bytes must outlive every call to Next.
    data_ = data;
    size_ = size;
    position_ = 0;
}

std::uint8_t ReplyScript::Byte(std::uint8_t fallback) {
    return position_ < size_ ? data_[position_++] : fallback;
}

// One input byte per command picks its outcome by its low three bits: 4 check condition with sense
// from the following bytes, 5 busy, 6 call failure with the next byte as layer status, 7 no
// answer, and 0 to 3 a good reply.
ReplyScript::Answer ReplyScript::Next(std::uint8_t* buffer, std::uint32_t length, bool dataIn) {
    Answer answer;
    // A drive that answers a data-out command takes all of its bytes (a write taken only in
    // part is a failed command, not a reply to explore here).
    if (!dataIn) answer.moved = length;
    // Once the input runs out, every command gets the default answer.
    if (Exhausted()) return answer;
    switch (Byte() & 7) {
    case 4:
        answer.kind = Kind::CheckCondition;
        for (std::uint8_t& byte : answer.sense) byte = Byte();
        return answer;
    case 5: answer.kind = Kind::Busy; return answer;
    case 6:
        answer.kind = Kind::CallFails;
        answer.layerStatus = Byte();
        return answer;
    case 7: answer.kind = Kind::NoAnswer; return answer;
    default: break;
    }
    if (dataIn && buffer != nullptr && length > 0) {
        const std::uint8_t count = Byte();
        // A count of 0xFF means the full length; otherwise the count is capped by the length, then
        // by the input left: for a 36-byte read, 0x10 gives 16 bytes, and 0xFF with 10 bytes left
        // gives 10.
        std::size_t want = count == 0xFF ? length : std::min<std::size_t>(count, length);
        want = std::min(want, size_ - position_);
        if (want > 0) std::memcpy(buffer, data_ + position_, want);
        position_ += want;
        answer.moved = static_cast<std::uint32_t>(want);
    }
    return answer;
}

// ---- fitting drive ----

void FittingInquiry(std::uint8_t* reply, std::uint32_t length, const char* product) {
    // A 96-byte INQUIRY reply: the vendor goes in bytes 8-15, the product in 16-31 (blank-padded,
    // cut to 16), the revision in 32-35, and byte 4 holds the remaining length, 91.
    std::uint8_t data[96] = {};
    data[0] = 0x05;
    data[1] = 0x80;
    data[3] = 0x02;
    data[4] = sizeof data - 5;
    std::memcpy(data + 8, "HUZO    ", 8);
    std::memset(data + 16, ' ', 16);
    std::memcpy(data + 16, product, std::min<std::size_t>(std::strlen(product), 16));
    std::memcpy(data + 32, "1.00", 4);
    data[38] = 'B';
    data[39] = 'A';
    // Only as much as the caller asked for is copied.
    std::memcpy(reply, data, std::min<std::size_t>(length, sizeof data));
}

// ---- registry ----

bool WellFormedDeviceKeyPath(const char* path) {
    if (path == nullptr || std::strncmp(path, DeviceKeyPrefix, DeviceKeyPrefixLength) != 0) return false;
    const std::size_t length = std::strlen(path);
    // Rejects a bare prefix with no name after it, and any path over 35 characters.
    if (length == DeviceKeyPrefixLength || length > 35) return false;
    for (std::size_t i = DeviceKeyPrefixLength; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // The remainder must be one key name, so any backslash, blank or control character fails.
        if (c == '\\' || c == ' ' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool CheckingRegistry::OpenKey(const char* path) {
    FUZZ_CHECK(WellFormedDeviceKeyPath(path));
    // When a test names allowedPath, every open must be exactly that key.
    FUZZ_CHECK(allowedPath.empty() || allowedPath == path);
    ++opens;
    return inner_.OpenKey(path);
}

bool CheckingRegistry::OpenSubKey(const char* name) {
    // Instance keys are named by the registry's own listing, never by the drive.
    FUZZ_CHECK(InstanceNameListed(listed_, name));
    return inner_.OpenSubKey(name);
}

// Records the names from the NUL-separated list, stopping at the count, the buffer's end or an
// empty name; OpenSubKey accepts only these, so a listing must come before any sub-key open.
int CheckingRegistry::SubKeyNames(char* names, std::size_t size) {
    const int count = inner_.SubKeyNames(names, size);
    listed_.clear();
    std::size_t offset = 0;
    for (int i = 0; i < count && offset < size && names[offset] != '\0'; ++i) {
        listed_.emplace_back(names + offset);
        offset += listed_.back().size() + 1;
    }
    return count;
}

bool CheckingRegistry::ReadString(const char* name, char* text, std::size_t size) {
    return inner_.ReadString(name, text, size);
}

RegistryAccess::BinaryRead CheckingRegistry::ReadBinary(const char* name, std::uint8_t* data, std::size_t size) {
    return inner_.ReadBinary(name, data, size);
}

bool CheckingRegistry::WriteBinary(const char* name, const std::uint8_t* data, std::size_t size) {
    return inner_.WriteBinary(name, data, size);
}

void CheckingRegistry::CloseKey() { inner_.CloseKey(); }

// ---- ScriptedPlatform ----

namespace {
std::vector<SentCommand>& SpareRecord() {
    static std::vector<SentCommand> spare;
    return spare;
}
}  // namespace

ScriptedPlatform::ScriptedPlatform(bool nt, int deviceCount)
    : SimPlatform(OptionsFor(nt)), devices(deviceCount), checkingRegistry(RegistryStore()) {
    for (int i = 0; i < deviceCount; ++i) AddDrive(PoolDrive(i));
    activePlatform = this;
    // The record of sent commands keeps its room from one input to the next: a fresh
    // allocation of that size per input is mapped and unmapped by the sanitizer's
    // allocator each time, which cost more than the update itself.
    sent.swap(SpareRecord());
    // The spare still holds the previous input's commands; reserve allocates only the first time.
    sent.clear();
    sent.reserve(4096);
}

ScriptedPlatform::~ScriptedPlatform() {
    // Clears the pointer only while still active, so destroying an older platform leaves a newer
    // one answering ASPI calls.
    if (activePlatform == this) activePlatform = nullptr;
    SpareRecord().swap(sent);
}

DeviceCall ScriptedPlatform::Call() {
    DeviceCall call;
    call.sgIo = &ScriptedSgIo;
    call.context = this;
    return call;
}

void* ScriptedPlatform::GetProcAddress(LibraryHandle library, const char* name) {
    void* entry = SimPlatform::GetProcAddress(library, name);
    // Entry points are replaced only where the simulator already provides them, so a missing ASPI
    // library stays missing.
    if (entry == nullptr || name == nullptr) return entry;
    if (std::strcmp(name, "SendASPI32Command") == 0) {
        SendAspi32CommandFn send = &ScriptedSendAspi;
        return reinterpret_cast<void*>(send);
    }
    if (std::strcmp(name, "GetASPI32SupportInfo") == 0) {
        GetAspi32SupportInfoFn info = &ScriptedSupportInfo;
        return reinterpret_cast<void*>(info);
    }
    return entry;
}

ReplyScript::Answer ScriptedPlatform::Answer(const std::uint8_t cdb[12], std::uint8_t* buffer,
                                             std::uint32_t length, std::uint8_t direction) {
    ReplyScript::Answer answer;
    // Unscripted, only a data-in INQUIRY gets a reply (the fitting drive's); every other command
    // gets the default answer.
    if (scripted) {
        answer = script.Next(buffer, length, direction == 8);
    } else if (cdb[0] == 0x12 && buffer != nullptr && direction == 8) {
        FittingInquiry(buffer, length, fittingProduct);
        answer.moved = std::min<std::uint32_t>(length, 96);
    }
    SentCommand command{};
    std::memcpy(command.cdb, cdb, sizeof command.cdb);
    command.length = length;
    command.direction = direction;
    command.kind = static_cast<int>(answer.kind);
    command.moved = answer.moved;
    // The record keeps at most the first 16 bytes of a data-in reply.
    if (buffer != nullptr && direction == 8) std::memcpy(command.reply, buffer, std::min<std::uint32_t>(answer.moved, 16));
    sent.push_back(command);
    return answer;
}

// ---- sample package ----

// The banks are cut short (each slot keeps its full room): every input checks the whole
// package at start-up and reads every bank back, so the package's size is paid on every
// input. Bank 0 keeps the INQUIRY template and the design marker's place; bank 1 stays
// below 0xE000 (the preservation read) and banks 4 and 6 are not multiples of 8.
constexpr std::size_t FuzzBankSizes[8] = {0x8040, 0x0D80, 0x0F00, 0x0FFE, 0x07F3, 0x0800, 0x0B0D, 0x0FFE};

const SamplePackage& Sample(bool designMarker, bool markerModel) {
    static SamplePackage packages[4];
    // One cached package for each pair of flags, built on first use; a failed build aborts the
    // whole run.
    SamplePackage& package = packages[(designMarker ? 1 : 0) + (markerModel ? 0 : 2)];
    if (package.slot1.empty()) {
        pkg::SampleOptions options;
        options.designMarker = designMarker;
        options.product = markerModel ? MarkerModelProduct : OtherModelProduct;
        auto banks = pkg::MakeSampleBanks(options);
        for (std::size_t i = 0; i < banks.size(); ++i) banks[i].resize(FuzzBankSizes[i]);
        std::string error;
        if (!pkg::BuildPackage(std::vector<pkg::Bytes>(banks.begin(), banks.end()), true, package.slot1, error)) {
            std::fprintf(stderr, "sample package: %s\n", error.c_str());
            std::abort();
        }
        package.slot2 = pkg::MakePlaceholderSlot();
    }
    return package;
}

std::vector<std::string> Arguments(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments;
    if (size > 0) arguments.emplace_back();
    // NUL bytes separate arguments: "a\0b" gives "a" and "b", a trailing NUL adds an empty
    // argument, and empty input gives none.
    for (std::size_t i = 0; i < size && arguments.size() <= MaxArguments; ++i) {
        if (data[i] == 0) arguments.emplace_back();
        else arguments.back() += static_cast<char>(data[i]);
    }
    // The loop stops one argument past the limit, so the list is trimmed back to MaxArguments.
    if (arguments.size() > MaxArguments) arguments.resize(MaxArguments);
    return arguments;
}

}  // namespace huzo::fuzz
