#include "sim/win32/sim_drive_set.h"

#include "package/bank_scrambler.h"
#include "package/firmware_identity.h"
#include "package/package.h"

#include <cstdio>
#include <cstring>

namespace huzo::sim {

namespace {

// What the package says about the drive it fits: the INQUIRY identity and vendor code
// from bank 0, and whether the design marker is in the image.
struct PackageFacts {
    bool present = false;
    std::string vendor, product, revision, code;
    bool designMarker = false;
    std::vector<std::uint8_t> areaBank;  // plain content of the parameter area's bank
};

bool ReadPackage(const std::string& path, std::vector<std::uint8_t>& slot, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open the package " + path;
        return false;
    }
    slot.assign(PackageSlotSize, 0);
    const std::size_t read = std::fread(slot.data(), 1, slot.size(), file);
    const bool longer = std::fgetc(file) != EOF;
    std::fclose(file);
    if (read != PackageSlotSize || longer) {
        error = path + " is not a package of " + std::to_string(PackageSlotSize) + " bytes";
        return false;
    }
    return true;
}

PackageFacts FactsOf(const std::vector<std::uint8_t>& slot1, std::uint8_t areaBank) {
    PackageFacts facts;
    static const std::vector<std::uint8_t> empty(PackageSlotSize, 0);
    PackageState state;
    state.slots = PackageSlots{slot1.data(), empty.data()};
    if (CountPackages(state.slots) == 0) return facts;
    LoadActiveHeader(state, 1);
    DeriveIdentity(state, facts.designMarker);
    const std::string identity = state.identity.Text;
    facts.present = true;
    facts.vendor = identity.substr(0, 8);
    facts.product = identity.size() > 8 ? identity.substr(8, 16) : std::string();
    facts.revision = identity.size() > 24 ? identity.substr(24, 4) : std::string();
    facts.code.assign(reinterpret_cast<const char*>(state.ImageVendorCode), 2);
    // The bank as the parameter-area refresh sees it: BankSize bytes, unscrambled.
    facts.areaBank.assign(BankBytes, 0);
    const std::uint16_t size = state.header.BankSize[areaBank];
    std::memcpy(facts.areaBank.data(), ActiveBank(state, areaBank), size);
    if (state.header.Scrambled == 1) BankScrambler(facts.areaBank.data(), size, true);
    return facts;
}

// The same defaults as huzoflash-sim: a writer that reports the package's identity and
// code, the marker the package's image carries, the parameter area at bank 3, 0x100,
// 0x40 differing in its first byte, busy for 3 polls after the commit.
DriveConfig Resolve(const runner::DriveSpec& spec, const PackageFacts& facts) {
    DriveConfig config;
    if (facts.present) {
        config.vendor = facts.vendor;
        config.product = facts.product;
        config.revision = facts.revision;
        config.code[0] = facts.code[0];
        config.code[1] = facts.code[1];
    }
    if (spec.vendor) config.vendor = *spec.vendor;
    if (spec.product) config.product = *spec.product;
    if (spec.revision) config.revision = *spec.revision;
    if (spec.code) {
        config.code[0] = (*spec.code)[0];
        config.code[1] = (*spec.code)[1];
    }
    config.driveClass = spec.driveClass.value_or(DriveClass::Writer);
    config.firmware =
        spec.firmware.value_or(facts.designMarker ? FirmwareMarker::Design : FirmwareMarker::None);
    const runner::AreaSpec area = spec.area.value_or(runner::AreaSpec{});
    config.areaReported = area.reported;
    config.areaBank = area.bank;
    config.areaStart = area.start;
    config.areaLength = area.length;
    config.busyPolls = spec.busy.value_or(3);
    config.trayOpen = spec.trayOpen.value_or(false);
    return config;
}

void SetUpArea(SimulatedDrive& drive, const runner::DriveSpec& spec,
               const std::vector<std::uint8_t>& slot1) {
    const DriveConfig& config = drive.Config();
    if (!config.areaReported || config.areaLength == 0 || slot1.empty()) return;
    std::vector<std::uint8_t> image = FactsOf(slot1, config.areaBank).areaBank;
    if (image.empty()) return;
    switch (spec.areaState.value_or(runner::AreaState::Differs)) {
    case runner::AreaState::Same: break;
    case runner::AreaState::Differs: image[config.areaStart] ^= 0xFF; break;
    case runner::AreaState::DiffersLast: image[config.areaStart + config.areaLength - 1u] ^= 0xFF; break;
    }
    drive.SetAreaContent(image.data());
}

}  // namespace

std::vector<std::string> SplitSpecs(const std::string& text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) return parts;
        begin = end + 1;
    }
}

bool SimDriveSet::Build(const std::string& drives, const std::string& faults,
                        const std::string& packageFile, std::string& error) {
    drives_.clear();
    std::vector<std::uint8_t> slot1;
    if (!packageFile.empty() && !ReadPackage(packageFile, slot1, error)) return false;
    const PackageFacts facts = slot1.empty() ? PackageFacts{} : FactsOf(slot1, 3);

    for (const std::string& text : SplitSpecs(drives, ';')) {
        runner::DriveSpec spec;
        if (!runner::ParseDriveSpec(text, spec, error)) return false;
        if (drives_.size() == 20) {
            error = "at most 20 drives";
            return false;
        }
        drives_.push_back(std::make_unique<SimulatedDrive>(Resolve(spec, facts)));
        SetUpArea(*drives_.back(), spec, slot1);
    }
    for (const std::string& text : SplitSpecs(faults, ';')) {
        runner::FaultSpec spec;
        if (!runner::ParseFaultSpec(text, spec, error)) return false;
        if (spec.drive < 0 || spec.drive >= static_cast<int>(drives_.size())) {
            error = "fault '" + text + "' names a drive that does not exist";
            return false;
        }
        drives_[static_cast<std::size_t>(spec.drive)]->AddFault(spec.fault);
    }
    return true;
}

}  // namespace huzo::sim
