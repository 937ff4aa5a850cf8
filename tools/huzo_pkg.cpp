// huzo-pkg: builds, checks and opens firmware packages, takes the packages out of a program
// image that carries them, and writes sample firmware.
// Every failure is one line on stderr and exit status 1, and leaves no output file.
#include "file_io.h"
#include "package/package_scan.h"
#include "platform/printable_text.h"
#include "package_builder.h"
#include "sample_firmware.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using namespace huzo;
using namespace huzo::pkg;

namespace {

// Bank files are read up to one byte more than a bank holds, so that the builder can say
// by how much a file is too large; anything larger is refused unread.
constexpr std::size_t MaxBankFileBytes = 0x10000;

// Printed after the reason by UsageError and first by --help. It is kept to one string so that a
// usage failure stays one line.
constexpr char Usage[] =
    "usage: huzo-pkg pack OUT BANK0 [BANK1 ... BANK7] [--plain] | unpack PKG DIR | "
    "check FILE | extract IMAGE OUT | sample DIR [--product P] [--revision R] [--code XY] [--design-marker]";

// --help: the usage line, then what each verb does.
constexpr char Help[] =
    "  pack OUT BANK0 [BANK1 ... BANK7] [--plain]\n"
    "      build a package from up to eight bank files (--plain: store them unscrambled)\n"
    "  unpack PKG DIR     check a package and write its plain banks as DIR/bankN.bin\n"
    "  check FILE         check a package, or each package a program image carries, and print\n"
    "                     its header and firmware identity\n"
    "  extract IMAGE OUT  write the packages a program image carries: OUT for one, OUT.1 and\n"
    "                     OUT.2 for two; each is checked first and said where it was\n"
    "  sample DIR [--product P] [--revision R] [--code XY] [--design-marker]\n"
    "      write eight banks of sample firmware to DIR\n"
    "  --help, --version  this text; the program's version\n"
    "Every failure is one line on standard error and exit status 1.\n";

// Every failure of a verb ends here, or in UsageError. The message goes through PrintableLine
// before it reaches stderr, and the caller returns the 1 as the exit status.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "huzo-pkg: %s\n", PrintableLine(message).c_str());
    return 1;
}

// Puts the reason and the whole usage text on the same stderr line, separated by "; ".
int UsageError(const std::string& why)
{
    std::fprintf(stderr, "huzo-pkg: %s; %s\n", PrintableLine(why).c_str(), Usage);
    return 1;
}

// Unpack and sample both use this naming, so index 2 under "out" becomes "out/bank2.bin".
fs::path BankFile(const fs::path& dir, std::size_t i)
{
    return dir / ("bank" + std::to_string(i) + ".bin");
}

// Accepts an existing directory as it is. Otherwise it creates the path with any missing parents.
// A path that exists but is not a directory ends in an error from create_directories.
bool EnsureDirectory(const fs::path& dir, std::string& error)
{
    std::error_code ec;
    if (fs::is_directory(dir, ec))
        return true;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot create directory '" + dir.string() + "': " + ec.message();
        return false;
    }
    return true;
}

// Reads every bank file before building, and writes nothing until the build succeeds. OUT is
// therefore untouched when any bank file is missing, too large or refused.
int Pack(const std::vector<std::string>& args)
{
    bool plain = false;
    std::vector<std::string> positional;
    for (const std::string& arg : args) {
        // "--plain" may appear anywhere. Only the order of the other arguments decides which one
        // is OUT and which is bank 0.
        if (arg == "--plain")
            plain = true;
        else if (arg.rfind("--", 0) == 0)
            return UsageError("pack: unknown option '" + arg + "'");
        else
            positional.push_back(arg);
    }
    // Two positional arguments are the least that makes sense: OUT and one bank.
    if (positional.size() < 2)
        return UsageError("pack: needs OUT and at least BANK0");

    const fs::path out = positional[0];
    const std::vector<std::string> bankFiles(positional.begin() + 1, positional.end());
    // BuildPackage makes the same check. Checking here refuses the call before any bank file is
    // read.
    if (bankFiles.size() > PackageBankSlots)
        return Fail("bank count: " + std::to_string(bankFiles.size()) +
                    " bank files given, a package holds at most 8");

    std::vector<Bytes> banks(bankFiles.size());
    std::string error;
    for (std::size_t i = 0; i < bankFiles.size(); ++i) {
        // The bound is one byte over a bank's limit. A 65536-byte file is therefore read, and
        // BuildPackage reports its exact size; a larger file fails here.
        if (!ReadWholeFile(bankFiles[i], MaxBankFileBytes, banks[i], error))
            return Fail("bank " + std::to_string(i) + ": " + error);
    }
    Bytes package;
    // Banks are stored scrambled unless --plain is given. Each non-empty input bank must then
    // begin with SeedOffset.
    if (!BuildPackage(banks, !plain, package, error))
        return Fail(error);
    // A single-entry set goes through WriteFiles, so a failed write leaves no partial OUT.
    if (!WriteFiles({{out, package}}, error))
        return Fail(error);
    return 0;
}

// Unpack accepts only a package file. The read bound is one slot, so a larger program image fails
// at the read.
bool LoadAndCheck(const fs::path& file, Bytes& package, PackageReport& report, std::string& error)
{
    if (!ReadWholeFile(file, PackageSlotSize, package, error))
        return false;
    if (!CheckPackage(package, report, error)) {
        error = file.string() + ": " + error;
        return false;
    }
    return true;
}

// A file that is a package or a program image carrying packages, and where its packages
// are. A file no larger than a package is taken as one, so that a short file or a damaged
// header is reported field by field rather than as no package at all.
struct PackagesInFile {
    // The whole file as read, at most PackageFileMaxBytes.
    Bytes bytes;
    // With packageFile set, this holds one entry at offset 0 and no search is done.
    FoundPackages found;
    // True when the file is taken as one package rather than searched.
    bool packageFile = false;
};

// Fills in with either a single package at offset 0 or the offsets FindPackages reports. A larger
// file in which none is found is an error.
bool LoadPackages(const fs::path& file, PackagesInFile& in, std::string& error)
{
    if (!ReadWholeFile(file, PackageFileMaxBytes, in.bytes, error))
        return false;
    // A file of exactly one slot or less goes straight to CheckPackage. A wrong size there is
    // reported as a size error.
    in.packageFile = in.bytes.size() <= PackageSlotSize;
    if (in.packageFile) {
        in.found.count = 1;
        in.found.offset[0] = 0;
        return true;
    }
    // Only files larger than a slot are searched for embedded packages.
    in.found = FindPackages(in.bytes.data(), in.bytes.size());
    if (in.found.count == 0) {
        error = file.string() + ": holds no firmware package";
        return false;
    }
    return true;
}

// Returns a copy of package k. For a package file that is the whole file, even when short; for an
// image it is one slot's worth starting at the found offset.
Bytes PackageAt(const PackagesInFile& in, int k)
{
    if (in.packageFile)
        return in.bytes;
    const auto* at = in.bytes.data() + in.found.offset[k];
    return Bytes(at, at + PackageSlotSize);
}

// Where package k of a file came from: its slot and its offset in the file.
std::string Origin(const PackagesInFile& in, int k)
{
    char text[64];
    // k counts from 0 but slots are named from 1. Offset 0x2000 for k = 0 reads "slot 1 at offset
    // 0x2000".
    std::snprintf(text, sizeof text, "slot %d at offset 0x%zx", k + 1, in.found.offset[k]);
    return text;
}

// Prints the header fields one per line, and all BankSize entries, in use or not. The identity
// lines appear only when an INQUIRY template was found.
void PrintReport(const PackageReport& r)
{
    const ActiveHeader& h = r.header;
    std::printf("kind: 0x%02x\n", h.Kind);
    std::printf("scrambled: 0x%02x\n", h.Scrambled);
    std::printf("checksum: 0x%04x\n", h.Checksum);
    std::printf("bank count: %u\n", h.BankCount);
    std::printf("bank sizes:");
    for (const std::uint16_t size : h.BankSize)
        std::printf(" 0x%04x", size);
    std::printf("\n");
    // Without a template, DeriveIdentity never ran and the identity fields hold their defaults, so
    // they are not shown.
    if (r.templateOffset < 0)
        return;
    std::printf("template offset: 0x%lx\n", r.templateOffset);
    // Text out of a package file: escaped before it reaches a terminal.
    std::printf("identity: \"%s\"\n", PrintableText(r.identity.Text).c_str());
    std::printf("vendor code: 0x%02x 0x%02x \"%s\"\n", r.vendorCode[0], r.vendorCode[1],
                PrintableText(std::string_view(reinterpret_cast<const char*>(r.vendorCode), 2)).c_str());
    std::printf("design marker: %s\n", r.designMarker ? "yes" : "no");
}

// Prints what it can even for a package at fault. Once the header could be read, its fields are
// shown before the failure line.
int Check(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return UsageError("check: needs exactly FILE");
    PackagesInFile in;
    std::string error;
    if (!LoadPackages(args[0], in, error))
        return Fail(error);
    // Each package the file holds, checked and reported; the first one at fault ends it.
    for (int k = 0; k < in.found.count; ++k) {
        // Only images get a heading per package. A blank line separates a package's report from
        // the one before.
        if (!in.packageFile)
            std::printf("%s%s:\n", k == 0 ? "" : "\n", Origin(in, k).c_str());
        PackageReport report;
        const bool ok = CheckPackage(PackageAt(in, k), report, error);
        // A size or magic failure leaves headerRead false, and only the error is printed.
        if (report.headerRead)
            PrintReport(report);
        // Flushes stdout so the report lines come out before the failure line on stderr when both
        // share one terminal.
        std::fflush(stdout);
        if (!ok)
            return Fail(args[0] + (in.packageFile ? "" : ", " + Origin(in, k)) + ": " + error);
    }
    return 0;
}

// Works on package files as well as images. A package file gives one package, written to OUT after
// it passes CheckPackage.
int Extract(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return UsageError("extract: needs IMAGE and OUT");
    PackagesInFile in;
    std::string error;
    if (!LoadPackages(args[0], in, error))
        return Fail(error);
    // Every package is checked before any file is written: a damaged one is refused, and
    // then none is written.
    std::vector<std::pair<fs::path, Bytes>> files;
    for (int k = 0; k < in.found.count; ++k) {
        Bytes package = PackageAt(in, k);
        PackageReport report;
        if (!CheckPackage(package, report, error))
            return Fail(args[0] + ", " + Origin(in, k) + ": " + error);
        // One package keeps the given name. With OUT "fw.pkg" and two packages, the files are
        // "fw.pkg.1" and "fw.pkg.2".
        const std::string out = in.found.count == 1 ? args[1] : args[1] + "." + std::to_string(k + 1);
        files.emplace_back(out, std::move(package));
    }
    // All outputs go in one set, so either every package is written or none is.
    if (!WriteFiles(files, error))
        return Fail(error);
    // Reports each output only after the whole set was written. files[k] lines up with package k.
    for (int k = 0; k < in.found.count; ++k)
        std::printf("%s: %s\n", Origin(in, k).c_str(), PrintableLine(files[k].first.string()).c_str());
    return 0;
}

// Checks the package fully before creating DIR, so a bad package leaves no directory behind.
int Unpack(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return UsageError("unpack: needs PKG and DIR");
    Bytes package;
    PackageReport report;
    std::string error;
    if (!LoadAndCheck(args[0], package, report, error))
        return Fail(error);
    const fs::path dir = args[1];
    if (!EnsureDirectory(dir, error))
        return Fail(error);
    std::vector<std::pair<fs::path, Bytes>> files;
    // There is one file per bank in BankCount, including empty ones. A bank of size 0 gives an
    // empty bankN.bin.
    const std::vector<Bytes> banks = PlainBanks(package);
    for (std::size_t i = 0; i < banks.size(); ++i)
        files.emplace_back(BankFile(dir, i), banks[i]);
    if (!WriteFiles(files, error))
        return Fail(error);
    return 0;
}

// Options and DIR may come in any order. A repeated value option keeps its last value.
int Sample(const std::vector<std::string>& args)
{
    SampleOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--design-marker") {
            options.designMarker = true;
        } else if (arg == "--product" || arg == "--revision" || arg == "--code") {
            // A value option as the last argument has nothing to take.
            if (i + 1 >= args.size())
                return UsageError("sample: " + arg + " needs a value");
            // Binds to the field named by the option, so one assignment serves all three.
            std::string& field = arg == "--product"    ? options.product
                                 : arg == "--revision" ? options.revision
                                                       : options.code;
            // Skips past the value so it is not read as DIR. A value that begins with "--" is
            // taken as the value.
            field = args[++i];
        } else if (arg.rfind("--", 0) == 0) {
            return UsageError("sample: unknown option '" + arg + "'");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 1)
        return UsageError("sample: needs exactly DIR");
    std::string error;
    // Validation comes before EnsureDirectory, so bad option text creates no directory.
    if (!ValidateSampleOptions(options, error))
        return Fail(error);
    const fs::path dir = positional[0];
    if (!EnsureDirectory(dir, error))
        return Fail(error);
    // Always eight banks, whatever options were given.
    const std::array<Bytes, 8> banks = MakeSampleBanks(options);
    std::vector<std::pair<fs::path, Bytes>> files;
    for (std::size_t i = 0; i < banks.size(); ++i)
        files.emplace_back(BankFile(dir, i), banks[i]);
    if (!WriteFiles(files, error))
        return Fail(error);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return UsageError("no verb given");
    const std::string verb = argv[1];
    // Everything after the verb; the program name and verb are not included.
    const std::vector<std::string> args(argv + 2, argv + argc);
    // --help and --version are checked before the verbs and ignore any further arguments.
    if (verb == "--help" || verb == "-h") {
        std::printf("%s\n%s", Usage, Help);
        return 0;
    }
    if (verb == "--version") {
        std::printf("huzo-pkg %s\n", HUZOFLASH_VERSION);
        return 0;
    }
    if (verb == "pack")
        return Pack(args);
    if (verb == "unpack")
        return Unpack(args);
    if (verb == "check")
        return Check(args);
    if (verb == "extract")
        return Extract(args);
    if (verb == "sample")
        return Sample(args);
    return UsageError("unknown verb '" + verb + "'");
}
