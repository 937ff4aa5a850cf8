#include "app/modes/program_modes.h"

#include "app/modes/drive_fit.h"
#include "app/records/drive_recorder.h"
#include "app/exit_status.h"
#include "app/modes/headless_session.h"
#include "app/modes/json_lines.h"
#include "app/records/record_gate.h"
#include "app/records/update_history.h"
#include "app/records/update_journal.h"
#include "package/firmware_identity.h"
#include "platform/printable_text.h"
#include "ui/headless/headless_window.h"

#include <exception>
#include <memory>
#include <string>

namespace huzo {

namespace {

// Where the event lines of a mode go: standard output (as JSON objects with --json) and
// the log (always as text).
class EventOutput {
public:
    EventOutput(std::FILE* out, LogFile& log, bool json) : out_(out), log_(log), json_(json) {}
    void Line(const std::string& text) { Line(text, json_ ? JsonEventLine(text) : std::string()); }
    // A line whose JSON form is given (used only with --json).
    void Line(const std::string& text, const std::string& jsonLine) {
        const std::string line = PrintableLine(text);
        if (out_ != nullptr) {
            std::fputs(json_ ? jsonLine.c_str() : line.c_str(), out_);
            std::fputc('\n', out_);
            std::fflush(out_);
        }
        log_.Line(line);
    }
    bool Json() const { return json_; }
    ui::EventSink Sink() {
        return [this](const std::string& line) { Line(line); };
    }

private:
    std::FILE* out_;
    LogFile& log_;
    bool json_;
};

// The unattended mode's answers: the start-up warning is accepted, a restart question is
// answered as --restart says, and any other question is declined.
ui::BoxAnswer UnattendedAnswer(std::string_view text, bool restart) {
    if (text == RestartForSettingText || text == OfferRestartText) return restart ? ui::BoxAnswer::Ok : ui::BoxAnswer::Cancel;
    if (text.rfind(StartUpWarningStart, 0) == 0) return ui::BoxAnswer::Ok;
    return ui::BoxAnswer::Cancel;
}

void LogDrive(LogFile& log, const DeviceEntry& entry) {
    log.Line("drive: " + PrintableText(entry.Identification) + " " + PrintableText(entry.Revision) + " at " +
             PrintableText(entry.DevicePath));
}

// What the history says of the drives, for the modes that look at drives. One that cannot
// be read is said on err; the mode goes on without it (an update then stops before its first
// write when it cannot add its line either).
JournalState ReadJournalForMode(ModeEnvironment& environment, bool* readable = nullptr) {
    JournalState state;
    std::string why;
    const bool read = ReadJournal(environment.platform, state, why);
    if (readable != nullptr) *readable = read;
    if (!read && environment.err != nullptr)
        std::fprintf(environment.err, "huzoflash: cannot read the history of updates: %s\n",
                     PrintableLine(why).c_str());
    return state;
}

int Finish(EventOutput& output, int status) {
    output.Line("exit: " + std::to_string(status), output.Json() ? JsonExitLine(status) : std::string());
    return status;
}

int RunList(ModeEnvironment& environment, EventOutput& output, ui::Dialogs& dialogs, CommandWatch& watch) {
    // Updates that did not finish come first, whatever drives are there now.
    for (const DriveRecord& drive : ReadJournalForMode(environment).drives)
        if (drive.unfinished)
            output.Line(UnfinishedLine(drive), output.Json() ? JsonUnfinishedLine(drive) : std::string());
    TAtapi atapi(environment.platform, dialogs, environment.deviceCall, &watch);
    bool found = false;
    for (int d = 0; d < atapi.DriveCount; ++d) {
        const DriveFit fit = FitOf(atapi, d, environment.slots);
        found = found || fit.Fits();
        output.Line("drive: " + DriveLine(atapi.DriveTable[d], fit),
                    output.Json() ? JsonDriveLine(atapi.DriveTable[d], fit) : std::string());
    }
    if (CountPackages(environment.slots) == 0) return ExitPackageDamaged;
    return found ? ExitVerified : ExitNoFittingDrive;
}

// Start-up's matching, then the drive --device names (default: the first listed). Returns
// the status to end with, or -1 when a drive is selected and the mode goes on.
int StartUpAndSelect(HeadlessSession& session, const ProgramOptions& options, EventOutput& output) {
    const int startUp = session.StartUp();
    if (startUp != HeadlessSession::StillOpen) return startUp;
    if (!options.device.empty()) {
        const int item = session.ItemOfDevice(options.device);
        if (item < 0) {
            output.Line("error: no fitting drive at " + options.device);
            return ExitNoFittingDrive;
        }
        session.Select(item);
    }
    return -1;
}

// A drive that already runs the firmware to be written is left as it is: nothing is written
// and no copy is made. A drive whose last update did not end verified (or did not finish)
// never counts, whatever it reports: its revision may be the new one over a flash that is not
// whole. Nor does one whose last verified update wrote other firmware: until it restarts it
// reports the revision it had before that update. A history that cannot be read tells
// nothing of either, so the drive does not count then (the update stops before its first
// write if it cannot add its line).
bool RunsFirmwareAlready(TAtapi& atapi, const DeviceEntry& entry, ModeEnvironment& environment,
                         const JournalState* journal, EventOutput& output) {
    if (journal == nullptr) return false;
    std::string identity;
    if (!RunsFirmware(atapi, static_cast<int>(&entry - atapi.DriveTable), environment.slots, identity)) return false;
    if (const DriveRecord* record = FindDriveRecord(*journal, entry.DevicePath, entry.Identification)) {
        if (record->unfinished || record->incomplete) return false;
        if (!record->lastVerifiedFirmware.empty() && record->lastVerifiedFirmware != HistoryField(identity))
            return false;
    }
    output.Line("already: " + PrintableText(entry.DevicePath) + " | " + PrintableText(identity),
                output.Json() ? JsonAlreadyLine(entry.DevicePath, identity) : std::string());
    return true;
}

int RunUnattended(const ProgramOptions& options, ModeEnvironment& environment, EventOutput& output,
                  ui::ScriptedDialogs& dialogs, CommandWatch& watch, LogFile& log) {
    dialogs.choose = [restart = options.restart](std::string_view text, std::string_view) {
        return UnattendedAnswer(text, restart);
    };
    // Updates that did not finish: one line each on standard error (the window's box).
    bool journalRead = false;
    const JournalState journal = ReadJournalForMode(environment, &journalRead);
    if (environment.err != nullptr)
        for (const DriveRecord& drive : journal.drives)
            if (drive.unfinished) std::fprintf(environment.err, "huzoflash: %s\n", UnfinishedLine(drive).c_str());
    TAtapi atapi(environment.platform, dialogs, environment.deviceCall, &watch);
    HeadlessSession session(atapi, environment.platform, dialogs, output.Sink(), environment.slots, watch);
    session.Form().historyRule.announceUnfinished = false;
    if (const int status = StartUpAndSelect(session, options, output); status >= 0) return status;
    if (const DeviceEntry* entry = session.SelectedDrive()) {
        LogDrive(log, *entry);
        const JournalState* known = journalRead ? &journal : nullptr;
        if (!options.reinstall && RunsFirmwareAlready(atapi, *entry, environment, known, output))
            return ExitAlreadyRunning;
    }
    // The copy of the drive's firmware before the first write; a copy that cannot be made
    // refuses the update.
    session.Form().copyRule.make = !options.noBackup;
    session.Form().copyRule.file = options.backupFile;
    session.Form().copyRule.askOnFailure = false;
    session.Form().historyRule.write = true;
    session.Form().historyRule.reportFailure = [err = environment.err](const std::string& text) {
        if (err != nullptr) std::fprintf(err, "huzoflash: %s\n", PrintableLine(text).c_str());
    };
    session.Form().reportNotVerified = [err = environment.err](const std::string& text) {
        if (err != nullptr) std::fprintf(err, "huzoflash: %s\n", text.c_str());
    };
    int status = ExitRefused;
    try {
        status = session.Start();
    } catch (const std::exception& error) {
        output.Line(std::string("error: ") + error.what());
        status = watch.Writes() > 0 ? ExitFailedAfterWriting : ExitRefused;
    }
    session.Exit();
    return status;
}

int RunRecord(const ProgramOptions& options, ModeEnvironment& environment, EventOutput& output,
              ui::Dialogs& dialogs, CommandWatch& watch, LogFile& log) {
    // A target that cannot be written is known before any drive is read.
    std::string why;
    if (!CheckFileWritable(options.recordFile, why)) {
        output.Line("error: " + why);
        return ExitBadUsage;
    }
    ProfileCapture capture(watch);
    RecordGate gate(capture);
    TAtapi atapi(environment.platform, dialogs, environment.deviceCall, &gate);
    int chosen = -1;
    for (int d = 0; d < atapi.DriveCount && chosen < 0; ++d) {
        if (!options.device.empty() && options.device != atapi.DriveTable[d].DevicePath) continue;
        if (FitOf(atapi, d, environment.slots).Fits()) chosen = d;
    }
    if (chosen < 0) {
        output.Line("error: no fitting drive" + (options.device.empty() ? std::string() : " at " + options.device));
        return CountPackages(environment.slots) == 0 ? ExitPackageDamaged : ExitNoFittingDrive;
    }
    const DeviceEntry& entry = atapi.DriveTable[chosen];
    LogDrive(log, entry);
    atapi.SelectDrive(chosen);
    capture.profile.device = PrintableText(entry.DevicePath);
    capture.capturing = true;
    const bool read = ReadDriveForProfile(atapi);
    capture.capturing = false;
    if (!read) {
        output.Line("error: the drive at " + PrintableText(entry.DevicePath) +
                    " did not answer a read the profile needs; nothing was written");
        return ExitRefused;
    }
    const std::string text = RecordedProfileText(capture.profile);
    if (!WriteFileWhole(options.recordFile, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), why)) {
        output.Line("error: " + why);
        return ExitRefused;
    }
    output.Line("record: " + std::to_string(capture.profile.entries.size()) + " commands from " +
                PrintableText(entry.DevicePath) + " to " + options.recordFile);
    return ExitVerified;
}

// A copy of a fitting drive's firmware, through the same gate as --record: only reading
// commands reach the drive.
int RunBackup(const ProgramOptions& options, ModeEnvironment& environment, EventOutput& output,
              ui::ScriptedDialogs& dialogs, CommandWatch& watch, LogFile& log) {
    dialogs.choose = [](std::string_view text, std::string_view) { return UnattendedAnswer(text, false); };
    RecordGate gate(watch);
    TAtapi atapi(environment.platform, dialogs, environment.deviceCall, &gate);
    HeadlessSession session(atapi, environment.platform, dialogs, output.Sink(), environment.slots, watch);
    // The history names a copy of a flash that holds an unfinished update; nothing is added.
    session.Form().historyRule.read = true;
    if (const int status = StartUpAndSelect(session, options, output); status >= 0) return status;
    if (const DeviceEntry* entry = session.SelectedDrive()) LogDrive(log, *entry);
    return session.Backup(options.backupFile);
}

// --history: one line per update (update_journal.h), each line escaped again (the file
// may have been changed by anyone who can write it).
int RunHistory(ModeEnvironment& environment, bool json) {
    JournalState state;
    std::string why;
    if (!ReadJournal(environment.platform, state, why)) {
        if (environment.err != nullptr)
            std::fprintf(environment.err, "huzoflash: cannot read the history of updates: %s\n",
                         PrintableLine(why).c_str());
        return ExitRefused;
    }
    for (const std::string& line : state.printedLines) {
        if (environment.out == nullptr) break;
        std::fputs(json ? JsonHistoryLine(line).c_str() : PrintableLine(line).c_str(), environment.out);
        std::fputc('\n', environment.out);
    }
    if (environment.out != nullptr) std::fflush(environment.out);
    return ExitVerified;
}

}  // namespace

bool OpenProgramLog(LogFile& log, const std::string& path, std::FILE* err) {
    if (path.empty()) return true;
    std::string why;
    if (!log.Open(path, why)) {
        if (err != nullptr)
            std::fprintf(err, "%s\n", PrintableLine("huzoflash: cannot open the log " + path + ": " + why).c_str());
        return false;
    }
    log.SetFailureReporter([path, err](const std::string& failure) {
        if (err != nullptr) std::fprintf(err, "%s\n", LogFailureText(path, failure).c_str());
    });
    return true;
}

void WriteLogHeader(LogFile& log, PackageSlots slots) {
    log.Line("version: " + ProgramVersionText());
    auto package = std::make_unique<PackageState>();
    package->slots = slots;
    const int packages = CountPackages(slots);
    if (packages == 0) log.Line("package: damaged");
    for (int p = 1; p <= packages; ++p) {
        LoadActiveHeader(*package, p);
        bool designMarker = false;
        DeriveIdentity(*package, designMarker);
        char checksum[8];
        std::snprintf(checksum, sizeof checksum, "%04x", package->header.Checksum);
        log.Line("package: " + std::to_string(p) + " " + PrintableText(package->identity.Text) + " checksum " +
                 checksum);
    }
}

void LogScannedDrives(LogFile& log, const TAtapi& atapi) {
    for (int d = 0; d < atapi.DriveCount && d < DriveTableSize; ++d) LogDrive(log, atapi.DriveTable[d]);
}

int RunProgramMode(const ProgramOptions& options, ModeEnvironment& environment) {
    // Reading the history touches no drive and needs no lock.
    if (options.mode == ProgramMode::History) return RunHistory(environment, options.json);
    LogFile log;
    if (!OpenProgramLog(log, options.logFile, environment.err)) return ExitBadUsage;
    EventOutput output(environment.out, log, options.json);
    if (!environment.firmwareProblem.empty()) {
        output.Line("error: " + environment.firmwareProblem);
        return Finish(output, environment.firmwareStatus);
    }
    WriteLogHeader(log, environment.slots);
    CommandWatch watch;
    if (options.trace && log.IsOpen()) watch.SetTrace([&log](const char* line) { log.Line(line); });
    ui::ScriptedDialogs dialogs(output.Sink());

    // One copy at a time, and no command to any drive before that is settled.
    if (!environment.platform.AcquireSingleInstance(InstanceLockName)) {
        output.Line("error: another copy is running");
        return Finish(output, ExitAnotherCopy);
    }
    int status = ExitBadUsage;
    switch (options.mode) {
    case ProgramMode::List: status = RunList(environment, output, dialogs, watch); break;
    case ProgramMode::Unattended: status = RunUnattended(options, environment, output, dialogs, watch, log); break;
    case ProgramMode::Record: status = RunRecord(options, environment, output, dialogs, watch, log); break;
    case ProgramMode::Backup: status = RunBackup(options, environment, output, dialogs, watch, log); break;
    case ProgramMode::History:
    case ProgramMode::Window: break;
    }
    Finish(output, status);
    ReportHeldEndRequest(environment.platform, log);
    return status;
}

void ReportHeldEndRequest(PlatformServices& platform, LogFile& log) {
    for (int i = 0;; ++i) {
        const char* request = platform.HeldEndRequest(i);
        if (request == nullptr) return;
        const std::string what = std::string(request) + " came during the update and was held back until it ended";
        std::fprintf(stderr, "huzoflash: %s\n", what.c_str());
        log.Line("signal: " + what);
    }
}

}  // namespace huzo
