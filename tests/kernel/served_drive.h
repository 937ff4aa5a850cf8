// The simulated drive as the guest's drive programs serve it to a real kernel (huzo-tcmu-drive
// through the SCSI target, huzo-usb-drive through a USB function): the options they share,
// the command log, the marks and exits a script steers by, the report and the flash dumps.
// A test program's part, run in the QEMU guest; never installed.
#pragma once

#include "package/package.h"
#include "sim/drive_spec.h"
#include "sim/simulated_drive.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace huzo::served {

// Set by SIGTERM and SIGINT (the program ends normally) and SIGUSR1 (the report now).
extern std::atomic<bool> stopRequested;
extern std::atomic<bool> reportRequested;
// Installs those handlers (without SA_RESTART: a blocked read ends with EINTR).
void CatchSignals();

std::uint64_t NowMs();

struct Options {
    std::string log, report;
    sim::DriveSpec drive;
    std::vector<sim::Fault> faults;
    unsigned holdSeconds = 10;
    bool exitOn = false;
    sim::Operation exitOp = sim::Operation::Unknown;
    int exitOccurrence = 1;
    std::vector<std::uint8_t> package;  // empty: the carried one
    bool markOn = false;
    sim::Operation markOp = sim::Operation::Unknown;
    int markOccurrence = 1;
    std::string mark;
    unsigned markHoldMs = 0;
    std::string dump;
};

// The options every served drive takes, as their usage line shows them.
extern const char* const OptionsUsage;

// "OP#N" (N 1-based, 1 when left out).
bool ParseOccurrence(const std::string& value, sim::Operation& op, int& occurrence);

enum class Taken { Yes, NotShared, Invalid };
// One shared option and its value; program names the program in its complaints.
Taken TakeOption(const std::string& arg, const std::string& value, Options& options, const char* program);
// The shared options are whole: a log and a report, a mark with its file.
bool Complete(const Options& options);

// What became of one command.
struct Answer {
    enum class Kind {
        Answered,  // status, sense and moved say how
        Held,      // the drive never answers it (a "hang" fault)
        Exit       // --exit-on: the program ends without answering
    } kind = Kind::Answered;
    std::uint8_t status = 0;  // SCSI status
    bool hasSense = false;
    std::uint8_t sense[18] = {};
    std::uint32_t moved = 0;  // data bytes the drive took or gave
};

class ServedDrive {
public:
    explicit ServedDrive(const Options& options);

    // Opens the log and writes the flash dump of the start; false when the log cannot be made.
    bool Start();
    // The log line "MS ready" (the script waits for it).
    void Ready();
    // Ends the log; writes the report and the dump of the end.
    void Finish();
    // The report (and the flash dump of now) while serving; SIGUSR1 asks for it.
    void ReportNow();

    // The data direction of a command as the drive knows it (0 none, 8 in, 16 out).
    static std::uint8_t DirectionOf(const std::uint8_t cdb[12]);
    // Runs one command block: data holds the bytes that came with it (direction out) and
    // gets those it answers with (in); total is what the initiator moves. Logs it.
    Answer Run(const std::uint8_t cdb[12], std::uint8_t* data, std::uint32_t total);

    // A log line of the program's own ("MS " first, a line end after). Log and Flush may
    // be called from a second thread; the lines stay whole.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Flush();

private:
    void Dump(const char* suffix);
    void WriteReport();

    const Options& options_;
    PackageSlots slots_;
    std::unique_ptr<sim::SimulatedDrive> drive_;
    std::FILE* log_ = nullptr;
    std::mutex logLock_;
    std::uint64_t started_;
};

}  // namespace huzo::served
