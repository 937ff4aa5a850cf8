// huzo-usb-drive: the simulated drive as a USB mass-storage device. A userspace USB function
// on FunctionFS (mounted at DIR, its function linked into a configfs gadget that a script
// binds to a device controller such as dummy_hcd's) speaking Bulk-Only Transport: each
// command block wrapper from the host is answered by the simulated drive, with its data on
// the bulk endpoints and a command status wrapper after it. The kernel's usb-storage binds
// it as a SCSI host and sr attaches to it. A test program, run in the QEMU guest; never
// installed.
//
//   huzo-usb-drive --ffs DIR --log FILE --report FILE [the options huzo-tcmu-drive takes]
//                  [--usb-stall OP#N] [--usb-residue OP#N[=BYTES]] [--usb-gone OP#N]
//
// The drive, fault, mark, exit, dump and report options are huzo-tcmu-drive's (see there);
// a command the drive never answers (fault "hang") is held until the host resets the
// device (a Bulk-Only reset or a port reset) or S seconds (--hold-seconds) pass, then
// failed. What a bridge between the host and a drive may do on its own:
//   --usb-stall OP#N     the data stage of that command stalls (its endpoint halted), the
//                        drive never sees the command, the status wrapper says it failed
//                        and a REQUEST SENSE after it gets 4/08/00 (the bridge lost the
//                        drive's answer)
//   --usb-residue OP#N[=BYTES]
//                        the command goes through whole, and its status wrapper reports a
//                        residue of BYTES (default: the whole transfer) all the same
//   --usb-gone OP#N      the device leaves in the middle of that command's data stage:
//                        half its data is taken, then the program ends (FunctionFS takes
//                        the gadget off its controller as its ep0 closes)
//
// The log is huzo-tcmu-drive's, with lines "MS usb: ..." for what happened on the bus
// (bindings, resets, the faults above).
#include "served_drive.h"

#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using huzo::served::stopRequested;

constexpr std::uint32_t CbwSignature = 0x43425355;  // "USBC"
constexpr std::uint32_t CswSignature = 0x53425355;  // "USBS"
constexpr std::size_t CbwLength = 31;
constexpr std::size_t CswLength = 13;
constexpr std::uint8_t CswPassed = 0, CswFailed = 1, CswPhaseError = 2;
constexpr std::uint8_t RequestGetMaxLun = 0xFE;
constexpr std::uint8_t RequestBulkOnlyReset = 0xFF;
constexpr std::uint32_t HighSpeedPacket = 512;
constexpr std::uint32_t MaxTransfer = 16u << 20;

struct UsbFault {
    huzo::sim::Operation op = huzo::sim::Operation::Unknown;
    int occurrence = 1;
    std::uint32_t residue = 0;  // --usb-residue; 0: the whole transfer
};

struct Options {
    std::string ffs;
    huzo::served::Options served;
    std::vector<UsbFault> stalls, residues, gone;
};

bool TakeUsbFault(const std::string& value, std::vector<UsbFault>& into, bool withBytes) {
    UsbFault fault;
    const std::size_t equals = withBytes ? value.find('=') : std::string::npos;
    if (!huzo::served::ParseOccurrence(value.substr(0, equals), fault.op, fault.occurrence)) return false;
    if (equals != std::string::npos) {
        char* end = nullptr;
        const unsigned long bytes = std::strtoul(value.c_str() + equals + 1, &end, 10);
        if (*end != '\0' || bytes == 0 || bytes > 0xFFFFFFFFul) return false;
        fault.residue = static_cast<std::uint32_t>(bytes);
    }
    into.push_back(fault);
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        bool taken = true;
        if (arg == "--ffs") options.ffs = value;
        else if (arg == "--usb-stall") taken = TakeUsbFault(value, options.stalls, false);
        else if (arg == "--usb-residue") taken = TakeUsbFault(value, options.residues, true);
        else if (arg == "--usb-gone") taken = TakeUsbFault(value, options.gone, false);
        else taken = huzo::served::TakeOption(arg, value, options.served, "huzo-usb-drive") == huzo::served::Taken::Yes;
        if (!taken) return false;
    }
    return huzo::served::Complete(options.served) && !options.ffs.empty();
}

void PutLe16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}
void PutLe32(std::uint8_t* at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(value >> (8 * k));
}
std::uint32_t GetLe32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// One interface of class mass storage, SCSI transparent command set, Bulk-Only Transport,
// with a bulk IN (ep1) and a bulk OUT (ep2) endpoint, at full and at high speed.
std::vector<std::uint8_t> Descriptors() {
    std::vector<std::uint8_t> out(12 + 8);
    PutLe32(out.data(), FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    PutLe32(out.data() + 8, FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
    PutLe32(out.data() + 12, 3);  // full-speed descriptors
    PutLe32(out.data() + 16, 3);  // high-speed descriptors
    for (const std::uint16_t packet : {std::uint16_t{64}, std::uint16_t{HighSpeedPacket}}) {
        const std::uint8_t interface[9] = {9, USB_DT_INTERFACE, 0, 0, 2, USB_CLASS_MASS_STORAGE, 0x06, 0x50, 1};
        out.insert(out.end(), interface, interface + sizeof interface);
        for (const std::uint8_t address : {std::uint8_t{USB_DIR_IN | 1}, std::uint8_t{USB_DIR_OUT | 2}}) {
            std::uint8_t endpoint[7] = {7, USB_DT_ENDPOINT, address, USB_ENDPOINT_XFER_BULK, 0, 0, 0};
            PutLe16(endpoint + 4, packet);
            out.insert(out.end(), endpoint, endpoint + sizeof endpoint);
        }
    }
    PutLe32(out.data() + 4, static_cast<std::uint32_t>(out.size()));
    return out;
}

std::vector<std::uint8_t> Strings() {
    static const char name[] = "HUZO simulated drive";
    std::vector<std::uint8_t> out(16 + 2);
    PutLe32(out.data(), FUNCTIONFS_STRINGS_MAGIC);
    PutLe32(out.data() + 8, 1);   // strings
    PutLe32(out.data() + 12, 1);  // languages
    PutLe16(out.data() + 16, 0x0409);
    out.insert(out.end(), name, name + sizeof name);
    PutLe32(out.data() + 4, static_cast<std::uint32_t>(out.size()));
    return out;
}

class Function {
public:
    Function(const Options& options, huzo::served::ServedDrive& drive) : options_(options), drive_(drive) {}

    bool Open();
    // Serves command blocks until stopped; 3 when the program is to end without answering
    // (--exit-on, --usb-gone).
    int Serve();

private:
    // ep0: the function's events and its class requests, on a thread of its own.
    void Control();
    // One command block wrapper, whole; false when the program is to end.
    bool RunCommand(const std::uint8_t* cbw);
    bool ReadAll(std::uint8_t* into, std::uint32_t length, std::uint32_t& got);
    bool WriteStatus(std::uint32_t tag, std::uint32_t residue, std::uint8_t status);
    void HaltIn();
    void HaltOut();
    const UsbFault* FaultOn(const std::vector<UsbFault>& faults, huzo::sim::Operation op, int occurrence) const;

    const Options& options_;
    huzo::served::ServedDrive& drive_;
    int ep0_ = -1, in_ = -1, out_ = -1;
    std::atomic<unsigned> resets_{0};  // Bulk-Only resets, disables and unbinds seen on ep0
    std::map<huzo::sim::Operation, int> seen_;
    bool bridgeSense_ = false;  // the next REQUEST SENSE is the bridge's (after a stall)
    std::vector<std::uint8_t> data_ = std::vector<std::uint8_t>(1 << 20);
};

bool Function::Open() {
    const std::string ep0 = options_.ffs + "/ep0";
    ep0_ = ::open(ep0.c_str(), O_RDWR | O_CLOEXEC);
    if (ep0_ < 0) {
        std::fprintf(stderr, "huzo-usb-drive: cannot open %s: %s\n", ep0.c_str(), std::strerror(errno));
        return false;
    }
    const std::vector<std::uint8_t> descriptors = Descriptors();
    const std::vector<std::uint8_t> strings = Strings();
    if (::write(ep0_, descriptors.data(), descriptors.size()) != static_cast<ssize_t>(descriptors.size()) ||
        ::write(ep0_, strings.data(), strings.size()) != static_cast<ssize_t>(strings.size())) {
        std::fprintf(stderr, "huzo-usb-drive: FunctionFS refused the descriptors: %s\n", std::strerror(errno));
        return false;
    }
    in_ = ::open((options_.ffs + "/ep1").c_str(), O_RDWR | O_CLOEXEC);
    out_ = ::open((options_.ffs + "/ep2").c_str(), O_RDWR | O_CLOEXEC);
    if (in_ < 0 || out_ < 0) {
        std::fprintf(stderr, "huzo-usb-drive: no bulk endpoints: %s\n", std::strerror(errno));
        return false;
    }
    // The signals that end the program or ask for its report go to the serving thread, where
    // they break off a blocked read.
    sigset_t signals, before;
    sigemptyset(&signals);
    for (const int signal : {SIGTERM, SIGINT, SIGUSR1}) sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, &before);
    std::thread([this] { Control(); }).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return true;
}

void Function::Control() {
    usb_functionfs_event events[8];
    for (;;) {
        const ssize_t got = ::read(ep0_, events, sizeof events);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        for (std::size_t k = 0; k < static_cast<std::size_t>(got) / sizeof events[0]; ++k) {
            const usb_functionfs_event& event = events[k];
            switch (event.type) {
            case FUNCTIONFS_BIND: drive_.Log("usb: bound"); break;
            case FUNCTIONFS_UNBIND: ++resets_; drive_.Log("usb: unbound"); break;
            case FUNCTIONFS_ENABLE: drive_.Log("usb: enabled"); break;
            case FUNCTIONFS_DISABLE: ++resets_; drive_.Log("usb: disabled"); break;
            case FUNCTIONFS_SUSPEND: case FUNCTIONFS_RESUME: break;
            case FUNCTIONFS_SETUP: {
                const usb_ctrlrequest& setup = event.u.setup;
                const bool in = (setup.bRequestType & USB_DIR_IN) != 0;
                const bool classRequest = (setup.bRequestType & USB_TYPE_MASK) == USB_TYPE_CLASS;
                if (classRequest && in && setup.bRequest == RequestGetMaxLun) {
                    const std::uint8_t maxLun = 0;
                    if (::write(ep0_, &maxLun, 1) != 1) drive_.Log("usb: Get Max LUN not answered");
                } else if (classRequest && !in && setup.bRequest == RequestBulkOnlyReset) {
                    ++resets_;
                    drive_.Log("usb: Bulk-Only reset");
                    if (::read(ep0_, nullptr, 0) < 0) drive_.Log("usb: Bulk-Only reset not acknowledged");
                } else {
                    // Not ours: a transfer against the stage's direction stalls ep0.
                    drive_.Log("usb: request %02x/%02x stalled", setup.bRequestType, setup.bRequest);
                    std::uint8_t none = 0;
                    if (in) (void)!::read(ep0_, &none, 0);
                    else (void)!::write(ep0_, &none, 0);
                }
                break;
            }
            default: break;
            }
            drive_.Flush();
        }
    }
}

// A transfer against an endpoint's direction halts it (FunctionFS): the host sees a stall
// and clears it.
void Function::HaltIn() {
    std::uint8_t none = 0;
    (void)!::read(in_, &none, 1);
}
void Function::HaltOut() {
    std::uint8_t none = 0;
    (void)!::write(out_, &none, 1);
}

bool Function::ReadAll(std::uint8_t* into, std::uint32_t length, std::uint32_t& got) {
    got = 0;
    while (got < length) {
        const ssize_t n = ::read(out_, into + got, length - got);
        if (n < 0) {
            if (errno == EINTR && !stopRequested) continue;
            return false;
        }
        if (n == 0) return false;
        got += static_cast<std::uint32_t>(n);
        // A short packet ends the stage.
        if (n % 64 != 0) break;
    }
    return true;
}

bool Function::WriteStatus(std::uint32_t tag, std::uint32_t residue, std::uint8_t status) {
    std::uint8_t csw[CswLength] = {};
    PutLe32(csw, CswSignature);
    PutLe32(csw + 4, tag);
    PutLe32(csw + 8, residue);
    csw[12] = status;
    return ::write(in_, csw, sizeof csw) == static_cast<ssize_t>(sizeof csw);
}

const UsbFault* Function::FaultOn(const std::vector<UsbFault>& faults, huzo::sim::Operation op, int occurrence) const {
    for (const UsbFault& fault : faults)
        if (fault.op == op && fault.occurrence == occurrence) return &fault;
    return nullptr;
}

bool Function::RunCommand(const std::uint8_t* cbw) {
    const std::uint32_t tag = GetLe32(cbw + 4);
    const std::uint32_t length = GetLe32(cbw + 8);
    const bool toHost = (cbw[12] & 0x80) != 0;
    std::uint8_t cdb[12] = {};
    std::memcpy(cdb, cbw + 15, std::min<std::size_t>(cbw[14] & 0x1F, sizeof cdb));
    if (length > MaxTransfer) {
        drive_.Log("usb: a transfer of %u bytes refused", length);
        if (toHost) HaltIn();
        else HaltOut();
        WriteStatus(tag, length, CswPhaseError);
        return true;
    }
    if (length > data_.size()) data_.resize(length);
    std::fill(data_.begin(), data_.begin() + length, 0);

    const huzo::sim::Operation op = huzo::sim::ClassifyCommand(cdb);
    const int occurrence = ++seen_[op];
    const char* name = huzo::sim::OperationName(op);
    const unsigned resetsBefore = resets_;

    if (op == huzo::sim::Operation::RequestSense && bridgeSense_) {
        bridgeSense_ = false;
        static const std::uint8_t lost[18] = {0x70, 0, 0x04, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x08, 0x00};
        const std::uint32_t n = std::min<std::uint32_t>(length, sizeof lost);
        drive_.Log("usb: REQUEST SENSE answered by the bridge: 4/08/00");
        if (n > 0 && ::write(in_, lost, n) != static_cast<ssize_t>(n)) return true;
        if (n < length && n % HighSpeedPacket == 0) HaltIn();
        WriteStatus(tag, length - n, CswPassed);
        return true;
    }
    if (FaultOn(options_.stalls, op, occurrence) != nullptr) {
        drive_.Log("usb: stall: %s#%d, %s stage of %u bytes", name, occurrence, toHost ? "in" : "out", length);
        drive_.Flush();
        if (length > 0) {
            if (toHost) HaltIn();
            else HaltOut();
        }
        bridgeSense_ = true;
        WriteStatus(tag, length, CswFailed);
        return true;
    }
    if (!toHost && length > 0) {
        if (FaultOn(options_.gone, op, occurrence) != nullptr) {
            std::uint32_t got = 0;
            ReadAll(data_.data(), (length / 2) & ~(HighSpeedPacket - 1), got);
            drive_.Log("usb: gone: %s#%d after %u of %u bytes", name, occurrence, got, length);
            drive_.Flush();
            return false;
        }
        std::uint32_t got = 0;
        if (!ReadAll(data_.data(), length, got)) {
            drive_.Log("usb: %s#%d: data stage broken off after %u of %u bytes", name, occurrence, got, length);
            return true;
        }
    }

    huzo::served::Answer answer = drive_.Run(cdb, data_.data(), length);
    if (answer.kind == huzo::served::Answer::Kind::Exit) return false;
    if (answer.kind == huzo::served::Answer::Kind::Held) {
        const std::uint64_t until = huzo::served::NowMs() + options_.served.holdSeconds * 1000ull;
        while (resets_ == resetsBefore && !stopRequested && huzo::served::NowMs() < until) ::usleep(10000);
        if (resets_ != resetsBefore) {
            drive_.Log("usb: %s#%d dropped by the host's reset", name, occurrence);
            return true;
        }
        answer.status = 2;
        answer.moved = 0;
        bridgeSense_ = true;
    }

    const std::uint8_t direction = huzo::served::ServedDrive::DirectionOf(cdb);
    std::uint8_t status = answer.status == 0 ? CswPassed : CswFailed;
    std::uint32_t moved = 0;
    if (toHost && length > 0) {
        if (direction == 8) moved = std::min(answer.moved, length);
        else if (direction == 16) status = CswPhaseError;
        if (moved > 0 && ::write(in_, data_.data(), moved) != static_cast<ssize_t>(moved)) {
            drive_.Log("usb: %s#%d: data stage broken off", name, occurrence);
            return true;
        }
        // Less than the host asked for, ending on a whole packet: the stage ends with a stall.
        if (moved < length && moved % HighSpeedPacket == 0) HaltIn();
    } else if (!toHost && length > 0) {
        if (direction == 16) moved = std::min(answer.moved, length);
        else if (direction == 8) status = CswPhaseError;
    }
    std::uint32_t residue = length - moved;
    if (const UsbFault* fault = FaultOn(options_.residues, op, occurrence)) {
        residue = fault->residue != 0 ? std::min(fault->residue, length) : length;
        drive_.Log("usb: residue %u reported for %s#%d (%u of %u bytes moved)", residue, name, occurrence, moved,
                   length);
    }
    if (!WriteStatus(tag, residue, status)) drive_.Log("usb: %s#%d: status not taken", name, occurrence);
    return true;
}

int Function::Serve() {
    std::uint8_t block[HighSpeedPacket];
    while (!stopRequested) {
        if (huzo::served::reportRequested.exchange(false)) drive_.ReportNow();
        const ssize_t n = ::read(out_, block, sizeof block);
        if (n < 0) {
            // Not enabled, reset or unbound: the next wrapper comes once the host is back.
            if (errno != EINTR) ::usleep(10000);
            continue;
        }
        if (static_cast<std::size_t>(n) != CbwLength || GetLe32(block) != CbwSignature) {
            drive_.Log("usb: %zd bytes that are no command block wrapper", n);
            continue;
        }
        if (!RunCommand(block)) return 3;
        drive_.Flush();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: huzo-usb-drive --ffs DIR %s\n"
                     "       [--usb-stall OP#N] [--usb-residue OP#N[=BYTES]] [--usb-gone OP#N]\n",
                     huzo::served::OptionsUsage);
        return 2;
    }
    huzo::served::ServedDrive drive(options.served);
    if (!drive.Start()) return 1;
    huzo::served::CatchSignals();
    Function function(options, drive);
    if (!function.Open()) return 1;
    drive.Ready();
    const int result = function.Serve();
    drive.Finish();
    return result == 3 ? 0 : result;
}
