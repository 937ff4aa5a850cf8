// huzo-tcmu-drive: the simulated drive served to a real kernel through its SCSI target.
// The kernel's target_core_user back end puts every command for the LUN into a ring shared
// through /dev/uioN; this program answers each one with the simulated drive (which answers
// INQUIRY with device type 5 and the removable bit, so the kernel attaches sr and sg to the
// LUN that tcm_loop exports) and hands the completion back. A test program, run in the QEMU
// guest; never installed.
//
//   huzo-tcmu-drive --uio /dev/uioN --log FILE --report FILE [--drive SPEC] [--fault SPEC]...
//                   [--hold-seconds S] [--exit-on OP#N] [--package FILE]
//                   [--mark-on OP#N --mark FILE [--mark-hold-ms MS]] [--dump PREFIX]
//
// --drive, --fault and --package take huzoflash-sim's syntax (the drive number of a fault is ignored;
// a fault's status is the SCSI status returned, 0 is not possible through a kernel). A
// command the drive never answers (fault "hang") is held S seconds (default 10, longer than
// the device's cmd_time_out) and then completed; the kernel has failed it by then and drops
// the late completion. --package puts that package in slot 1 instead of the carried one:
// the drive poses as its identity and the report is made against its banks (for a program
// built with that package). --exit-on ends the program, without answering, when the named
// command arrives (a drive that disappears). --mark-on creates FILE when the named command
// arrives and then holds that command up to MS milliseconds (default 0) before answering
// it, less when the file is removed: a script waits for the file, acts while the program is
// known to be at that command, and removes the file to let the command go on.
// --dump writes the flash over the package's banks (bank 0 to BankCount - 1, BankSize
// bytes each, one after the other) to PREFIX.before at the start and PREFIX.after at the
// end. SIGUSR1 writes the report (and the flash to PREFIX.now) while it goes on serving. SIGTERM and SIGINT end it
// normally.
//
// The log has one line per command from the ring:
//   MS cmd: <12 command bytes> <direction> <length> -> <status>[ <key>/<asc>/<ascq>]
// where the part after "cmd: " up to the arrow is the simulated drive's trace line, as
// huzoflash-sim --trace prints it. The report, written at the end: the flash sum over the
// package's banks (as huzoflash-sim prints it), whether the flash holds the package's
// banks, and what the drive counted.
#include "sim/drive_defaults.h"
#include "sim/drive_spec.h"
#include "sim/fault_spec.h"
#include "package/bank_scrambler.h"
#include "package/package.h"
#include "sim/simulated_drive.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The ring's layout, as linux/target_core_user.h (mailbox version 2) defines it; that
// header's inline helpers do not compile as C++, so the fields are read here by offset
// (tcmu_layout_check.c holds these numbers against the header).
constexpr std::size_t MailboxVersion = 0;     // u16
constexpr std::size_t MailboxFlags = 2;       // u16
constexpr std::size_t MailboxCmdrOff = 4;     // u32
constexpr std::size_t MailboxCmdrSize = 8;    // u32
constexpr std::size_t MailboxCmdHead = 12;    // u32, written by the kernel
constexpr std::size_t MailboxCmdTail = 64;    // u32, written by us
constexpr std::uint16_t FlagCapReadLen = 1 << 1;
constexpr std::size_t EntryLenOp = 0;         // u32: length, operation in the low 3 bits
constexpr std::size_t EntryUflags = 7;        // u8
constexpr std::size_t ReqIovCnt = 8;          // u32
constexpr std::size_t ReqCdbOff = 24;         // u64 (the request part is 8-aligned)
constexpr std::size_t ReqIov = 48;            // struct iovec[], bases are offsets in the map
constexpr std::size_t RspScsiStatus = 8;      // u8
constexpr std::size_t RspReadLen = 12;        // u32
constexpr std::size_t RspSense = 16;          // 96 bytes
constexpr std::uint32_t OpMask = 0x7;
constexpr std::uint32_t OpPad = 0, OpCmd = 1, OpTmr = 2;
constexpr std::uint8_t UflagReadLen = 0x2;

std::atomic<bool> stopRequested{false};
std::atomic<bool> reportRequested{false};

void OnSignal(int) { stopRequested = true; }
void OnReportSignal(int) { reportRequested = true; }

std::uint64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

template <typename T>
T Load(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The length of a command block by its group, as a device knows it.
std::size_t CdbLength(std::uint8_t opcode) {
    switch (opcode >> 5) {
    case 0: return 6;
    case 1: case 2: return 10;
    case 4: return 16;
    case 5: return 12;
    default: return 10;
    }
}

struct Options {
    std::string uio, log, report;
    huzo::sim::DriveSpec drive;
    std::vector<huzo::sim::Fault> faults;
    unsigned holdSeconds = 10;
    bool exitOn = false;
    huzo::sim::Operation exitOp = huzo::sim::Operation::Unknown;
    int exitOccurrence = 1;
    std::vector<std::uint8_t> package;  // empty: the carried one
    bool markOn = false;
    huzo::sim::Operation markOp = huzo::sim::Operation::Unknown;
    int markOccurrence = 1;
    std::string mark;
    unsigned markHoldMs = 0;
    std::string dump;
};

// "OP#N" (N 1-based, 1 when left out).
bool ParseOccurrence(const std::string& value, huzo::sim::Operation& op, int& occurrence) {
    const std::size_t hash = value.find('#');
    if (!huzo::sim::OperationFromName(value.substr(0, hash), op)) return false;
    if (hash != std::string::npos) occurrence = std::atoi(value.c_str() + hash + 1);
    return occurrence >= 1;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        std::string error;
        if (arg == "--uio") {
            options.uio = value;
        } else if (arg == "--log") {
            options.log = value;
        } else if (arg == "--report") {
            options.report = value;
        } else if (arg == "--drive") {
            if (value != "default" && !huzo::sim::ParseDriveSpec(value, options.drive, error)) {
                std::fprintf(stderr, "huzo-tcmu-drive: --drive: %s\n", error.c_str());
                return false;
            }
        } else if (arg == "--fault") {
            huzo::sim::FaultSpec fault;
            if (!huzo::sim::ParseFaultSpec(value, fault, error)) {
                std::fprintf(stderr, "huzo-tcmu-drive: --fault: %s\n", error.c_str());
                return false;
            }
            if (!fault.fault.hang && fault.fault.status == 0) {
                std::fprintf(stderr, "huzo-tcmu-drive: --fault: a failing system call cannot come from a drive\n");
                return false;
            }
            options.faults.push_back(fault.fault);
        } else if (arg == "--package") {
            std::ifstream file(value, std::ios::binary);
            options.package.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            if (!file.is_open() || options.package.size() != huzo::PackageSlotSize) {
                std::fprintf(stderr, "huzo-tcmu-drive: --package: '%s' is not a readable package of %zu bytes\n",
                             value.c_str(), static_cast<std::size_t>(huzo::PackageSlotSize));
                return false;
            }
        } else if (arg == "--hold-seconds") {
            options.holdSeconds = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (arg == "--exit-on") {
            if (!ParseOccurrence(value, options.exitOp, options.exitOccurrence)) return false;
            options.exitOn = true;
        } else if (arg == "--mark-on") {
            if (!ParseOccurrence(value, options.markOp, options.markOccurrence)) return false;
            options.markOn = true;
        } else if (arg == "--mark") {
            options.mark = value;
        } else if (arg == "--mark-hold-ms") {
            options.markHoldMs = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (arg == "--dump") {
            options.dump = value;
        } else {
            return false;
        }
    }
    if (options.markOn == options.mark.empty()) return false;
    return !options.uio.empty() && !options.log.empty() && !options.report.empty();
}

class Handler {
public:
    Handler(const Options& options, huzo::sim::SimulatedDrive& drive, std::FILE* log, std::function<void()> report)
        : options_(options), drive_(drive), log_(log), report_(std::move(report)), started_(NowMs()) {}

    bool Open();
    int Serve();

private:
    // Runs the entry at the ring's tail; false when the program is to end without answering.
    bool RunEntry(std::uint8_t* entry);
    void Complete(std::uint8_t* entry, std::uint32_t length);

    const Options& options_;
    huzo::sim::SimulatedDrive& drive_;
    std::FILE* log_;
    std::function<void()> report_;
    std::uint64_t started_;
    int fd_ = -1;
    std::uint8_t* map_ = nullptr;
    std::size_t mapSize_ = 0;
    std::vector<std::uint8_t> data_ = std::vector<std::uint8_t>(1 << 20);
};

bool Handler::Open() {
    const std::string name = options_.uio.substr(options_.uio.rfind('/') + 1);
    const std::string sizePath = "/sys/class/uio/" + name + "/maps/map0/size";
    std::FILE* sizeFile = std::fopen(sizePath.c_str(), "r");
    if (sizeFile == nullptr) {
        std::fprintf(stderr, "huzo-tcmu-drive: cannot read %s\n", sizePath.c_str());
        return false;
    }
    unsigned long long size = 0;
    const int read = std::fscanf(sizeFile, "%llx", &size);
    std::fclose(sizeFile);
    if (read != 1 || size == 0) return false;
    fd_ = ::open(options_.uio.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        std::fprintf(stderr, "huzo-tcmu-drive: cannot open %s: %s\n", options_.uio.c_str(), std::strerror(errno));
        return false;
    }
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) {
        std::fprintf(stderr, "huzo-tcmu-drive: mmap: %s\n", std::strerror(errno));
        return false;
    }
    map_ = static_cast<std::uint8_t*>(map);
    mapSize_ = size;
    if (Load<std::uint16_t>(map_ + MailboxVersion) != 2) {
        std::fprintf(stderr, "huzo-tcmu-drive: mailbox version %u, 2 expected\n",
                     Load<std::uint16_t>(map_ + MailboxVersion));
        return false;
    }
    return true;
}

void Handler::Complete(std::uint8_t* entry, std::uint32_t length) {
    (void)entry;
    const std::uint32_t size = Load<std::uint32_t>(map_ + MailboxCmdrSize);
    auto* tail = reinterpret_cast<std::uint32_t*>(map_ + MailboxCmdTail);
    const std::uint32_t next = (__atomic_load_n(tail, __ATOMIC_RELAXED) + length) % size;
    __atomic_store_n(tail, next, __ATOMIC_RELEASE);
}

bool Handler::RunEntry(std::uint8_t* entry) {
    // The response overlays the request: take the command block and the buffers first.
    const std::uint8_t* cdbAt = map_ + Load<std::uint64_t>(entry + ReqCdbOff);
    std::uint8_t cdb[12] = {};
    std::memcpy(cdb, cdbAt, std::min<std::size_t>(CdbLength(cdbAt[0]), sizeof cdb));
    const std::uint32_t iovCount = Load<std::uint32_t>(entry + ReqIovCnt);
    struct Piece { std::uint64_t offset, length; };
    std::vector<Piece> pieces;
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < iovCount; ++i) {
        const iovec io = Load<iovec>(entry + ReqIov + i * sizeof(iovec));
        pieces.push_back({reinterpret_cast<std::uint64_t>(io.iov_base), io.iov_len});
        total += static_cast<std::uint32_t>(io.iov_len);
    }
    if (total > data_.size()) data_.resize(total);

    // The ring carries no data direction: the drive knows it from the command, as a real
    // one does.
    const huzo::sim::Operation op = huzo::sim::ClassifyCommand(cdb);
    const std::uint8_t direction = huzo::sim::SimulatedDrive::DirectionOf(op);
    if (options_.exitOn && op == options_.exitOp && drive_.Occurrences(op) + 1 == options_.exitOccurrence) {
        std::fprintf(log_, "%llu exit: before %s#%d, unanswered\n",
                     static_cast<unsigned long long>(NowMs() - started_),
                     huzo::sim::OperationName(op), options_.exitOccurrence);
        return false;
    }
    if (options_.markOn && op == options_.markOp && drive_.Occurrences(op) + 1 == options_.markOccurrence) {
        std::fprintf(log_, "%llu mark: %s#%d, held %u ms\n", static_cast<unsigned long long>(NowMs() - started_),
                     huzo::sim::OperationName(op), options_.markOccurrence, options_.markHoldMs);
        std::fflush(log_);
        if (std::FILE* mark = std::fopen(options_.mark.c_str(), "w")) std::fclose(mark);
        for (unsigned ms = 0; ms < options_.markHoldMs && !stopRequested; ms += 10) {
            if (::access(options_.mark.c_str(), F_OK) != 0) break;
            ::usleep(10000);
        }
    }
    if (direction == 16) {
        std::uint32_t at = 0;
        for (const Piece& p : pieces) {
            std::memcpy(data_.data() + at, map_ + p.offset, p.length);
            at += static_cast<std::uint32_t>(p.length);
        }
    }
    const huzo::sim::Reply reply = drive_.Execute(cdb, data_.data(), total, direction);
    const std::string trace = drive_.TraceText(drive_.Trace().size() - 1);
    const unsigned long long ms = NowMs() - started_;

    std::uint8_t status = 0;
    const std::uint8_t* sense = nullptr;
    std::uint32_t moved = total;
    switch (reply.kind) {
    case huzo::sim::Reply::Kind::Completed:
        status = reply.scsiStatus;
        if (reply.hasSense) sense = reply.sense;
        moved = reply.transferred;
        break;
    case huzo::sim::Reply::Kind::Forced:
        status = reply.forcedStatus == 1 ? 0 : reply.forcedStatus;
        if (reply.hasSense) sense = reply.sense;
        moved = reply.transferred;
        break;
    case huzo::sim::Reply::Kind::Hang:
        std::fprintf(log_, "%llu cmd: %s -> held %us\n", ms, trace.c_str(), options_.holdSeconds);
        std::fflush(log_);
        for (unsigned s = 0; s < options_.holdSeconds * 10 && !stopRequested; ++s) ::usleep(100000);
        status = 2;
        {
            static std::uint8_t lost[18] = {0x70, 0, 0x04, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x08, 0x00};
            sense = lost;  // the kernel has given up on it; it drops this answer
        }
        moved = 0;
        break;
    }
    if (direction == 8) {
        std::uint32_t at = 0;
        for (const Piece& p : pieces) {
            if (at >= moved) break;
            const std::uint64_t n = std::min<std::uint64_t>(p.length, moved - at);
            std::memcpy(map_ + p.offset, data_.data() + at, n);
            at += static_cast<std::uint32_t>(n);
        }
    }

    entry[RspScsiStatus] = status;
    std::memset(entry + RspSense, 0, 96);
    if (sense != nullptr) std::memcpy(entry + RspSense, sense, 18);
    if (direction == 8 && moved < total &&
        (Load<std::uint16_t>(map_ + MailboxFlags) & FlagCapReadLen) != 0) {
        entry[EntryUflags] |= UflagReadLen;
        std::memcpy(entry + RspReadLen, &moved, sizeof moved);
    }

    if (reply.kind != huzo::sim::Reply::Kind::Hang) {
        std::fprintf(log_, "%llu cmd: %s -> %u", ms, trace.c_str(), status);
        if (sense != nullptr) std::fprintf(log_, " %X/%02X/%02X", sense[2] & 0x0F, sense[12], sense[13]);
        std::fputc('\n', log_);
    }
    return true;
}

int Handler::Serve() {
    const std::uint32_t cmdrOff = Load<std::uint32_t>(map_ + MailboxCmdrOff);
    const std::uint32_t cmdrSize = Load<std::uint32_t>(map_ + MailboxCmdrSize);
    auto* head = reinterpret_cast<std::uint32_t*>(map_ + MailboxCmdHead);
    auto* tail = reinterpret_cast<std::uint32_t*>(map_ + MailboxCmdTail);
    while (!stopRequested) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, 200);
        if (reportRequested.exchange(false)) report_();
        if (ready > 0) {
            std::uint32_t events = 0;
            if (::read(fd_, &events, sizeof events) != sizeof events && errno != EINTR) return 1;
        }
        bool completed = false;
        while (__atomic_load_n(tail, __ATOMIC_RELAXED) != __atomic_load_n(head, __ATOMIC_ACQUIRE)) {
            std::uint8_t* entry = map_ + cmdrOff + __atomic_load_n(tail, __ATOMIC_RELAXED);
            const std::uint32_t lenOp = Load<std::uint32_t>(entry + EntryLenOp);
            const std::uint32_t length = lenOp & ~OpMask;
            const std::uint32_t op = lenOp & OpMask;
            if (op == OpCmd) {
                if (!RunEntry(entry)) {
                    std::fflush(log_);
                    return 3;
                }
            } else if (op == OpTmr) {
                std::fprintf(log_, "%llu tmr: type %u\n", static_cast<unsigned long long>(NowMs() - started_), entry[8]);
            } else if (op != OpPad) {
                std::fprintf(log_, "ring: unknown entry %u\n", op);
            }
            Complete(entry, length);
            completed = true;
            if (length == 0 || length > cmdrSize) return 1;
        }
        if (completed) {
            std::fflush(log_);
            const std::uint32_t one = 1;
            if (::write(fd_, &one, sizeof one) != sizeof one) return 1;
        }
    }
    return 0;
}

// The flash over the package's banks, one after the other; no file when the slots hold
// no package.
void DumpFlash(const std::string& path, huzo::sim::SimulatedDrive& drive, const huzo::PackageSlots& slots) {
    huzo::PackageState state;
    state.slots = slots;
    if (huzo::CountPackages(state.slots) == 0) return;
    huzo::LoadActiveHeader(state, 1);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return;
    for (int bank = 0; bank < state.header.BankCount && bank < 8; ++bank)
        std::fwrite(drive.Flash()[static_cast<std::size_t>(bank)].data(), 1, state.header.BankSize[bank], out);
    std::fclose(out);
}

void WriteReport(const std::string& path, huzo::sim::SimulatedDrive& drive, const huzo::PackageSlots& slots) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return;
    huzo::PackageState state;
    state.slots = slots;
    std::uint16_t sum = 0;
    bool holds = huzo::CountPackages(state.slots) > 0;
    if (holds) {
        huzo::LoadActiveHeader(state, 1);
        for (int bank = 0; bank < state.header.BankCount && bank < 8; ++bank) {
            const auto& flash = drive.Flash()[static_cast<std::size_t>(bank)];
            const std::uint16_t size = state.header.BankSize[bank];
            for (std::uint32_t k = 0; k < size; ++k) sum = static_cast<std::uint16_t>(sum + flash[k]);
            // What the bank transfer sends: the stored bank, unscrambled when the package
            // is scrambled.
            std::vector<std::uint8_t> plain(huzo::BankBytes + 8, 0);
            std::memcpy(plain.data(), huzo::ActiveBank(state, bank), size);
            if (state.header.Scrambled == 1) huzo::BankScrambler(plain.data(), size, true);
            if (std::memcmp(flash.data(), plain.data(), size) != 0) holds = false;
        }
    }
    std::fprintf(out, "flash-sum %04x\n", sum);
    std::fprintf(out, "flash-holds-package %s\n", holds ? "yes" : "no");
    std::fprintf(out, "bank-writes %d\n", drive.BankWriteCount());
    std::fprintf(out, "commits %d\n", drive.CommitCount());
    std::fprintf(out, "refused-commits %d\n", drive.RefusedCommitCount());
    std::fprintf(out, "area-writes %d\n", drive.AreaWriteCount());
    std::fprintf(out, "last-commit-bank %02x\n", drive.LastCommitBank());
    std::fprintf(out, "last-commit-word %04x\n", drive.LastCommitWord());
    std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: huzo-tcmu-drive --uio /dev/uioN --log FILE --report FILE [--drive SPEC]\n"
                     "       [--fault SPEC]... [--hold-seconds S] [--exit-on OP#N] [--package FILE]\n"
                     "       [--mark-on OP#N --mark FILE [--mark-hold-ms MS]] [--dump PREFIX]\n");
        return 2;
    }
    huzo::PackageSlots slots = huzo::EmbeddedPackageSlots();
    if (!options.package.empty()) slots.slot1 = options.package.data();
    huzo::sim::SimulatedDrive drive(
        huzo::sim::ResolveDrive(options.drive, huzo::sim::FactsOf(slots)));
    huzo::sim::SetUpArea(drive, options.drive, slots);
    for (const huzo::sim::Fault& fault : options.faults) drive.AddFault(fault);

    std::FILE* log = std::fopen(options.log.c_str(), "w");
    if (log == nullptr) return 1;
    if (!options.dump.empty()) DumpFlash(options.dump + ".before", drive, slots);
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    struct sigaction reportAction{};
    reportAction.sa_handler = OnReportSignal;
    sigaction(SIGUSR1, &reportAction, nullptr);

    Handler handler(options, drive, log, [&] {
        WriteReport(options.report, drive, slots);
        if (!options.dump.empty()) DumpFlash(options.dump + ".now", drive, slots);
    });
    if (!handler.Open()) return 1;
    std::fprintf(log, "0 ready\n");
    std::fflush(log);
    const int result = handler.Serve();
    std::fclose(log);
    WriteReport(options.report, drive, slots);
    if (!options.dump.empty()) DumpFlash(options.dump + ".after", drive, slots);
    return result == 3 ? 0 : result;
}
