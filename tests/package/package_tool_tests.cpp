// huzo-pkg, run as the build runs it: sample, pack, unpack, check and their refusals.
#include "tool_runner.h"

#include "package/bank_scrambler.h"
#include "package/package.h"
#include "package/package_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>

namespace huzo {
namespace {

using test::Lines;
using test::ReadBytes;
using test::RunPkg;
using test::ScratchDir;
using test::ToolRun;
using test::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// The names are bank0.bin up to bank{count-1}.bin, the layout that sample writes and unpack
// produces.
std::vector<std::string> BankPaths(const ScratchDir& s, const std::string& dir, std::size_t count)
{
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i)
        paths.push_back((s / dir / ("bank" + std::to_string(i) + ".bin")).string());
    return paths;
}

// The ASSERT returns only from this helper. Callers that go on after it must check
// HasFatalFailure, as the refusal test does.
void MakeSample(const ScratchDir& s, const std::vector<std::string>& options = {})
{
    std::vector<std::string> args = {"sample", (s / "banks").string()};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun run = RunPkg(s, args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
}

// Without --plain the tool stores the banks scrambled.
ToolRun Pack(const ScratchDir& s, const std::string& out, const std::vector<std::string>& banks,
             bool plain = false)
{
    std::vector<std::string> args = {"pack", (s / out).string()};
    args.insert(args.end(), banks.begin(), banks.end());
    if (plain)
        args.push_back("--plain");
    return RunPkg(s, args);
}

// Word reads a little-endian 16-bit value, the byte order of the header words.
std::uint16_t Word(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

// Hex4 gives four lower-case hex digits after 0x, e.g. 0xa1b2 for 0xA1B2, in the form used to
// build the expected check and refusal lines.
std::string Hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Two packages of the sample's banks that differ (eight banks and three), as image.pkg.1
// and image.pkg.2 would be.
void PackTwo(const ScratchDir& s, const std::vector<std::string>& sampleOptions = {})
{
    // a.pkg holds all eight sample banks and b.pkg the first three, so the two packages differ in
    // bank count and checksum.
    MakeSample(s, sampleOptions);
    ASSERT_EQ(Pack(s, "a.pkg", BankPaths(s, "banks", 8)).exitCode, 0);
    ASSERT_EQ(Pack(s, "b.pkg", BankPaths(s, "banks", 3)).exitCode, 0);
}

// Bytes that look like a program image: filler holding the magic text where no package
// starts (as the program's own comparison text does), then the given slots at the given
// offsets, then more filler.
Bytes ImageWith(const std::vector<std::pair<std::size_t, Bytes>>& slots, std::size_t size)
{
    // The filler is i * 13 + 5 modulo 256. It holds no 0xBB runs and no header of its own, so only
    // the given slots can be packages.
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(i * 13 + 5);
    const std::string magic = "HUZO FILE SYSTEM";
    // The magic text at 0x40 is a decoy that the scan has to pass over.
    std::copy(magic.begin(), magic.end(), image.begin() + 0x40);
    // Slots are copied in order. A later one overwrites an earlier one where they overlap, and
    // each must fit within size.
    for (const auto& [at, slot] : slots)
        std::copy(slot.begin(), slot.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    return image;
}

// A program image with its carried slot 1 replaced by package: what a build carrying that
// package holds, without building it.
Bytes ImageCarrying(Bytes image, const Bytes& package)
{
    // The real image must carry exactly one package. Its bytes at that offset are replaced by the
    // given package, which has the same size.
    const FoundPackages found = FindPackages(image.data(), image.size());
    EXPECT_EQ(found.count, 1) << "the image carries one package, in slot 1";
    if (found.count >= 1)
        std::copy(package.begin(), package.end(), image.begin() + static_cast<std::ptrdiff_t>(found.offset[0]));
    return image;
}

// OffsetText gives lower-case hex without padding, e.g. 0x1003 or 0x0, in the form extract and
// check print.
std::string OffsetText(std::size_t offset)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%zx", offset);
    return text;
}

TEST(HuzoPkgSample, BanksFitTheWriteLengthsAndCanBeScrambled)
{
    ScratchDir s;
    MakeSample(s);
    bool someSizeNotMultipleOfEight = false;
    for (std::size_t i = 0; i < 8; ++i) {
        const Bytes bank = ReadBytes(s / "banks" / ("bank" + std::to_string(i) + ".bin"));
        ASSERT_FALSE(bank.empty()) << "bank " << i;
        // The first byte must be SeedOffset, because pack refuses a scrambled bank that begins
        // with anything else.
        EXPECT_EQ(bank[0], SeedOffset) << "bank " << i;
        // Banks 1 and 2 are kept to at most 0xF000 bytes and the others to at most 0xFFFE.
        EXPECT_LE(bank.size(), (i == 1 || i == 2) ? 0xF000u : 0xFFFEu) << "bank " << i;
        // A size that is not a multiple of 8 checks that partial blocks pack and sum correctly.
        someSizeNotMultipleOfEight |= bank.size() % 8 != 0;
        if (i == 1) {
            EXPECT_LT(bank.size(), 0xE000u);  // so the bank-1 preservation read happens
        }
    }
    EXPECT_TRUE(someSizeNotMultipleOfEight);

    // The same every time.
    ScratchDir again;
    // A second sample in a fresh directory must match the first byte for byte, so the sample is
    // deterministic.
    MakeSample(again);
    for (std::size_t i = 0; i < 8; ++i) {
        const std::string name = "bank" + std::to_string(i) + ".bin";
        EXPECT_EQ(ReadBytes(s / "banks" / name), ReadBytes(again / "banks" / name)) << name;
    }
}

TEST(HuzoPkgPack, WritesTheHeaderAndBankLayout)
{
    ScratchDir s;
    MakeSample(s);
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "scrambled");
        const std::vector<std::string> inputs = BankPaths(s, "banks", 3);
        const ToolRun run = Pack(s, "p.pkg", inputs, plain);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.err.empty());
        const Bytes pkg = ReadBytes(s / "p.pkg");
        // A package is always exactly one slot, 64 + 8 * 65536 = 524352 bytes, however many banks
        // it holds.
        ASSERT_EQ(pkg.size(), PackageSlotSize);

        EXPECT_EQ(std::string(pkg.begin(), pkg.begin() + 16), "HUZO FILE SYSTEM");
        // Byte 16 is zero and the listed bytes are spaces. Byte 24 holds the kind, 0x20, and byte
        // 25 holds the scrambled flag, 1 or 0.
        EXPECT_EQ(pkg[16], 0x00);
        for (std::size_t i : {17, 23, 26, 31, 52, 63})
            EXPECT_EQ(pkg[i], ' ') << "byte " << i;
        EXPECT_EQ(pkg[24], 0x20);
        EXPECT_EQ(pkg[25], plain ? 0 : 1);
        EXPECT_EQ(Word(pkg, 34), 3);

        // The checksum is the 16-bit wrapping sum of the plain input bytes of the banks in use.
        std::uint16_t sum = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            const std::uint8_t* stored = pkg.data() + 64 + i * 65536;
            std::size_t size = 0;
            if (i < 3) {
                const Bytes bank = ReadBytes(inputs[i]);
                size = bank.size();
                // The sum is carried on in unsigned and cut to 16 bits, so it wraps as the
                // header's sum does.
                sum = static_cast<std::uint16_t>(std::accumulate(bank.begin(), bank.end(), unsigned(sum)));
                const bool same = std::equal(bank.begin(), bank.end(), stored);
                // Scrambled storage must differ from the input, and plain storage must equal it.
                EXPECT_EQ(same, plain) << "bank " << i << " stored as given only when plain";
            }
            // Unused banks, those from BankCount on, record size 0.
            EXPECT_EQ(Word(pkg, 36 + 2 * i), size) << "BankSize[" << i << "]";
            // After its content, bank i is padded with the value i, and unused banks are filled
            // with it entirely. ASSERT stops at the first wrong byte rather than reporting up to
            // 65536 failures.
            for (std::size_t k = size; k < 65536; ++k)
                ASSERT_EQ(stored[k], i) << "bank " << i << " fill at " << k;
        }
        EXPECT_EQ(Word(pkg, 32), sum);
    }
}

TEST(HuzoPkgPackUnpack, GivesTheBanksBackByteForByte)
{
    ScratchDir s;
    MakeSample(s);
    // Besides the sample: an empty bank and a bank of the greatest size.
    std::filesystem::create_directories(s / "odd");
    // 65535 bytes is the largest size a bank may hold.
    Bytes big(65535);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    big[0] = SeedOffset;
    WriteBytes(s / "odd" / "bank0.bin", ReadBytes(s / "banks" / "bank0.bin"));
    // An empty bank must come back as an empty file.
    WriteBytes(s / "odd" / "bank1.bin", {});
    WriteBytes(s / "odd" / "bank2.bin", big);

    struct Case {
        std::string dir;
        std::size_t banks;
        bool plain;
    };
    for (const Case& c : {Case{"banks", 8, false}, Case{"banks", 8, true}, Case{"odd", 3, false},
                          Case{"odd", 3, true}}) {
        SCOPED_TRACE(c.dir + (c.plain ? " plain" : " scrambled"));
        const std::vector<std::string> inputs = BankPaths(s, c.dir, c.banks);
        ASSERT_EQ(Pack(s, "rt.pkg", inputs, c.plain).exitCode, 0);
        // Unpack must give back every input, byte for byte, whether the package was scrambled or
        // plain.
        const ToolRun run = RunPkg(s, {"unpack", (s / "rt.pkg").string(), (s / "out").string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> expectedNames;
        for (std::size_t i = 0; i < c.banks; ++i) {
            const std::string name = "bank" + std::to_string(i) + ".bin";
            EXPECT_EQ(ReadBytes(s / "out" / name), ReadBytes(inputs[i])) << name;
            expectedNames.push_back(name);
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(s / "out"))
            names.push_back(entry.path().filename().string());
        // The directory order is sorted, so the comparison checks exactly the expected files, with
        // no extra ones.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expectedNames);
        // The output directory is removed so the next case starts with none.
        std::filesystem::remove_all(s / "out");
    }
}

TEST(HuzoPkgCheck, ReportsTheSamplePackage)
{
    ScratchDir s;
    MakeSample(s);
    ASSERT_EQ(Pack(s, "sample.pkg", BankPaths(s, "banks", 8)).exitCode, 0);
    const ToolRun run = RunPkg(s, {"check", (s / "sample.pkg").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty());
    const Bytes pkg = ReadBytes(s / "sample.pkg");
    EXPECT_TRUE(Contains(run.out, "kind: 0x20\n"));
    EXPECT_TRUE(Contains(run.out, "scrambled: 0x01\n"));
    // The expected checksum is read from the packed header itself, since it depends on the sample
    // bytes.
    EXPECT_TRUE(Contains(run.out, "checksum: " + Hex4(Word(pkg, 32)) + "\n"));
    EXPECT_TRUE(Contains(run.out, "bank count: 8\n"));
    // With no options, the sample uses product MQT-0140A, revision 1.00 and code BA, and adds no
    // design marker.
    EXPECT_TRUE(Contains(run.out, "identity: \"HUZO    MQT-0140A       1.00\"\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "vendor code: 0x42 0x41 \"BA\"\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "design marker: no\n")) << run.out;
}

TEST(HuzoPkgCheck, SampleOptionsReachTheIdentityAndTheMarker)
{
    struct Case {
        std::vector<std::string> options;
        std::string identity;
        std::string code;
        bool marker;
    };
    // The marker is reported only when --design-marker is given and the product begins with
    // MQT-0140A: "DVD-RW X9" with the option still gives no. A 16-character product and a
    // 4-character revision fill their fields with no padding. The revision "2.5" is padded with
    // one space.
    const Case cases[] = {
        {{"--design-marker"}, "HUZO    MQT-0140A       1.00", "0x42 0x41 \"BA\"", true},
        {{"--product", "MQT-0140A-X", "--code", "C3", "--design-marker"},
         "HUZO    MQT-0140A-X     1.00", "0x43 0x33 \"C3\"", true},
        {{"--product", "DVD-RW X9", "--revision", "2.5", "--code", "Q7", "--design-marker"},
         "HUZO    DVD-RW X9       2.5 ", "0x51 0x37 \"Q7\"", false},
        {{"--product", "ABCDEFGHIJKLMNOP", "--revision", "WXYZ"},
         "HUZO    ABCDEFGHIJKLMNOPWXYZ", "0x42 0x41 \"BA\"", false},
    };
    for (const Case& c : cases) {
        ScratchDir s;
        MakeSample(s, c.options);
        ASSERT_EQ(Pack(s, "x.pkg", BankPaths(s, "banks", 8)).exitCode, 0);
        const ToolRun run = RunPkg(s, {"check", (s / "x.pkg").string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(Contains(run.out, "identity: \"" + c.identity + "\"\n")) << run.out;
        EXPECT_TRUE(Contains(run.out, "vendor code: " + c.code + "\n")) << run.out;
        EXPECT_TRUE(Contains(run.out, std::string("design marker: ") + (c.marker ? "yes" : "no")))
            << run.out;
    }
}

// Every refusal: exit status 1, one line on stderr that names what is wrong, and no file
// left behind (the scratch directory holds what it held before).
struct Refusal {
    std::string name;
    // setup writes any input files. The names it leaves are the baseline that must be unchanged
    // after the run.
    std::function<void(const ScratchDir&)> setup;
    // args builds the command line from the scratch directory's paths.
    std::function<std::vector<std::string>(const ScratchDir&)> args;
    std::function<std::string(const ScratchDir&)> message;  // part of the stderr line
};

// PackPlain stores the banks plain, so a byte patched in a bank is a plain content byte whose
// effect on the sum is known.
void PackPlain(const ScratchDir& s, const std::string& out)
{
    ASSERT_EQ(Pack(s, out, BankPaths(s, "banks", 8), true).exitCode, 0);
}

// Patch rewrites one byte of a file in place and keeps its size.
void Patch(const ScratchDir& s, const std::string& file, std::size_t at, std::uint8_t value)
{
    Bytes pkg = ReadBytes(s / file);
    pkg[at] = value;
    WriteBytes(s / file, pkg);
}

std::vector<Refusal> Refusals()
{
    // fixed returns a message that ignores the directory. check builds the "check FILE" command
    // for a file in the scratch directory.
    auto fixed = [](std::string text) { return [text](const ScratchDir&) { return text; }; };
    auto check = [](const std::string& file) {
        return [file](const ScratchDir& s) { return std::vector<std::string>{"check", (s / file).string()}; };
    };
    return {
        {"PackNineBanks", [](const ScratchDir& s) { MakeSample(s); },
         [](const ScratchDir& s) {
             std::vector<std::string> banks = BankPaths(s, "banks", 8);
             // Bank 0 is repeated to give nine bank files, one more than a package holds.
             banks.push_back(banks[0]);
             std::vector<std::string> args = {"pack", (s / "o.pkg").string()};
             args.insert(args.end(), banks.begin(), banks.end());
             return args;
         },
         fixed("bank count: 9 bank files given, a package holds at most 8")},
        {"PackBankTooLarge",
         [](const ScratchDir& s) {
             MakeSample(s);
             // 65536 bytes is one more than a bank may hold. Byte 0 is SeedOffset so that only the
             // size is wrong.
             Bytes big(65536, 0x77);
             big[0] = SeedOffset;
             WriteBytes(s / "big.bin", big);
         },
         [](const ScratchDir& s) {
             return std::vector<std::string>{"pack", (s / "o.pkg").string(),
                                             (s / "banks/bank0.bin").string(), (s / "big.bin").string()};
         },
         fixed("bank 1: 65536 bytes, a bank holds at most 65535")},
        {"PackFirstByteNotSeedOffset",
         [](const ScratchDir& s) {
             MakeSample(s);
             // A bank of 100 zeros starts with 0x00, which is not SeedOffset, so packing it
             // scrambled is refused.
             WriteBytes(s / "zero.bin", Bytes(100, 0x00));
         },
         [](const ScratchDir& s) {
             return std::vector<std::string>{"pack", (s / "o.pkg").string(), (s / "banks/bank0.bin").string(),
                                             (s / "banks/bank1.bin").string(), (s / "zero.bin").string()};
         },
         fixed("bank 2: first byte is 0x00, a scrambled bank must begin with 0x4d "
               "(use --plain to store it unscrambled)")},
        {"PackMissingBankFile", [](const ScratchDir& s) { MakeSample(s); },
         [](const ScratchDir& s) {
             return std::vector<std::string>{"pack", (s / "o.pkg").string(), (s / "banks/bank0.bin").string(),
                                             (s / "nowhere.bin").string()};
         },
         fixed("bank 1: cannot read")},
        {"PackIntoMissingDirectory", [](const ScratchDir& s) { MakeSample(s); },
         [](const ScratchDir& s) {
             // The output's directory does not exist, and pack must refuse rather than create it.
             return std::vector<std::string>{"pack", (s / "no/such/dir/o.pkg").string(),
                                             (s / "banks/bank0.bin").string()};
         },
         fixed("cannot create")},
        {"CheckWrongSize",
         [](const ScratchDir& s) {
             MakeSample(s);
             PackPlain(s, "p.pkg");
             Bytes pkg = ReadBytes(s / "p.pkg");
             // One byte short of 524352 bytes.
             pkg.pop_back();
             WriteBytes(s / "p.pkg", pkg);
         },
         check("p.pkg"), fixed("size: 524351 bytes, a package is exactly 524352 bytes")},
        {"CheckBadMagic",
         [](const ScratchDir& s) {
             MakeSample(s);
             PackPlain(s, "p.pkg");
             // Byte 12 is the 'S' of "SYSTEM", so the magic reads "SYZTEM".
             Patch(s, "p.pkg", 12, 'Z');
         },
         check("p.pkg"), fixed("magic: \"HUZO FILE SYZTEM\", expected \"HUZO FILE SYSTEM\"")},
        {"CheckBankCountOverEight",
         [](const ScratchDir& s) {
             MakeSample(s);
             PackPlain(s, "p.pkg");
             // Byte 34 is the low byte of the bank count.
             Patch(s, "p.pkg", 34, 9);
         },
         check("p.pkg"), fixed("bank count: 9, a package holds at most 8")},
        {"CheckBankCountZero",
         [](const ScratchDir& s) {
             MakeSample(s);
             PackPlain(s, "p.pkg");
             Patch(s, "p.pkg", 34, 0);
         },
         check("p.pkg"), fixed("bank count: 0, a package needs at least bank 0")},
        {"CheckScrambledValue",
         [](const ScratchDir& s) {
             MakeSample(s);
             PackPlain(s, "p.pkg");
             // Byte 25 is the scrambled flag, and 2 is none of the accepted values.
             Patch(s, "p.pkg", 25, 2);
         },
         check("p.pkg"), fixed("scrambled: 0x02, must be 0x00, 0x20 (plain) or 0x01")},
        {"CheckChecksumMismatch",
         [](const ScratchDir& s) {
             MakeSample(s);
             PackPlain(s, "p.pkg");
             // Byte 100 of stored bank 3. The package is plain, so this is byte 100 of bank3.bin
             // itself.
             Patch(s, "p.pkg", 64 + 3 * 65536 + 100, 0x00);
         },
         check("p.pkg"),
         [](const ScratchDir& s) {
             // The plain bank 3 byte at 100 went from its sample value to 0.
             const unsigned header = Word(ReadBytes(s / "p.pkg"), 32);
             // The new byte is 0, so the banks now sum to the header's value minus the old byte,
             // modulo 0x10000. For example, a header of 0x1234 and an old byte of 0x56 give
             // 0x11de.
             const unsigned was = ReadBytes(s / "banks/bank3.bin").at(100);
             return "checksum: header says " + Hex4(header) + ", the banks sum to " +
                    Hex4((header - was) & 0xFFFF);
         }},
        {"CheckNoTemplate",
         [](const ScratchDir& s) {
             MakeSample(s);
             // 0x33 filler holds no 0x05, so the bank has no template. Pack accepts it, but check
             // refuses.
             Bytes bank(0x1000, 0x33);
             bank[0] = SeedOffset;
             WriteBytes(s / "bare.bin", bank);
             ASSERT_EQ(Pack(s, "p.pkg", {(s / "bare.bin").string()}).exitCode, 0);
         },
         check("p.pkg"), fixed("bank 0: no INQUIRY template")},
        {"UnpackRefusesWhatCheckRefuses",
         [](const ScratchDir& s) {
             MakeSample(s);
             PackPlain(s, "p.pkg");
             // A lower-case first letter spoils the magic. Unpack refuses it with the same message
             // check would give.
             Patch(s, "p.pkg", 0, 'h');
         },
         [](const ScratchDir& s) {
             return std::vector<std::string>{"unpack", (s / "p.pkg").string(), (s / "out").string()};
         },
         fixed("magic:")},
        {"SampleProductTooLong", [](const ScratchDir&) {},
         [](const ScratchDir& s) {
             // 17 characters, one more than the product field holds.
             return std::vector<std::string>{"sample", (s / "b").string(), "--product", "ABCDEFGHIJKLMNOPQ"};
         },
         fixed("--product: 'ABCDEFGHIJKLMNOPQ' must be at most 16")},
        {"SampleCodeNotTwoCharacters", [](const ScratchDir&) {},
         [](const ScratchDir& s) {
             // 3 characters, where the code must have exactly 2.
             return std::vector<std::string>{"sample", (s / "b").string(), "--code", "ABC"};
         },
         fixed("--code: 'ABC' must be exactly 2")},
        {"ExtractImageWithoutPackage",
         [](const ScratchDir& s) {
             // The magic text where no package starts, and the placeholder of an unused slot.
             Bytes placeholder(PackageSlotSize, 0xBB);
             const std::string temp = "HUZO FILE TEMP2M";
             std::copy(temp.begin(), temp.end(), placeholder.begin());
             // The image holds the placeholder at 0x2000 and room for a second slot after it, so
             // only the lack of a package can cause the refusal.
             WriteBytes(s / "image", ImageWith({{0x2000, placeholder}}, 0x2000 + 2 * PackageSlotSize));
         },
         [](const ScratchDir& s) {
             return std::vector<std::string>{"extract", (s / "image").string(), (s / "out.pkg").string()};
         },
         [](const ScratchDir& s) { return (s / "image").string() + ": holds no firmware package"; }},
        {"CheckImageWithoutPackage", [](const ScratchDir& s) { WriteBytes(s / "image", ImageWith({}, 0x90000)); },
         check("image"), [](const ScratchDir& s) { return (s / "image").string() + ": holds no firmware package"; }},
        {"ExtractDamagedSecondPackageWritesNeither",
         [](const ScratchDir& s) {
             PackTwo(s);
             Bytes damaged = ReadBytes(s / "b.pkg");
             // b.pkg holds three banks, so bank 2 counts in its checksum. a.pkg is intact at
             // 0x1001, yet extract must write neither file.
             damaged[64 + 2 * 65536 + 7] ^= 0x10;  // a byte of bank 2, which is in use
             // The two slots, 0x1001 and 0x90000, are at least a slot apart, so neither overwrites
             // the other.
             WriteBytes(s / "image", ImageWith({{0x1001, ReadBytes(s / "a.pkg")}, {0x90000, damaged}}, 0x120000));
         },
         [](const ScratchDir& s) {
             return std::vector<std::string>{"extract", (s / "image").string(), (s / "out.pkg").string()};
         },
         [](const ScratchDir& s) { return (s / "image").string() + ", slot 2 at offset 0x90000: checksum:"; }},
        {"ExtractFromADevice", [](const ScratchDir&) {},
         [](const ScratchDir& s) { return std::vector<std::string>{"extract", "/dev/zero", (s / "o.pkg").string()}; },
         fixed("cannot read '/dev/zero'")},
        {"UsageExtractWithoutOut", [](const ScratchDir&) {},
         [](const ScratchDir&) { return std::vector<std::string>{"extract", "image"}; },
         fixed("extract: needs IMAGE and OUT")},
        {"UsageNoVerb", [](const ScratchDir&) {}, [](const ScratchDir&) { return std::vector<std::string>{}; },
         fixed("usage: huzo-pkg pack OUT")},
        {"UsageUnknownVerb", [](const ScratchDir&) {},
         [](const ScratchDir&) { return std::vector<std::string>{"explode"}; }, fixed("unknown verb 'explode'")},
        {"UsagePackWithoutBanks", [](const ScratchDir&) {},
         [](const ScratchDir& s) { return std::vector<std::string>{"pack", (s / "o.pkg").string()}; },
         fixed("pack: needs OUT and at least BANK0")},
        {"UsageUnknownOption", [](const ScratchDir& s) { MakeSample(s); },
         [](const ScratchDir& s) {
             return std::vector<std::string>{"pack", (s / "o.pkg").string(), (s / "banks/bank0.bin").string(),
                                             "--fast"};
         },
         fixed("unknown option '--fast'")},
        {"UsageCheckTwoFiles", [](const ScratchDir&) {},
         [](const ScratchDir&) { return std::vector<std::string>{"check", "a", "b"}; },
         fixed("check: needs exactly FILE")},
    };
}

// PrintTo lets gtest show a parameter by its name instead of its raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

class HuzoPkgRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(HuzoPkgRefuses, WithOneLineExitOneAndNoFileLeft)
{
    const Refusal& r = GetParam();
    ScratchDir s;
    r.setup(s);
    // The setup helpers use ASSERT, which returns only from the helper, so a failed setup is
    // caught here before the tool runs.
    ASSERT_FALSE(HasFatalFailure());
    // The listing taken before the run is compared after it, to show that a refusal leaves no file
    // behind and removes none.
    const std::vector<std::string> before = s.Names();
    const ToolRun run = RunPkg(s, r.args(s));
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    // The single stderr line must end with a newline.
    EXPECT_EQ(run.err.back(), '\n');
    // rfind from position 0 tests for the prefix, so the line must begin with "huzo-pkg: ".
    EXPECT_EQ(lines[0].rfind("huzo-pkg: ", 0), 0u) << lines[0];
    EXPECT_TRUE(Contains(lines[0], r.message(s))) << "stderr: " << lines[0] << "\nwanted: " << r.message(s);
    EXPECT_EQ(s.Names(), before);
}

// Each test is named after its Refusal, so names must be unique and valid as gtest names.
INSTANTIATE_TEST_SUITE_P(All, HuzoPkgRefuses, testing::ValuesIn(Refusals()),
                         [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// --help: the usage line and each verb on stdout; --version: the program's version. Both 0.
TEST(HuzoPkgCommandLine, HelpAndVersionOnStdoutWithStatusZero)
{
    ScratchDir s;
    const ToolRun help = RunPkg(s, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.err.empty()) << help.err;
    const std::vector<std::string> lines = Lines(help.out);
    ASSERT_FALSE(lines.empty());
    // The first help line starts with the usage, the same text the no-verb refusal prints.
    EXPECT_EQ(lines[0].rfind("usage: huzo-pkg pack OUT", 0), 0u) << lines[0];
    // Each verb appears on a line of its own, indented by two spaces.
    for (const char* verb : {"  pack ", "  unpack ", "  check ", "  sample "})
        EXPECT_TRUE(Contains(help.out, std::string("\n") + verb)) << verb;

    const ToolRun version = RunPkg(s, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.err.empty()) << version.err;
    // The version text comes from the build definition HUZOFLASH_VERSION.
    EXPECT_EQ(version.out, std::string("huzo-pkg ") + HUZOFLASH_VERSION + "\n");
}

TEST(HuzoPkgPack, PlainAcceptsAnyFirstByte)
{
    ScratchDir s;
    WriteBytes(s / "zero.bin", Bytes(100, 0x00));
    // With --plain the first-byte rule does not apply, so a bank of zeros packs.
    const ToolRun run = Pack(s, "p.pkg", {(s / "zero.bin").string()}, true);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(s / "p.pkg").size(), PackageSlotSize);
}

// The packages a program image of this program carries, taken out whole and said where they
// were; check reports the same packages. The Linux program carries one, as do the Windows
// programs of the win32 and win64 presets (when built: scripts/test.sh builds them before it
// runs the tests again).
TEST(HuzoPkgExtract, ThisProgramsImagesGiveTheirPackageBack)
{
    ScratchDir s;
    // The other package differs from the carried one in product and revision, so its identity
    // shows which package a check read.
    MakeSample(s, {"--product", "MQT-0150A", "--revision", "2.10"});
    ASSERT_EQ(Pack(s, "other.pkg", BankPaths(s, "banks", 8)).exitCode, 0);
    const Bytes other = ReadBytes(s / "other.pkg");

    struct Case {
        std::string name;
        Bytes image;
        Bytes package;  // what the image carries
    };
    // The Linux program is tested both as built, with its carried package, and with slot 1
    // replaced by the other package.
    const Bytes linuxImage = ReadBytes(HUZOFLASH_PATH);
    std::vector<Case> cases = {
        {"linux-carried", linuxImage, ReadBytes(HUZO_EMBEDDED_PACKAGE)},
        {"linux-other", ImageCarrying(linuxImage, other), other},
    };
    for (const std::string image : {HUZOFLASH_WIN32_EXE, HUZOFLASH_WIN64_EXE}) {
        // Windows images are tested only when present. If one is missing, a line says so on
        // stdout.
        if (std::filesystem::exists(image))
            cases.push_back({image.find("win32") != std::string::npos ? "win32" : "win64",
                             ImageCarrying(ReadBytes(image), other), other});
        else
            std::printf("not built, left out: %s\n", image.c_str());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(s / c.name, c.image);
        const FoundPackages found = FindPackages(c.image.data(), c.image.size());
        // Each image must hold exactly one package before extract and check are run on it.
        ASSERT_EQ(found.count, 1);
        const std::string out = (s / (c.name + ".pkg")).string();
        const ToolRun run = RunPkg(s, {"extract", (s / c.name).string(), out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.err.empty()) << run.err;
        // Extract names the slot and its offset, then the output path.
        EXPECT_EQ(run.out, "slot 1 at offset " + OffsetText(found.offset[0]) + ": " + out + "\n");
        EXPECT_TRUE(ReadBytes(out) == c.package) << "the package as it was carried";
        // A single package goes to OUT itself, and no numbered file is written.
        EXPECT_FALSE(std::filesystem::exists(out + ".1"));

        const ToolRun check = RunPkg(s, {"check", (s / c.name).string()});
        EXPECT_EQ(check.exitCode, 0) << check.err;
        EXPECT_EQ(Lines(check.out).at(0), "slot 1 at offset " + OffsetText(found.offset[0]) + ":");
        // The expected identity depends on which package the image carries.
        const std::string identity = c.package == other ? "HUZO    MQT-0150A       2.10" : "HUZO    MQT-0140A       1.00";
        EXPECT_TRUE(Contains(check.out, "identity: \"" + identity + "\"\n")) << check.out;
        EXPECT_FALSE(Contains(check.out, "slot 2")) << check.out;
    }
}

// An image with two packages: OUT.1 and OUT.2 in the order they appear, each said with its
// slot and offset; the magic text elsewhere is no package. check reports both.
TEST(HuzoPkgExtract, TwoPackagesGoToNumberedFiles)
{
    ScratchDir s;
    PackTwo(s);
    const Bytes a = ReadBytes(s / "a.pkg");
    const Bytes b = ReadBytes(s / "b.pkg");
    // b starts 0x51 bytes after a's slot ends: 0x1003 + 0x80040 + 0x51 = 0x81094. Both offsets are
    // odd.
    WriteBytes(s / "image", ImageWith({{0x1003, a}, {0x1003 + PackageSlotSize + 0x51, b}}, 0x130000));
    const std::string out = (s / "fw.pkg").string();

    const ToolRun run = RunPkg(s, {"extract", (s / "image").string(), out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"slot 1 at offset 0x1003: " + out + ".1",
                                                        "slot 2 at offset 0x81094: " + out + ".2"}));
    EXPECT_TRUE(ReadBytes(out + ".1") == a);
    EXPECT_TRUE(ReadBytes(out + ".2") == b);
    // With two packages, only the numbered files are written and OUT itself is not.
    EXPECT_FALSE(std::filesystem::exists(out));

    const ToolRun check = RunPkg(s, {"check", (s / "image").string()});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    // Each slot's report begins with a line naming its slot and offset. A blank line separates the
    // two reports.
    EXPECT_TRUE(Contains(check.out, "slot 1 at offset 0x1003:\nkind: 0x20\n")) << check.out;
    EXPECT_TRUE(Contains(check.out, "\n\nslot 2 at offset 0x81094:\nkind: 0x20\n")) << check.out;
    EXPECT_TRUE(Contains(check.out, "bank count: 8\n")) << check.out;
    EXPECT_TRUE(Contains(check.out, "bank count: 3\n")) << check.out;
}

// A package file given to extract is its own single package.
TEST(HuzoPkgExtract, APackageFileIsCopied)
{
    ScratchDir s;
    PackTwo(s);
    const ToolRun run = RunPkg(s, {"extract", (s / "b.pkg").string(), (s / "copy.pkg").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A package file is one slot at offset 0x0, and extract writes an identical copy to OUT.
    EXPECT_EQ(run.out, "slot 1 at offset 0x0: " + (s / "copy.pkg").string() + "\n");
    EXPECT_TRUE(ReadBytes(s / "copy.pkg") == ReadBytes(s / "b.pkg"));
}

}  // namespace
}  // namespace huzo
