// Deployment runs that can be repeated: --unattended leaves a drive that already runs the
// firmware as it is (status 9), unless --reinstall or the history says its flash may not
// hold what it reports; and --json gives the lines of --list, --unattended and --history
// as JSON objects, read back here with the same library and compared with the text lines
// field by field.
#include "mode_bench.h"

#include "app/exit_status.h"
#include "app/firmware_file.h"
#include "app/modes/drive_fit.h"
#include "ui/headless/headless_window.h"
#include "app/records/update_history.h"
#include "package_builder.h"
#include "platform/printable_text.h"
#include "sample_firmware.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

namespace huzo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::HistoryFields;
using test::ModeBench;

constexpr const char* Model = "HUZO    MQT-0140A";
constexpr const char* Carried = "HUZO    MQT-0140A       1.00";
constexpr std::uint32_t T1 = 1797200000u, T2 = T1 + 600;

HistoryEntry Entry(std::uint32_t seconds, const char* device, bool began, int status = 0,
                   const char* firmware = Carried) {
    HistoryEntry entry;
    entry.seconds = seconds;
    entry.device = device;
    entry.identification = Model;
    entry.revision = "0.90";
    entry.firmware = firmware;
    entry.backup = "/backups/HUZO_MQT-0140A_0.90_a.pkg";
    entry.began = began;
    entry.status = status;
    if (!began) entry.beganSeconds = seconds - 60;
    return entry;
}

void WriteHistory(const ModeBench& bench, const std::vector<HistoryEntry>& entries) {
    std::ofstream file(bench.dataFolder + HistoryFileName, std::ios::binary);
    for (const HistoryEntry& entry : entries) file << HistoryLine(entry) << "\n";
}

int Writes(const sim::SimulatedDrive& drive) {
    return drive.BankWriteCount() + drive.AreaWriteCount() + drive.CommitCount();
}

std::size_t CopiesMade(const ModeBench& bench) {
    std::size_t copies = 0;
    for ([[maybe_unused]] const auto& file : fs::directory_iterator(bench.dataFolder + "backups")) ++copies;
    return copies;
}

int CountStart(const std::vector<std::string>& lines, const std::string& start) {
    int count = 0;
    for (const std::string& line : lines) count += line.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

// A drive that reports the carried firmware's identity, on its own or beside others, with
// what the history says of it.
TEST(Deployment, UnattendedLeavesADriveThatAlreadyRunsTheFirmware) {
    struct Case {
        const char* name;
        std::vector<std::string> drives;
        std::vector<std::string> arguments;
        std::vector<HistoryEntry> history;
        bool historyUnreadable;
        int status;
        int updated;  // the drive updated (-1: none)
    };
    const Case cases[] = {
        {"runs it", {"default"}, {}, {}, false, ExitAlreadyRunning, -1},
        {"runs it, --reinstall", {"default"}, {"--reinstall"}, {}, false, ExitVerified, 0},
        {"an older revision", {"revision=0.90"}, {}, {}, false, ExitVerified, 0},
        {"the one --device names", {"revision=0.90", "default"}, {"--device", "/dev/sr1"}, {}, false,
         ExitAlreadyRunning, -1},
        {"its update began and did not finish", {"default"}, {}, {Entry(T1, "/dev/sr0", true)}, false, ExitVerified, 0},
        {"its last update failed after writing",
         {"default"},
         {},
         {Entry(T1, "/dev/sr0", true), Entry(T1 + 60, "/dev/sr0", false, ExitFailedAfterWriting)},
         false,
         ExitVerified,
         0},
        {"its last update was written, not verified",
         {"default"},
         {},
         {Entry(T1 + 60, "/dev/sr0", false, ExitWrittenNotVerified)},
         false,
         ExitVerified,
         0},
        // Until it restarts, a drive reports the revision it had before the last update.
        {"its last verified update wrote other firmware",
         {"default"},
         {},
         {Entry(T1 + 60, "/dev/sr0", false, ExitVerified, "HUZO    MQT-0140A       2.00")},
         false,
         ExitVerified,
         0},
        {"its last verified update wrote this firmware",
         {"default"},
         {},
         {Entry(T1 + 60, "/dev/sr0", false, ExitVerified)},
         false,
         ExitAlreadyRunning,
         -1},
        {"a refusal after a verified update changes nothing",
         {"default"},
         {},
         {Entry(T1 + 60, "/dev/sr0", false, ExitVerified), Entry(T2, "/dev/sr0", false, ExitRefused)},
         false,
         ExitAlreadyRunning,
         -1},
        {"another drive's update did not finish", {"default"}, {}, {Entry(T1, "/dev/sr3", true)}, false,
         ExitAlreadyRunning, -1},
        // What the flash holds is not known: the update goes on, and stops before its first
        // write as it cannot add its began line.
        {"the history cannot be read", {"default"}, {}, {}, true, ExitRefused, -1},
        // The identity is the firmware's, the vendor code is not: the firmware fits no drive.
        {"another vendor code", {"code=ZZ"}, {}, {}, false, ExitNoFittingDrive, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModeBench bench;
        for (const std::string& spec : c.drives) bench.AddDrive(spec);
        WriteHistory(bench, c.history);
        if (c.historyUnreadable) {
            fs::remove(bench.dataFolder + HistoryFileName);
            fs::create_directories(bench.dataFolder + HistoryFileName);
        }
        std::vector<std::string> arguments{"--unattended"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(bench.Run(arguments), c.status);
        ASSERT_FALSE(bench.lines.empty());
        EXPECT_EQ(bench.lines.back(), "exit: " + std::to_string(c.status));
        for (std::size_t d = 0; d < bench.drives.size(); ++d) {
            if (static_cast<int>(d) == c.updated) {
                EXPECT_EQ(bench.drives[d]->CommitCount(), 1) << "drive " << d;
            } else {
                EXPECT_EQ(Writes(*bench.drives[d]), 0) << "drive " << d;
            }
        }
        if (c.status == ExitAlreadyRunning) {
            const std::string device = c.arguments.empty() ? "/dev/sr0" : c.arguments.back();
            EXPECT_EQ(CountStart(bench.lines, "already: "), 1);
            EXPECT_EQ(bench.lines[bench.lines.size() - 2], "already: " + device + " | " + Carried);
            // No copy, no line in the history, no question beyond the start-up warning.
            EXPECT_EQ(CopiesMade(bench), 0u);
            EXPECT_EQ(test::SplitLines(test::ReadText(bench.dataFolder + HistoryFileName)).size(), c.history.size());
        } else {
            EXPECT_EQ(CountStart(bench.lines, "already: "), 0);
        }
    }
}

// A deployment run twice over a drive at an older revision, the second run after the
// drive's restart: a drive that restarts into the firmware it was flashed with (as real
// drives do) reports the package's identity then and is left as it is; one that went on
// reporting its old revision would be flashed again. The first run also closes an update
// that did not finish.
TEST(Deployment, ADriveFlashedAndRestartedIsLeftAsItIs) {
    struct Case {
        const char* name;
        const char* drive;
        std::vector<HistoryEntry> history;
        const char* revisionAfter;
        int secondStatus;
    };
    const Case cases[] = {
        {"restarts into the firmware", "revision=0.90,restart=takes-flash", {}, "1.00", ExitAlreadyRunning},
        {"... after an update that did not finish", "revision=0.90,restart=takes-flash",
         {Entry(T1, "/dev/sr0", true)}, "1.00", ExitAlreadyRunning},
        {"keeps reporting its old revision", "revision=0.90", {}, "0.90", ExitVerified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModeBench bench;
        const sim::SimulatedDrive& drive = bench.AddDrive(c.drive);
        WriteHistory(bench, c.history);
        ASSERT_EQ(bench.Run({"--unattended", "--no-backup"}), ExitVerified);
        EXPECT_EQ(drive.CommitCount(), 1);
        const int written = Writes(drive);

        bench.NextRun();
        ASSERT_EQ(bench.Run({"--list"}), ExitVerified);
        EXPECT_EQ(CountStart(bench.lines, "unfinished: "), 0) << "the update closed the one that did not finish";
        ASSERT_FALSE(bench.lines.empty());
        EXPECT_EQ(bench.lines.front(), std::string("drive: /dev/sr0 | HUZO    MQT-0140A        | ") + c.revisionAfter +
                                           " | identity yes | code yes | fits");

        bench.NextRun();
        EXPECT_EQ(bench.Run({"--unattended", "--no-backup"}), c.secondStatus);
        if (c.secondStatus == ExitAlreadyRunning) {
            ASSERT_GE(bench.lines.size(), 2u);
            EXPECT_EQ(bench.lines[bench.lines.size() - 2], std::string("already: /dev/sr0 | ") + Carried);
            EXPECT_EQ(Writes(drive), written) << "nothing written the second time";
            EXPECT_EQ(drive.CommitCount(), 1);
        } else {
            EXPECT_EQ(CountStart(bench.lines, "already: "), 0);
            EXPECT_EQ(drive.CommitCount(), 2);
        }
    }
}

// The vendor code counts with the identity: of the drive start-up lets through, only a
// package whose whole identity it reports and whose code it gives says it runs it.
TEST(Deployment, RunsFirmwareAsksForTheVendorCode) {
    struct Case {
        const char* spec;
        bool runs;
    };
    const Case cases[] = {
        {"default", true}, {"code=ZZ", false}, {"revision=1.01", false}, {"product=MQT-0140B", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        ModeBench bench;
        bench.AddDrive(c.spec);
        ui::ScriptedDialogs dialogs([](const std::string&) {});
        TAtapi atapi(*bench.platform, dialogs, bench.platform->DeviceCallHook(), nullptr);
        ASSERT_EQ(atapi.DriveCount, 1);
        std::string identity = "left over";
        EXPECT_EQ(RunsFirmware(atapi, 0, bench.slots, identity), c.runs);
        EXPECT_EQ(identity, c.runs ? Carried : "");
    }
}

void ExpectPrintableAscii(const std::string& line) {
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        ASSERT_TRUE(byte >= 0x20 && byte < 0x7F) << "a raw byte in " << line;
    }
}

// The JSON object of a text event line, as the text line says it.
void ExpectSameEvent(const std::string& text, const std::string& jsonText) {
    SCOPED_TRACE(text + "  <->  " + jsonText);
    ExpectPrintableAscii(jsonText);
    const json object = json::parse(jsonText);
    ASSERT_TRUE(object.is_object());
    const std::size_t colon = text.find(": ");
    ASSERT_NE(colon, std::string::npos);
    const std::string kind = text.substr(0, colon), rest = text.substr(colon + 2);
    EXPECT_EQ(object.at("event"), kind);
    const std::vector<std::string> fields = HistoryFields(rest);
    if (kind == "exit") {
        EXPECT_EQ(object.size(), 2u);
        EXPECT_EQ(object.at("status"), std::stoi(rest));
    } else if (kind == "already") {
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_EQ(object.size(), 3u);
        EXPECT_EQ(object.at("device"), fields[0]);
        EXPECT_EQ(object.at("identity"), fields[1]);
    } else if (kind == "drive") {
        ASSERT_EQ(fields.size(), 6u);
        EXPECT_EQ(object.size(), 7u);
        EXPECT_EQ(object.at("device"), fields[0]);
        EXPECT_EQ(object.at("identification"), fields[1]);
        EXPECT_EQ(object.at("revision"), fields[2]);
        EXPECT_EQ(object.at("identity"), fields[3] == "identity yes");
        EXPECT_EQ(object.at("code"), fields[4] == "code -" ? json(nullptr) : json(fields[4] == "code yes"));
        EXPECT_EQ(object.at("fits"), fields[5] == "fits");
    } else if (kind == "unfinished") {
        ASSERT_EQ(fields.size(), 4u);
        EXPECT_EQ(object.size(), 5u);
        EXPECT_EQ(object.at("device"), fields[0]);
        EXPECT_EQ(object.at("identification"), fields[1]);
        EXPECT_EQ(object.at("time"), fields[2]);
        EXPECT_EQ(object.at("firmware"), fields[3]);
    } else {
        EXPECT_EQ(object.size(), 2u);
        EXPECT_EQ(object.at("text"), rest);
    }
}

// A --history line and its object.
void ExpectSameUpdate(const std::string& text, const std::string& jsonText) {
    SCOPED_TRACE(text + "  <->  " + jsonText);
    ExpectPrintableAscii(jsonText);
    const json object = json::parse(jsonText);
    const std::vector<std::string> fields = HistoryFields(text);
    if (fields.size() < 8) {
        EXPECT_EQ(object, json({{"event", "text"}, {"text", text}}));
        return;
    }
    EXPECT_EQ(object.at("event"), "update");
    EXPECT_EQ(object.at("time"), fields[0]);
    EXPECT_EQ(object.at("device"), fields[1]);
    EXPECT_EQ(object.at("identification"), fields[2]);
    EXPECT_EQ(object.at("revision"), fields[3]);
    EXPECT_EQ(object.at("firmware"), fields[4]);
    EXPECT_EQ(object.at("backup"), fields[5] == "none" ? json(nullptr) : json(fields[5]));
    EXPECT_EQ(object.at("outcome"), fields[6]);
    EXPECT_EQ(object.at("status"), fields[7] == "-" ? json(nullptr) : json(std::stoi(fields[7])));
    if (fields.size() == 9) {
        EXPECT_EQ("began " + object.at("began").get<std::string>(), fields[8]);
        EXPECT_EQ(object.size(), 10u);
    } else {
        EXPECT_EQ(object.size(), 9u);
    }
}

// Each mode run twice over the same drives and data folder, as text and with --json: the
// same lines, each object holding the text line's fields.
TEST(Deployment, JsonLinesHoldTheTextLinesFields) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        bool history;  // lines of --history (else event lines)
    };
    const Case cases[] = {
        {"--list", {"--list"}, ExitVerified, false},
        {"--unattended, already", {"--unattended", "--device", "/dev/sr1"}, ExitAlreadyRunning, false},
        {"--unattended, an update", {"--unattended", "--no-backup", "--device", "/dev/sr2"}, ExitVerified, false},
        {"--history", {"--history"}, ExitVerified, true},
    };
    // The same drives and history each time (one bench after the other: they share a data
    // folder's name).
    const auto run = [](const std::vector<std::string>& arguments, int& status) {
        ModeBench bench;
        bench.AddDrive("vendor=ACME");
        bench.AddDrive("default");
        bench.AddDrive("revision=0.90");
        // An update that did not finish (another drive), one that ended, one line by hand.
        WriteHistory(bench, {Entry(T1, "/dev/sr5", true), Entry(T2, "/dev/sr0", false, ExitRefused)});
        {
            std::ofstream file(bench.dataFolder + HistoryFileName, std::ios::app | std::ios::binary);
            file << "added \x1b[2J by \xff hand\n";
        }
        status = bench.Run(arguments);
        return bench.lines;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        int status = -1;
        const std::vector<std::string> text = run(arguments, status);
        ASSERT_EQ(status, c.status);
        arguments.push_back("--json");
        const std::vector<std::string> lines = run(arguments, status);
        ASSERT_EQ(status, c.status);
        ASSERT_EQ(lines.size(), text.size());
        ASSERT_GE(text.size(), c.history ? 3u : 4u);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (c.history) ExpectSameUpdate(text[i], lines[i]);
            else ExpectSameEvent(text[i], lines[i]);
        }
    }
}

// A drive whose identification holds ESC and bytes from 0x80 on, and a package made for
// exactly that drive: every JSON line parses, holds printable ASCII only, and names the
// drive as the text lines do.
TEST(Deployment, JsonKeepsDriveTextPrintable) {
    const std::string product = "MQT\x1b[2J\x80\xc3\xff";
    pkg::SampleOptions sample;
    sample.product = product;
    const std::array<pkg::Bytes, 8> banks = pkg::MakeSampleBanks(sample);
    pkg::Bytes bytes;
    std::string error;
    ASSERT_TRUE(pkg::BuildPackage(std::vector<pkg::Bytes>(banks.begin(), banks.end()), true, bytes, error)) << error;
    const std::string package = test::TempPath("json-text.pkg");
    ASSERT_TRUE(pkg::WriteFiles({{package, bytes}}, error)) << error;
    std::string identification = "HUZO    " + product;
    identification.resize(24, ' ');
    const std::string escaped = PrintableText(identification);
    ASSERT_NE(escaped.find("\\x1b"), std::string::npos);
    ASSERT_NE(escaped.find("\\xff"), std::string::npos);

    // The modes take the package in place of the carried one (as the programs' mains do).
    ModeBench bench;
    FirmwareFile file;
    std::string problem;
    ASSERT_EQ(FirmwareOfOptions(package, EmbeddedPackageSlots(), file, bench.slots, problem), 0) << problem;
    bench.AddDrive("class=combo,product=" + product);
    const auto parse = [&](const std::vector<std::string>& lines) {
        std::vector<json> objects;
        for (const std::string& line : lines) {
            ExpectPrintableAscii(line);
            objects.push_back(json::parse(line));
        }
        return objects;
    };
    ASSERT_EQ(bench.Run({"--list", "--json"}), ExitVerified);
    std::vector<json> objects = parse(bench.lines);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].at("identification"), escaped);
    EXPECT_EQ(objects[0].at("fits"), true);

    bench.NextRun();
    ASSERT_EQ(bench.Run({"--unattended", "--json"}), ExitAlreadyRunning);
    objects = parse(bench.lines);
    ASSERT_GE(objects.size(), 2u);
    EXPECT_EQ(objects[objects.size() - 2],
              json({{"event", "already"}, {"device", "/dev/sr0"}, {"identity", escaped + "1.00"}}));

    bench.NextRun();
    ASSERT_EQ(bench.Run({"--unattended", "--reinstall", "--json"}), ExitVerified);
    parse(bench.lines);
    ASSERT_EQ(bench.Run({"--history", "--json"}), ExitVerified);
    objects = parse(bench.lines);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].at("identification"), PrintableText(std::string_view("HUZO    " + product)));
    EXPECT_EQ(objects[0].at("firmware"), escaped + "1.00");
    fs::remove(package);
}

}  // namespace
}  // namespace huzo
