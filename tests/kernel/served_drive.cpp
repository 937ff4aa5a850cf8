/*
 * Implements what the served drive programs share: the option parser, the stop and report flags
 * that signal handlers set, and a ServedDrive that runs each command block through one simulated
 * drive. The exit, mark and hold rules are applied before or around that drive's answer. A
 * ServedDrive is built from Options it keeps by reference and then used in order: Start opens the
 * log and writes the first dump; Ready, Log and Run write to that log without checking it, so
 * Start must have succeeded first. Finish or ReportNow then write the report and dumps. logLock_
 * keeps lines whole when a second thread logs.
 */
#include "served_drive.h"

#include "package/bank_scrambler.h"
#include "sim/drive_defaults.h"
#include "sim/fault_spec.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace huzo::served {

// Only the handlers below store into these; the serving loops read them between commands.
std::atomic<bool> stopRequested{false};
std::atomic<bool> reportRequested{false};

namespace {
void OnStop(int) { stopRequested = true; }
void OnReport(int) { reportRequested = true; }
}  // namespace

// SIGINT gets the same handler as SIGTERM, so either signal only sets stopRequested.
void CatchSignals() {
    struct sigaction stop{};
    stop.sa_handler = OnStop;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    struct sigaction report{};
    report.sa_handler = OnReport;
    sigaction(SIGUSR1, &report, nullptr);
}

// A monotonic clock, so log times never step back when the wall clock is set; 2 s and 500000000 ns
// give 2500 ms.
std::uint64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

const char* const OptionsUsage =
    "--log FILE --report FILE [--drive SPEC] [--fault SPEC]... [--hold-seconds S]\n"
    "       [--exit-on OP#N] [--package FILE] [--mark-on OP#N --mark FILE [--mark-hold-ms MS]]\n"
    "       [--dump PREFIX]";

// With no '#', substr(0, npos) takes the whole value and occurrence keeps what the caller had in
// it (1 from Options' defaults); "OP#0" or a non-number after '#' reads as 0 and is rejected.
bool ParseOccurrence(const std::string& value, sim::Operation& op, int& occurrence) {
    const std::size_t hash = value.find('#');
    if (!sim::OperationFromName(value.substr(0, hash), op)) return false;
    if (hash != std::string::npos) occurrence = std::atoi(value.c_str() + hash + 1);
    return occurrence >= 1;
}

Taken TakeOption(const std::string& arg, const std::string& value, Options& options, const char* program) {
    std::string error;
    if (arg == "--log") {
        options.log = value;
    } else if (arg == "--report") {
        options.report = value;
    } else if (arg == "--drive") {
        // "default" skips parsing and keeps the DriveSpec as it stands.
        if (value != "default" && !sim::ParseDriveSpec(value, options.drive, error)) {
            std::fprintf(stderr, "%s: --drive: %s\n", program, error.c_str());
            return Taken::Invalid;
        }
    } else if (arg == "--fault") {
        sim::FaultSpec fault;
        if (!sim::ParseFaultSpec(value, fault, error)) {
            std::fprintf(stderr, "%s: --fault: %s\n", program, error.c_str());
            return Taken::Invalid;
        }
        // A fault must either hang or carry a nonzero status; with neither it is refused here.
        if (!fault.fault.hang && fault.fault.status == 0) {
            std::fprintf(stderr, "%s: --fault: a failing system call cannot come from a drive\n", program);
            return Taken::Invalid;
        }
        options.faults.push_back(fault.fault);
    } else if (arg == "--package") {
        std::ifstream file(value, std::ios::binary);
        options.package.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        // A missing file reads nothing and fails the size test too; only a file of exactly
        // PackageSlotSize bytes is taken.
        if (!file.is_open() || options.package.size() != PackageSlotSize) {
            std::fprintf(stderr, "%s: --package: not a readable package of %zu bytes\n", program,
                         static_cast<std::size_t>(PackageSlotSize));
            return Taken::Invalid;
        }
    } else if (arg == "--hold-seconds") {
        // A value that is not a number gives 0.
        options.holdSeconds = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (arg == "--exit-on") {
        if (!ParseOccurrence(value, options.exitOp, options.exitOccurrence)) return Taken::Invalid;
        options.exitOn = true;
    } else if (arg == "--mark-on") {
        if (!ParseOccurrence(value, options.markOp, options.markOccurrence)) return Taken::Invalid;
        options.markOn = true;
    } else if (arg == "--mark") {
        options.mark = value;
    } else if (arg == "--mark-hold-ms") {
        options.markHoldMs = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (arg == "--dump") {
        options.dump = value;
    } else {
        return Taken::NotShared;
    }
    return Taken::Yes;
}

bool Complete(const Options& options) {
    // --mark-on and --mark must come together: markOn set with an empty mark, or a mark without
    // markOn, is incomplete.
    if (options.markOn == options.mark.empty()) return false;
    return !options.log.empty() && !options.report.empty();
}

ServedDrive::ServedDrive(const Options& options)
    : options_(options), slots_(EmbeddedPackageSlots()), started_(NowMs()) {
    // slot1 points into options_.package, so the Options must outlive this object and the package
    // must stay unchanged.
    if (!options_.package.empty()) slots_.slot1 = options_.package.data();
    // The drive is resolved against the slots' package, its area set up from the same spec, then
    // the faults added in the order given.
    drive_ = std::make_unique<sim::SimulatedDrive>(sim::ResolveDrive(options_.drive, sim::FactsOf(slots_)));
    sim::SetUpArea(*drive_, options_.drive, slots_);
    for (const sim::Fault& fault : options_.faults) drive_->AddFault(fault);
}

bool ServedDrive::Start() {
    // Opened with "w", so an older log of that name is emptied.
    log_ = std::fopen(options_.log.c_str(), "w");
    if (log_ == nullptr) return false;
    Dump(".before");
    return true;
}

void ServedDrive::Ready() {
    std::fprintf(log_, "0 ready\n");
    std::fflush(log_);
}

// The inner scope releases logLock_ before the report and dump run.
void ServedDrive::Finish() {
    {
        const std::lock_guard<std::mutex> hold(logLock_);
        if (log_ != nullptr) std::fflush(log_);
    }
    WriteReport();
    Dump(".after");
}

void ServedDrive::ReportNow() {
    WriteReport();
    Dump(".now");
}

void ServedDrive::Log(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const std::lock_guard<std::mutex> hold(logLock_);
    // Times count from construction, not from Start.
    std::fprintf(log_, "%llu %s\n", static_cast<unsigned long long>(NowMs() - started_), line);
}

void ServedDrive::Flush() {
    const std::lock_guard<std::mutex> hold(logLock_);
    std::fflush(log_);
}

std::uint8_t ServedDrive::DirectionOf(const std::uint8_t cdb[12]) {
    return sim::SimulatedDrive::DirectionOf(sim::ClassifyCommand(cdb));
}

Answer ServedDrive::Run(const std::uint8_t cdb[12], std::uint8_t* data, std::uint32_t total) {
    Answer answer;
    const sim::Operation op = sim::ClassifyCommand(cdb);
    const std::uint8_t direction = sim::SimulatedDrive::DirectionOf(op);
    // Occurrences counts earlier runs of op, so adding 1 numbers this one: with exitOccurrence 3
    // it fires when two have run. It returns before Execute, so the drive never counts or answers
    // it.
    if (options_.exitOn && op == options_.exitOp && drive_->Occurrences(op) + 1 == options_.exitOccurrence) {
        Log("exit: before %s#%d, unanswered", sim::OperationName(op), options_.exitOccurrence);
        Flush();
        answer.kind = Answer::Kind::Exit;
        return answer;
    }
    if (options_.markOn && op == options_.markOp && drive_->Occurrences(op) + 1 == options_.markOccurrence) {
        Log("mark: %s#%d, held %u ms", sim::OperationName(op), options_.markOccurrence, options_.markHoldMs);
        Flush();
        // An empty file marks the moment; the wait checks every 10 ms whether it still exists.
        // With markHoldMs 25 the loop sleeps at 0, 10 and 20 ms, about 30 ms at most; 0 means no
        // wait.
        if (std::FILE* mark = std::fopen(options_.mark.c_str(), "w")) std::fclose(mark);
        for (unsigned ms = 0; ms < options_.markHoldMs && !stopRequested; ms += 10) {
            if (::access(options_.mark.c_str(), F_OK) != 0) break;
            ::usleep(10000);
        }
    }
    const sim::Reply reply = drive_->Execute(cdb, data, total, direction);
    // The drive's last trace entry is the command just executed.
    const std::string trace = drive_->TraceText(drive_->Trace().size() - 1);
    switch (reply.kind) {
    case sim::Reply::Kind::Completed:
        answer.status = reply.scsiStatus;
        break;
    case sim::Reply::Kind::Forced:
        // A fault's status is the SCSI status a kernel sees; "good" is 0 there.
        answer.status = reply.forcedStatus == 1 ? 0 : reply.forcedStatus;
        break;
    case sim::Reply::Kind::Hang:
        // No status is set here; the caller decides when, and whether, to complete it.
        Log("cmd: %s -> held %us", trace.c_str(), options_.holdSeconds);
        Flush();
        answer.kind = Answer::Kind::Held;
        return answer;
    }
    answer.hasSense = reply.hasSense;
    if (reply.hasSense) std::memcpy(answer.sense, reply.sense, sizeof answer.sense);
    // moved is what the drive reports transferred, which can be less than total for a short
    // transfer.
    answer.moved = reply.transferred;
    if (answer.hasSense)
        Log("cmd: %s -> %u %X/%02X/%02X", trace.c_str(), answer.status, answer.sense[2] & 0x0F, answer.sense[12],
            answer.sense[13]);
    else
        Log("cmd: %s -> %u", trace.c_str(), answer.status);
    return answer;
}

// The flash over the package's banks, one after the other (bank 0 to BankCount - 1,
// BankSize bytes each); no file when the slots hold no package or no dump was asked for.
void ServedDrive::Dump(const char* suffix) {
    if (options_.dump.empty()) return;
    PackageState state;
    state.slots = slots_;
    // With no package in the slots there are no banks to dump, so no file is written.
    if (CountPackages(state.slots) == 0) return;
    LoadActiveHeader(state, 1);
    std::FILE* out = std::fopen((options_.dump + suffix).c_str(), "wb");
    if (out == nullptr) return;
    // At most 8 banks are written whatever BankCount says.
    for (int bank = 0; bank < state.header.BankCount && bank < 8; ++bank)
        std::fwrite(drive_->Flash()[static_cast<std::size_t>(bank)].data(), 1, state.header.BankSize[bank], out);
    std::fclose(out);
}

// The flash sum over the package's banks (as huzoflash-sim prints it), whether the flash
// holds the package's banks, and what the drive counted.
void ServedDrive::WriteReport() {
    std::FILE* out = std::fopen(options_.report.c_str(), "w");
    if (out == nullptr) return;
    PackageState state;
    state.slots = slots_;
    // The sum wraps modulo 65536 through the 16-bit cast.
    std::uint16_t sum = 0;
    // Without a package the report says "no" and a sum of 0.
    bool holds = CountPackages(state.slots) > 0;
    if (holds) {
        LoadActiveHeader(state, 1);
        for (int bank = 0; bank < state.header.BankCount && bank < 8; ++bank) {
            const auto& flash = drive_->Flash()[static_cast<std::size_t>(bank)];
            const std::uint16_t size = state.header.BankSize[bank];
            for (std::uint32_t k = 0; k < size; ++k) sum = static_cast<std::uint16_t>(sum + flash[k]);
            // What the bank transfer sends: the stored bank, unscrambled when the package
            // is scrambled.
            std::vector<std::uint8_t> plain(BankBytes + 8, 0);
            // The copy starts from zeros, so bytes past size stay 0 before any unscrambling.
            std::memcpy(plain.data(), ActiveBank(state, bank), size);
            if (state.header.Scrambled == 1) BankScrambler(plain.data(), size, true);
            // One differing bank is enough to make the answer "no".
            if (std::memcmp(flash.data(), plain.data(), size) != 0) holds = false;
        }
    }
    std::fprintf(out, "flash-sum %04x\n", sum);
    std::fprintf(out, "flash-holds-package %s\n", holds ? "yes" : "no");
    std::fprintf(out, "bank-writes %d\n", drive_->BankWriteCount());
    std::fprintf(out, "commits %d\n", drive_->CommitCount());
    std::fprintf(out, "refused-commits %d\n", drive_->RefusedCommitCount());
    std::fprintf(out, "area-writes %d\n", drive_->AreaWriteCount());
    std::fprintf(out, "last-commit-bank %02x\n", drive_->LastCommitBank());
    std::fprintf(out, "last-commit-word %04x\n", drive_->LastCommitWord());
    std::fclose(out);
}

}  // namespace huzo::served
