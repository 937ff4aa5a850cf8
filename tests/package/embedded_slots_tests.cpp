// The two slots linked into the program.
#include "tool_runner.h"

#include "package/firmware_identity.h"
#include "package/package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace huzo {
namespace {

using test::ReadBytes;
using test::RunPkg;
using test::ScratchDir;
using test::WriteBytes;

// Copies exactly PackageSlotSize bytes from the slot pointer, so whole slots can be compared with
// each other or written to a file.
std::vector<std::uint8_t> Slot(const std::uint8_t* data)
{
    return std::vector<std::uint8_t>(data, data + PackageSlotSize);
}

TEST(EmbeddedPackageSlots, SlotTwoIsThePlaceholder)
{
    // The expected placeholder is a 16-byte tag, then 0xBB up to offset 64, then eight 65536-byte
    // banks, each filled with its own index (bank 3 is all 3s).
    std::vector<std::uint8_t> expected(PackageSlotSize);
    std::memcpy(expected.data(), "HUZO FILE TEMP2M", 16);
    for (std::size_t i = 16; i < 64; ++i)
        expected[i] = 0xBB;
    for (std::size_t bank = 0; bank < 8; ++bank)
        for (std::size_t k = 0; k < 65536; ++k)
            expected[64 + bank * 65536 + k] = static_cast<std::uint8_t>(bank);
    EXPECT_TRUE(Slot(EmbeddedPackageSlots().slot2) == expected);
}

TEST(EmbeddedPackageSlots, CarriedImageCountsOnePackage)
{
    // Across the two slots, exactly one package is counted.
    EXPECT_EQ(CountPackages(EmbeddedPackageSlots()), 1);
}

TEST(EmbeddedPackageSlots, SlotOneChecksConsistent)
{
    ScratchDir s;
    // Slot one is written to a scratch file and given to the package tool's check command. The
    // command must exit with 0 and write nothing to stderr.
    WriteBytes(s / "slot1.pkg", Slot(EmbeddedPackageSlots().slot1));
    const test::ToolRun run = RunPkg(s, {"check", (s / "slot1.pkg").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
}

// The built sample, or the package file that HUZOFLASH_PACKAGE names.
TEST(EmbeddedPackageSlots, SlotOneIsTheConfiguredPackage)
{
    // Byte-for-byte equality also requires the configured file to be exactly PackageSlotSize long.
    EXPECT_TRUE(Slot(EmbeddedPackageSlots().slot1) == ReadBytes(HUZO_EMBEDDED_PACKAGE));
}

#if HUZO_EMBEDS_SAMPLE
TEST(EmbeddedPackageSlots, SlotOneIdentityIsTheSample)
{
    PackageState state;
    state.slots = EmbeddedPackageSlots();
    // The header of slot 1 is loaded into state.header before DeriveIdentity runs. For the sample,
    // marker must stay false.
    LoadActiveHeader(state, 1);
    bool marker = false;
    DeriveIdentity(state, marker);
    EXPECT_STREQ(state.identity.Text, "HUZO    MQT-0140A       1.00");
    EXPECT_EQ(state.ImageVendorCode[0], 'B');
    EXPECT_EQ(state.ImageVendorCode[1], 'A');
    EXPECT_FALSE(marker);
    EXPECT_EQ(state.header.BankCount, 8);
    EXPECT_EQ(state.header.Scrambled, 1);
    EXPECT_EQ(state.header.Kind, 0x20);
}
#endif

// The slots are constant data: every page that holds them is mapped without write access.
TEST(EmbeddedPackageSlots, LieInReadOnlyMemory)
{
    const PackageSlots slots = EmbeddedPackageSlots();
    for (const std::uint8_t* slot : {slots.slot1, slots.slot2}) {
        const auto first = reinterpret_cast<std::uintptr_t>(slot);
        const auto end = first + PackageSlotSize;
        std::ifstream maps("/proc/self/maps");
        std::string line;
        // covered adds up each mapping's overlap with the slot. It equals PackageSlotSize only
        // when every byte of the slot lies in some mapping, and each overlapping mapping must show
        // '-' as its write permission letter.
        std::uintptr_t covered = 0;
        while (std::getline(maps, line)) {
            std::istringstream fields(line);
            std::string range, perms;
            fields >> range >> perms;
            const std::size_t dash = range.find('-');
            // Each maps line starts with a hexadecimal begin-end range, whose end is exclusive,
            // followed by the permission letters.
            const std::uintptr_t mapBegin = std::stoull(range.substr(0, dash), nullptr, 16);
            const std::uintptr_t mapEnd = std::stoull(range.substr(dash + 1), nullptr, 16);
            if (mapEnd <= first || mapBegin >= end)
                continue;
            EXPECT_EQ(perms.at(1), '-') << line;
            covered += std::min(end, mapEnd) - std::max(first, mapBegin);
        }
        EXPECT_EQ(covered, PackageSlotSize);
    }
}

}  // namespace
}  // namespace huzo
