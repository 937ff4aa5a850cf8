// huzoflash-sim --backup: a copy of a drive's firmware alone and inside the first Start,
// and the way back end to end: copy, update, restore from the copy, over runs that keep the
// drive's flash in a state file.
#include "sim_process.h"

#include "package/firmware_identity.h"
#include "package/package.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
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

// A folder of the test's own, removed at the end.
class Scratch {
public:
    Scratch() {
        folder_ = std::filesystem::temp_directory_path() / ("huzoflash-copy-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

private:
    std::filesystem::path folder_;
};

Bytes ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The header and identity of the package in file.
PackageState PackageOf(const Bytes& bytes) {
    PackageState state;
    EXPECT_GE(bytes.size(), PackageSlotSize);
    if (bytes.size() < PackageSlotSize) return state;
    state.slots.slot1 = bytes.data();
    LoadActiveHeader(state, 1);
    bool marker = false;
    DeriveIdentity(state, marker);
    return state;
}

bool Verified(const SimResult& result) { return FindLine(result.lines, "log: Firmware Verify ok!!") >= 0; }

// Copy, update with the carried package, restore from the copy: afterwards the flash is
// what it was before the update over every byte the package covers.
TEST(FirmwareCopyRunner, CopyUpdateAndRestoreGiveTheOldFlashBack) {
    Scratch scratch;
    const std::string state = scratch.Path("drive.bin");
    const std::string copy = scratch.Path("old.pkg");
    const std::string drive = "revision=0.90,state=" + state;

    const SimResult copied = RunSim({"--drive", drive, "--backup", copy, "--trace"});
    ASSERT_EQ(copied.exitCode, 0) << (copied.errorLines.empty() ? "" : copied.errorLines[0]);
    EXPECT_GE(FindLine(copied.lines, "backup: /dev/sr0 to " + copy), 0);
    for (const std::string& line : copied.lines)
        EXPECT_FALSE(line.rfind("cmd: ", 0) == 0 && line.find(" in ") == std::string::npos &&
                     line.find(" none ") == std::string::npos)
            << "only reads: " << line;
    const Bytes before = ReadAll(state);
    ASSERT_EQ(before.size(), 8u * 65536u);

    const SimResult updated = RunSim({"--drive", drive, "--start"});
    ASSERT_EQ(updated.exitCode, 0);
    ASSERT_TRUE(Verified(updated));
    const Bytes afterUpdate = ReadAll(state);
    ASSERT_EQ(afterUpdate.size(), before.size());
    EXPECT_NE(afterUpdate, before) << "the update changed the flash";

    const SimResult restored = RunSim({"--drive", drive, "--package", copy, "--start"});
    ASSERT_EQ(restored.exitCode, 0);
    ASSERT_TRUE(Verified(restored));
    const Bytes after = ReadAll(state);
    ASSERT_EQ(after.size(), before.size());

    const PackageState package = PackageOf(ReadAll(copy));
    ASSERT_EQ(package.header.BankCount, 8);
    for (int bank = 0; bank < package.header.BankCount; ++bank) {
        const std::size_t begin = static_cast<std::size_t>(bank) * 65536u;
        const std::size_t size = package.header.BankSize[bank];
        ASSERT_GT(size, 0u);
        EXPECT_TRUE(std::equal(after.begin() + static_cast<std::ptrdiff_t>(begin),
                               after.begin() + static_cast<std::ptrdiff_t>(begin + size),
                               before.begin() + static_cast<std::ptrdiff_t>(begin)))
            << "bank " << bank;
    }

    // The package checker names the drive's old revision.
    const SimResult check = test::RunProgram(HUZO_PKG_PATH, {"check", copy});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_GE(FindLine(check.lines, "identity: \"HUZO    MQT-0140A       0.90\""), 0);
}

// With --start the copy is made by the first Start only, before its first write: a second
// Start leaves the first copy (the old firmware) as it was.
TEST(FirmwareCopyRunner, FirstStartCopiesBeforeItWrites) {
    Scratch scratch;
    const std::string copy = scratch.Path("first.pkg");
    const SimResult result =
        RunSim({"--drive", "revision=0.90", "--backup", copy, "--start", "--start", "--trace"});
    ASSERT_EQ(result.exitCode, 0);
    // Every flash read of the copy comes before the first command that carries data out.
    const int firstOut = [&] {
        for (std::size_t i = 0; i < result.lines.size(); ++i)
            if (result.lines[i].rfind("cmd: ", 0) == 0 && result.lines[i].find(" out ") != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }();
    ASSERT_GT(firstOut, 0);
    const int copyPlace = FindLine(result.lines, "box: Information | The drive's previous firmware is saved in\\n" +
                                                     copy + "\\n\\nTo go back to it, update the drive from that file. -> ok");
    EXPECT_GT(copyPlace, firstOut) << "the place is told at the end";
    const PackageState package = PackageOf(ReadAll(copy));
    EXPECT_EQ(std::string(package.identity.Text).substr(24), "0.90");

    // Without --backup Start copies nothing: no box says where a copy is.
    const SimResult plain = RunSim({"--drive", "revision=0.90", "--start"});
    EXPECT_EQ(plain.exitCode, 0);
    for (const std::string& line : plain.lines) EXPECT_EQ(line.find("box: Information"), std::string::npos) << line;
}

// A copy that cannot be made: no file (an old one stays as it was), status 3, nothing
// written to the drive; alone and inside Start, for a read that fails or hangs at the
// first piece of bank 0, of bank 7 and at the last piece.
TEST(FirmwareCopyRunner, FailedCopyLeavesNoFileAndWritesNothing) {
    Scratch scratch;
    const PackageState carried = [] {
        PackageState state;
        state.slots = EmbeddedPackageSlots();
        LoadActiveHeader(state, 1);
        return state;
    }();
    int pieces[8] = {};
    int total = 0;
    for (int bank = 0; bank < carried.header.BankCount; ++bank) {
        pieces[bank] = static_cast<int>((carried.header.BankSize[bank] + 255) / 256);
        total += pieces[bank];
    }
    const int bank7 = total - pieces[7] + 1;
    const SimResult idle = RunSim({"--drive", "default"});
    ASSERT_GE(idle.lines.size(), 3u);
    const std::string flashSum = idle.lines[idle.lines.size() - 3];

    const std::string copy = scratch.Path("kept.pkg");
    for (const int piece : {1, bank7, total}) {
        for (const char* effect : {"status=2,sense=3/02/00", "hang"}) {
            for (const bool withStart : {false, true}) {
                SCOPED_TRACE(std::to_string(piece) + " " + effect + (withStart ? " --start" : ""));
                std::ofstream(copy, std::ios::binary) << "old file";
                std::vector<std::string> arguments = {"--drive", "default", "--fault",
                                                      "ReadFlash38#" + std::to_string(piece) + ":" + effect,
                                                      "--backup", copy};
                if (withStart) arguments.push_back("--start");
                const SimResult result = RunSim(arguments);
                EXPECT_EQ(result.exitCode, 3);
                EXPECT_GE(FindLine(result.lines, flashSum), 0) << "nothing written";
                EXPECT_EQ(FindLine(result.lines, "log: Flashing .."), -1);
                const Bytes kept = ReadAll(copy);
                EXPECT_EQ(std::string(kept.begin(), kept.end()), "old file");
                std::size_t files = 0;
                for (const auto& entry : std::filesystem::directory_iterator(scratch.Path("")))
                    files += entry.is_regular_file() ? 1 : 0;
                EXPECT_EQ(files, 1u) << "no temporary file left";
            }
        }
    }
}

}  // namespace
}  // namespace huzo
