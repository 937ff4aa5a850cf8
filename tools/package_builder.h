// Building, checking and opening package files: the package builder's logic, separate
// from its command line so that tests can use it as well.
#pragma once

#include "file_io.h"
#include "package/package.h"

#include <array>
#include <string>
#include <vector>

namespace huzo::pkg {

constexpr std::uint8_t BuiltKind = 0x20;

// 16-bit sum of the bytes, modulo 65,536.
std::uint16_t Sum16(const std::uint8_t* data, std::size_t size, std::uint16_t start = 0);

// A package of banks.size() banks (1 to 8, each at most 65,535 bytes), the content stored
// scrambled when scrambled is true (then every non-empty bank must begin with SeedOffset).
// Returns false with error naming the bank or field at fault.
bool BuildPackage(const std::vector<Bytes>& banks, bool scrambled, Bytes& package,
                  std::string& error);

// The placeholder that fills slot 2: "HUZO FILE TEMP2M", 48 bytes of 0xBB, and eight
// banks each filled with its own index.
Bytes MakePlaceholderSlot();

// What check finds in a package file.
struct PackageReport {
    bool headerRead = false;  // size and magic were right: header holds the fields
    ActiveHeader header;
    std::uint16_t bankSum = 0;  // sum of the plain bytes of the banks in use
    long templateOffset = -1;   // in plain bank 0, -1 when there is none
    FirmwareIdentity identity;
    std::uint8_t vendorCode[2] = {0, 0};
    bool designMarker = false;  // whether DeriveIdentity would set DesignMarker
};

// Checks a package file's bytes: size, magic, limits, at least one bank, checksum, and an
// INQUIRY template in bank 0. Fills report as far as it got; returns false with error
// naming the field at fault.
bool CheckPackage(const Bytes& package, PackageReport& report, std::string& error);

// The plain content (BankSize[i] bytes) of every bank in use of a package that passed
// CheckPackage.
std::vector<Bytes> PlainBanks(const Bytes& package);

}  // namespace huzo::pkg
