/*
 * Runs the program's modes in this process over simulated drives. The constructor makes a
 * temporary data folder with a backups subfolder and a simulated platform pointed at it. AddDrive
 * parses a drive description, keeps the drive and registers it with the platform. Run parses the
 * arguments and gives the mode temporary files for standard output and error, which are read back
 * into lines and errorLines. NextRun replaces the platform but keeps the drives and data folder,
 * so whatever the old platform held is dropped between runs.
 */
#include "mode_bench.h"

#include "app/modes/program_options.h"
#include "sim/drive_spec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace huzo::test {

ModeBench::ModeBench() : platform(std::make_unique<sim::SimPlatform>()), slots(EmbeddedPackageSlots()) {
    dataFolder = TempPath("home/");
    std::filesystem::create_directories(dataFolder + "backups");
    platform->SetDataFolder(dataFolder);
}

ModeBench::~ModeBench() {
    // The platform is released before its data folder is removed, and removal errors are ignored.
    platform.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dataFolder, ignored);
}

sim::SimulatedDrive& ModeBench::AddDrive(const std::string& text) {
    sim::DriveSpec spec;
    std::string failure;
    // EXPECT rather than ASSERT: a bad description is reported with the parser's message and the
    // test goes on.
    EXPECT_TRUE(sim::ParseDriveSpec(text, spec, failure)) << failure;
    drives.push_back(sim::MakeDrive(spec, sim::FactsOf(slots), slots, failure));
    EXPECT_TRUE(drives.back()) << failure;
    platform->AddDrive(*drives.back());
    return *drives.back();
}

void ModeBench::NextRun() {
    platform = std::make_unique<sim::SimPlatform>();
    platform->SetDataFolder(dataFolder);
    // The same drive objects are registered again, so their flash, traces and counters carry over
    // into the next run.
    for (const auto& drive : drives) platform->AddDrive(*drive);
}

int ModeBench::Run(const std::vector<std::string>& arguments) {
    lines.clear();
    ProgramOptions options;
    std::string out;
    // A non-negative result ends the run with that status before any mode runs, leaving lines and
    // errorLines empty; the parse message is kept in error.
    const int early = ParseProgramArguments(arguments, options, out, error);
    if (early >= 0) return early;
    std::FILE* capture = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    ModeEnvironment environment{*platform, platform->DeviceCallHook(), slots, capture, errors};
    const int status = RunProgramMode(options, environment);
    // TakeAll reads each capture from its start and closes it, so neither file is used after this
    // point.
    lines = SplitLines(TakeAll(capture));
    errorLines = SplitLines(TakeAll(errors));
    return status;
}

std::string TempPath(const std::string& name) {
    // The process id keeps concurrent test processes apart, e.g. "home/" becomes
    // "huzoflash-1234-home/" under the system temporary directory.
    return (std::filesystem::temp_directory_path() / ("huzoflash-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string TakeAll(std::FILE* file) {
    // Writes left the position at the end, so it is rewound before reading.
    std::rewind(file);
    std::string text;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    std::fclose(file);
    return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> HistoryFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (;;) {
        // Splits at " | ". For example, "a | b | c" gives {"a", "b", "c"}, a line without a
        // separator gives the whole line, and an empty line gives one empty field.
        const std::size_t bar = line.find(" | ", begin);
        fields.push_back(line.substr(begin, bar == std::string::npos ? std::string::npos : bar - begin));
        if (bar == std::string::npos) return fields;
        // Skips the three characters of the separator.
        begin = bar + 3;
    }
}

}  // namespace huzo::test
