// The package builder's check of a package file (CheckPackage) and the plain banks it
// reads from one that passes (PlainBanks).
//
// Input: byte 0 bit 0 set: the rest is the file as it is (any size); clear: the rest is
// the start of a file of the right size, zero beyond.
#include "fuzz_support.h"
#include "package_builder.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace huzo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool raw = (data[0] & 1) != 0;
    static pkg::Bytes sized(PackageSlotSize, 0);
    static std::size_t dirty = 0;  // bytes the last input wrote into sized
    pkg::Bytes rawFile;
    if (raw) rawFile.assign(data + 1, data + size);
    std::fill(sized.begin(), sized.begin() + static_cast<long>(dirty), 0);
    dirty = 0;
    if (!raw) {
        dirty = std::min<std::size_t>(size - 1, PackageSlotSize);
        std::memcpy(sized.data(), data + 1, dirty);
    }
    const pkg::Bytes& package = raw ? rawFile : sized;

    pkg::PackageReport report;
    std::string error;
    const bool ok = pkg::CheckPackage(package, report, error);
    if (!ok) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    // What passes keeps every limit the program's readers rely on, and its banks add up to
    // its checksum.
    const ActiveHeader& header = report.header;
    FUZZ_CHECK(package.size() == PackageSlotSize && report.headerRead);
    FUZZ_CHECK(header.BankCount >= 1 && header.BankCount <= PackageBankSlots);
    FUZZ_CHECK(header.Scrambled == 0 || header.Scrambled == 0x20 || header.Scrambled == 1);
    FUZZ_CHECK(report.templateOffset >= 0);
    const std::vector<pkg::Bytes> banks = pkg::PlainBanks(package);
    FUZZ_CHECK(banks.size() == header.BankCount);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < banks.size(); ++i) {
        FUZZ_CHECK(banks[i].size() == header.BankSize[i]);
        sum = pkg::Sum16(banks[i].data(), banks[i].size(), sum);
    }
    FUZZ_CHECK(sum == header.Checksum && sum == report.bankSum);

    // Built again from its plain banks, the package passes and holds the same banks.
    pkg::Bytes rebuilt;
    std::string buildError;
    FUZZ_CHECK(pkg::BuildPackage(banks, header.Scrambled == 1, rebuilt, buildError));
    pkg::PackageReport again;
    FUZZ_CHECK(pkg::CheckPackage(rebuilt, again, buildError));
    FUZZ_CHECK(pkg::PlainBanks(rebuilt) == banks);
    return 0;
}
