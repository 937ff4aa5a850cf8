// huzo-pkg: builds, checks and opens firmware packages, and writes sample firmware.
// Every failure is one line on stderr and exit status 1, and leaves no output file.
#include "file_io.h"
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

constexpr char Usage[] =
    "usage: huzo-pkg pack OUT BANK0 [BANK1 ... BANK7] [--plain] | unpack PKG DIR | "
    "check PKG | sample DIR [--product P] [--revision R] [--code XY] [--design-marker]";

// --help: the usage line, then what each verb does.
constexpr char Help[] =
    "  pack OUT BANK0 [BANK1 ... BANK7] [--plain]\n"
    "      build a package from up to eight bank files (--plain: store them unscrambled)\n"
    "  unpack PKG DIR     check a package and write its plain banks as DIR/bankN.bin\n"
    "  check PKG          check a package and print its header and firmware identity\n"
    "  sample DIR [--product P] [--revision R] [--code XY] [--design-marker]\n"
    "      write eight banks of sample firmware to DIR\n"
    "  --help, --version  this text; the program's version\n"
    "Every failure is one line on standard error and exit status 1.\n";

int Fail(const std::string& message)
{
    std::fprintf(stderr, "huzo-pkg: %s\n", message.c_str());
    return 1;
}

int UsageError(const std::string& why)
{
    std::fprintf(stderr, "huzo-pkg: %s; %s\n", why.c_str(), Usage);
    return 1;
}

fs::path BankFile(const fs::path& dir, std::size_t i)
{
    return dir / ("bank" + std::to_string(i) + ".bin");
}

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

int Pack(const std::vector<std::string>& args)
{
    bool plain = false;
    std::vector<std::string> positional;
    for (const std::string& arg : args) {
        if (arg == "--plain")
            plain = true;
        else if (arg.rfind("--", 0) == 0)
            return UsageError("pack: unknown option '" + arg + "'");
        else
            positional.push_back(arg);
    }
    if (positional.size() < 2)
        return UsageError("pack: needs OUT and at least BANK0");

    const fs::path out = positional[0];
    const std::vector<std::string> bankFiles(positional.begin() + 1, positional.end());
    if (bankFiles.size() > PackageBankSlots)
        return Fail("bank count: " + std::to_string(bankFiles.size()) +
                    " bank files given, a package holds at most 8");

    std::vector<Bytes> banks(bankFiles.size());
    std::string error;
    for (std::size_t i = 0; i < bankFiles.size(); ++i) {
        if (!ReadWholeFile(bankFiles[i], MaxBankFileBytes, banks[i], error))
            return Fail("bank " + std::to_string(i) + ": " + error);
    }
    Bytes package;
    if (!BuildPackage(banks, !plain, package, error))
        return Fail(error);
    if (!WriteFiles({{out, package}}, error))
        return Fail(error);
    return 0;
}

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
    if (r.templateOffset < 0)
        return;
    std::printf("template offset: 0x%lx\n", r.templateOffset);
    // Text out of a package file: escaped before it reaches a terminal.
    std::printf("identity: \"%s\"\n", PrintableText(r.identity.Text).c_str());
    std::printf("vendor code: 0x%02x 0x%02x \"%s\"\n", r.vendorCode[0], r.vendorCode[1],
                PrintableText(std::string_view(reinterpret_cast<const char*>(r.vendorCode), 2)).c_str());
    std::printf("design marker: %s\n", r.designMarker ? "yes" : "no");
}

int Check(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return UsageError("check: needs exactly PKG");
    Bytes package;
    PackageReport report;
    std::string error;
    const bool ok = LoadAndCheck(args[0], package, report, error);
    if (report.headerRead)
        PrintReport(report);
    std::fflush(stdout);
    return ok ? 0 : Fail(error);
}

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
    const std::vector<Bytes> banks = PlainBanks(package);
    for (std::size_t i = 0; i < banks.size(); ++i)
        files.emplace_back(BankFile(dir, i), banks[i]);
    if (!WriteFiles(files, error))
        return Fail(error);
    return 0;
}

int Sample(const std::vector<std::string>& args)
{
    SampleOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--design-marker") {
            options.designMarker = true;
        } else if (arg == "--product" || arg == "--revision" || arg == "--code") {
            if (i + 1 >= args.size())
                return UsageError("sample: " + arg + " needs a value");
            std::string& field = arg == "--product"    ? options.product
                                 : arg == "--revision" ? options.revision
                                                       : options.code;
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
    if (!ValidateSampleOptions(options, error))
        return Fail(error);
    const fs::path dir = positional[0];
    if (!EnsureDirectory(dir, error))
        return Fail(error);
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
    const std::vector<std::string> args(argv + 2, argv + argc);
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
    if (verb == "sample")
        return Sample(args);
    return UsageError("unknown verb '" + verb + "'");
}
