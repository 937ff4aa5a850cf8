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
#include "served_drive.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

using huzo::served::NowMs;
using huzo::served::stopRequested;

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
    std::string uio;
    huzo::served::Options served;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (arg == "--uio") {
            options.uio = value;
            continue;
        }
        if (huzo::served::TakeOption(arg, value, options.served, "huzo-tcmu-drive") != huzo::served::Taken::Yes)
            return false;
    }
    return huzo::served::Complete(options.served) && !options.uio.empty();
}

class Handler {
public:
    Handler(const Options& options, huzo::served::ServedDrive& drive) : options_(options), drive_(drive) {}

    bool Open();
    int Serve();

private:
    // Runs the entry at the ring's tail; false when the program is to end without answering.
    bool RunEntry(std::uint8_t* entry);
    void Complete(std::uint8_t* entry, std::uint32_t length);

    const Options& options_;
    huzo::served::ServedDrive& drive_;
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
    const std::uint8_t direction = huzo::served::ServedDrive::DirectionOf(cdb);
    if (direction == 16) {
        std::uint32_t at = 0;
        for (const Piece& p : pieces) {
            std::memcpy(data_.data() + at, map_ + p.offset, p.length);
            at += static_cast<std::uint32_t>(p.length);
        }
    }
    huzo::served::Answer answer = drive_.Run(cdb, data_.data(), total);
    if (answer.kind == huzo::served::Answer::Kind::Exit) return false;
    if (answer.kind == huzo::served::Answer::Kind::Held) {
        // Held past the device's cmd_time_out: the kernel has failed it by then and drops
        // this late answer.
        for (unsigned s = 0; s < options_.served.holdSeconds * 10 && !stopRequested; ++s) ::usleep(100000);
        static const std::uint8_t lost[18] = {0x70, 0, 0x04, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x08, 0x00};
        answer.status = 2;
        answer.hasSense = true;
        std::memcpy(answer.sense, lost, sizeof lost);
        answer.moved = 0;
    }
    if (direction == 8) {
        std::uint32_t at = 0;
        for (const Piece& p : pieces) {
            if (at >= answer.moved) break;
            const std::uint64_t n = std::min<std::uint64_t>(p.length, answer.moved - at);
            std::memcpy(map_ + p.offset, data_.data() + at, n);
            at += static_cast<std::uint32_t>(n);
        }
    }

    entry[RspScsiStatus] = answer.status;
    std::memset(entry + RspSense, 0, 96);
    if (answer.hasSense) std::memcpy(entry + RspSense, answer.sense, sizeof answer.sense);
    if (direction == 8 && answer.moved < total &&
        (Load<std::uint16_t>(map_ + MailboxFlags) & FlagCapReadLen) != 0) {
        entry[EntryUflags] |= UflagReadLen;
        std::memcpy(entry + RspReadLen, &answer.moved, sizeof answer.moved);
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
        if (huzo::served::reportRequested.exchange(false)) drive_.ReportNow();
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
                if (!RunEntry(entry)) return 3;
            } else if (op == OpTmr) {
                drive_.Log("tmr: type %u", entry[8]);
            } else if (op != OpPad) {
                drive_.Log("ring: unknown entry %u", op);
            }
            Complete(entry, length);
            completed = true;
            if (length == 0 || length > cmdrSize) return 1;
        }
        if (completed) {
            drive_.Flush();
            const std::uint32_t one = 1;
            if (::write(fd_, &one, sizeof one) != sizeof one) return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: huzo-tcmu-drive --uio /dev/uioN %s\n", huzo::served::OptionsUsage);
        return 2;
    }
    huzo::served::ServedDrive drive(options.served);
    if (!drive.Start()) return 1;
    huzo::served::CatchSignals();
    Handler handler(options, drive);
    if (!handler.Open()) return 1;
    drive.Ready();
    const int result = handler.Serve();
    drive.Finish();
    return result == 3 ? 0 : result;
}
