// Firmware given as a file to huzoflash-sim (--package FILE): package files, program images
// of this program carrying another package, and files that hold none or a damaged one.
#include "sim_process.h"

#include "package/package.h"
#include "package/package_scan.h"
#include "package_builder.h"
#include "sample_firmware.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace huzo {
namespace {

using test::FindLine;
using test::RunSim;
using test::SimResult;

using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string Scratch(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("huzoflash-file-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

std::string Write(const std::string& name, const Bytes& bytes, bool executable = false) {
    const std::string path = Scratch(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (executable) ::chmod(path.c_str(), 0700);
    return path;
}

// A package of another model than the sample the programs carry.
Bytes OtherPackage() {
    pkg::SampleOptions sample;
    sample.product = "MQT-0150A";
    sample.revision = "2.10";
    const auto banks = pkg::MakeSampleBanks(sample);
    Bytes package;
    std::string error;
    EXPECT_TRUE(pkg::BuildPackage(std::vector<Bytes>(banks.begin(), banks.end()), true, package, error)) << error;
    return package;
}

// A program image with its carried slot 1 replaced: the bytes a build with that package
// carries, without building it again.
Bytes ImageCarrying(Bytes image, const Bytes& slot) {
    const FoundPackages found = FindPackages(image.data(), image.size());
    EXPECT_EQ(found.count, 1) << "the image carries the sample in slot 1";
    if (found.count >= 1) std::memcpy(image.data() + found.offset[0], slot.data(), PackageSlotSize);
    return image;
}

Bytes Placeholder() {
    Bytes slot(PackageSlotSize, 0);
    std::memcpy(slot.data(), "HUZO FILE TEMP2M", 16);
    return slot;
}

std::vector<std::string> Lines(const SimResult& result, const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : result.lines)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

TEST(FirmwareFile, EveryKindOfFileGivenWithPackage) {
    const Bytes other = OtherPackage();
    Bytes damaged = other;
    damaged[PackageHeaderSize + 3 * BankBytes + 0x100] ^= 0x01;  // one byte of bank 3
    const Bytes linuxImage = ReadAll(HUZOFLASH_PATH);
    ASSERT_GT(linuxImage.size(), PackageSlotSize);

    struct Case {
        std::string what;
        std::string path;
        int status;          // 0: the update runs and is verified
        std::string reason;  // the error line's reason
    };
    std::vector<Case> cases = {
        {"package file", Write("other.pkg", other), 0, ""},
        {"Linux image", Write("huzoflash", ImageCarrying(linuxImage, other)), 0, ""},
        {"image with only the placeholder", Write("placeholder", ImageCarrying(linuxImage, Placeholder())), 8,
         "holds no firmware package"},
        {"one damaged bank", Write("damaged.pkg", damaged), 6, "is damaged"},
        {"empty file", Write("empty.pkg", {}), 8, "holds no firmware package"},
        {"truncated package", Write("short.pkg", Bytes(other.begin(), other.end() - 1)), 8,
         "holds no firmware package"},
        {"Linux image built without firmware", HUZOFLASH_WITHOUT_FIRMWARE_PATH, 8, "holds no firmware package"},
        {"directory", std::filesystem::temp_directory_path().string(), 8, ""},
        {"missing file", Scratch("missing.pkg"), 8, ""},
        {"endless device", "/dev/zero", 8, ""},
        {"2 GB sparse file", test::SparseFile(), 8, "larger than"},
    };
    // The Windows builds, when the win32 and win64 presets have been built (scripts/test.sh
    // runs this test again after building them).
    for (const char* image : {HUZOFLASH_WIN32_EXE, HUZOFLASH_WIN64_EXE}) {
        if (Exists(image)) {
            const std::string name = std::string(image).find("win32") != std::string::npos ? "win32" : "win64";
            cases.push_back({name + " image", Write(name + ".exe", ImageCarrying(ReadAll(image), other)), 0, ""});
        } else {
            std::printf("not built, left out: %s\n", image);
        }
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SimResult result = RunSim({"--package", c.path, "--drive", "default", "--trace", "--start"});
        EXPECT_EQ(result.exitCode, c.status);
        ASSERT_FALSE(result.lines.empty());
        EXPECT_EQ(result.lines.back(), "exit: " + std::to_string(c.status));
        EXPECT_TRUE(result.errorLines.empty());
        if (c.status == 0) {
            // The drive the file's package is for, listed and flashed.
            EXPECT_GE(FindLine(result.lines, "list: HUZO    MQT-0150A        2.10"), 0);
            EXPECT_GE(FindLine(result.lines, "log: Firmware Verify ok!!"), 0);
            EXPECT_TRUE(Lines(result, "error: ").empty());
            continue;
        }
        // One error line naming the file and why; nothing at all sent to the drive.
        const std::vector<std::string> errors = Lines(result, "error: ");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("error: " + c.path + ": ", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        for (const std::string& command : Lines(result, "cmd: ")) EXPECT_EQ(command.substr(0, 7), "cmd: 12") << command;
        EXPECT_TRUE(Lines(result, "box: ").empty());
        EXPECT_TRUE(Lines(result, "log: ").empty());
    }
    for (const Case& c : cases)
        if (c.path.find("huzoflash-file-") != std::string::npos) std::filesystem::remove(c.path);
}

// The Linux program built without firmware (as the Debian package installs it), started in
// a mode without --package: one error line saying how to give the file and the bad-usage
// status, before any drive is scanned and before any file is made.
TEST(FirmwareFile, ProgramWithoutFirmwareAsksForPackageInEveryMode) {
    const std::string copy = Scratch("copy.pkg");
    const std::vector<std::vector<std::string>> modes = {
        {"--list"}, {"--unattended"}, {"--unattended", "--restart"}, {"--record", copy}, {"--backup", copy}};
    for (const std::vector<std::string>& mode : modes) {
        SCOPED_TRACE(mode[0] + (mode.size() > 1 ? " " + mode[1] : ""));
        const SimResult result = test::RunProgram(HUZOFLASH_WITHOUT_FIRMWARE_PATH, mode);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.lines, (std::vector<std::string>{
                                    "error: this program carries no firmware: give the firmware file with --package FILE",
                                    "exit: 2"}));
        EXPECT_TRUE(result.errorLines.empty());
        EXPECT_FALSE(Exists(copy));
    }
}

// A huzoflash-sim given a Windows program that carries another model's package updates that
// model's drive with exactly the commands of a huzoflash-sim that carries the package itself.
TEST(FirmwareFile, WindowsProgramAsFileFlashesLikeACarriedPackage) {
    if (!Exists(HUZOFLASH_WIN32_EXE)) GTEST_SKIP() << "the win32 preset is not built: " << HUZOFLASH_WIN32_EXE;
    const Bytes other = OtherPackage();
    const std::string exe = Write("carrying.exe", ImageCarrying(ReadAll(HUZOFLASH_WIN32_EXE), other));
    const std::string sim = Write("huzoflash-sim", ImageCarrying(ReadAll(HUZOFLASH_SIM_PATH), other), true);

    const SimResult fromFile = RunSim({"--package", exe, "--drive", "default", "--trace", "--start"});
    const SimResult carried = test::RunProgram(sim, {"--drive", "default", "--trace", "--start"});
    std::filesystem::remove(exe);
    std::filesystem::remove(sim);

    EXPECT_EQ(fromFile.exitCode, 0);
    EXPECT_GE(FindLine(fromFile.lines, "log: Firmware Verify ok!!"), 0);
    EXPECT_GE(FindLine(fromFile.lines, "list: HUZO    MQT-0150A        2.10"), 0);
    EXPECT_EQ(carried.exitCode, 0);
    const std::vector<std::string> commands = Lines(fromFile, "cmd: ");
    EXPECT_GT(commands.size(), 100u);
    EXPECT_EQ(commands, Lines(carried, "cmd: "));
}

}  // namespace
}  // namespace huzo
