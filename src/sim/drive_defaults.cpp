/*
 * Builds simulated drives from a parsed --drive spec and the first package in the slots. FactsOf
 * reads the package's identity, code and marker, and ResolveDrive lays the spec's keys over those
 * facts and fixed defaults. MakeDrive then either loads a named profile, with the spec's identity
 * keys and class laid over it again, or calls SetUpArea. SetUpArea fills the drive's parameter
 * area from the package's unscrambled bank and flips one byte so it differs, unless asked
 * otherwise.
 */
#include "sim/drive_defaults.h"

#include "package/bank_scrambler.h"
#include "package/firmware_identity.h"
#include "sim/profile_replay.h"

#include <algorithm>
#include <cstring>

namespace huzo::sim {

PackageFacts FactsOf(PackageSlots slots) {
    PackageFacts facts;
    PackageState state;
    state.slots = slots;
    // With no package the facts stay absent, and ResolveDrive falls back to the spec and the fixed
    // defaults alone.
    if (CountPackages(slots) == 0) return facts;
    LoadActiveHeader(state, 1);
    DeriveIdentity(state, facts.designMarker);
    const std::string identity = state.identity.Text;
    facts.present = true;
    // The identity text is cut at widths 8, 16 and 4, the same limits ParseDriveSpec puts on
    // vendor, product and revision; a 20-character identity gives a 12-character product and an
    // empty revision.
    facts.vendor = identity.substr(0, 8);
    facts.product = identity.size() > 8 ? identity.substr(8, 16) : std::string();
    facts.revision = identity.size() > 24 ? identity.substr(24, 4) : std::string();
    // Exactly two bytes, whatever they hold, since ResolveDrive copies code[0] and code[1].
    facts.code.assign(reinterpret_cast<const char*>(state.ImageVendorCode), 2);
    return facts;
}

namespace {

// The plain content of one bank of the first package, as the parameter-area refresh
// sees it: BankSize bytes, the rest zero, unscrambled when the package is scrambled.
std::vector<std::uint8_t> PlainBank(PackageSlots slots, int bank) {
    std::vector<std::uint8_t> image(BankBytes, 0);
    PackageState state;
    state.slots = slots;
    if (CountPackages(slots) == 0) return {};
    LoadActiveHeader(state, 1);
    // Only the header's size for this bank is copied and unscrambled; the bytes past it stay zero.
    const std::uint16_t size = state.header.BankSize[bank];
    std::memcpy(image.data(), ActiveBank(state, bank), size);
    if (state.header.Scrambled == 1) BankScrambler(image.data(), size, true);
    return image;
}

}  // namespace

DriveConfig ResolveDrive(const DriveSpec& spec, const PackageFacts& facts) {
    DriveConfig config;
    if (facts.present) {
        config.vendor = facts.vendor;
        config.product = facts.product;
        config.revision = facts.revision;
        config.code[0] = facts.code[0];
        config.code[1] = facts.code[1];
    }
    // Spec keys win over the package's facts, which in turn win over empty strings.
    if (spec.vendor) config.vendor = *spec.vendor;
    if (spec.product) config.product = *spec.product;
    if (spec.revision) config.revision = *spec.revision;
    if (spec.code) {
        config.code[0] = (*spec.code)[0];
        config.code[1] = (*spec.code)[1];
    }
    config.driveClass = spec.driveClass.value_or(DriveClass::Writer);
    config.firmware = spec.firmware.value_or(facts.designMarker ? FirmwareMarker::Design
                                                                : FirmwareMarker::None);
    const AreaSpec area = spec.area.value_or(AreaSpec{});
    config.areaReported = area.reported;
    config.areaBank = area.bank;
    config.areaStart = area.start;
    config.areaLength = area.length;
    config.busyPolls = spec.busy.value_or(3);
    config.trayOpen = spec.trayOpen.value_or(false);
    config.eventStatus = spec.eventStatus.value_or(true);
    // A leave key of never still counts as leaving: leavesAfterCommit is true and returnAfterMs is
    // -1.
    config.leavesAfterCommit = spec.leaveReturnMs.has_value();
    config.returnAfterMs = spec.leaveReturnMs.value_or(-1);
    config.takesFlashIdentity = spec.restartTakesFlash.value_or(false);
    config.reportNoMedium = true;
    return config;
}

void SetUpArea(SimulatedDrive& drive, const DriveSpec& spec, PackageSlots slots) {
    const DriveConfig& config = drive.Config();
    // A descriptor naming a bank the drive does not have describes nothing to set up.
    if (!config.areaReported || config.areaLength == 0 || config.areaBank >= PackageBankSlots) return;
    std::vector<std::uint8_t> image = PlainBank(slots, config.areaBank);
    if (image.empty()) return;
    // An area running past its bank is set up as far as the bank goes.
    const std::uint32_t end = std::min<std::uint32_t>(config.areaStart + config.areaLength, BankBytes);
    switch (spec.areaState.value_or(AreaState::Differs)) {
        case AreaState::Same: break;
        // XOR with 0xFF changes any byte, so the area differs in exactly its first byte, or below
        // in its last byte within the bank.
        case AreaState::Differs: image[config.areaStart] ^= 0xFF; break;
        case AreaState::DiffersLast: image[end - 1u] ^= 0xFF; break;
    }
    drive.SetAreaContent(image.data());
}

std::unique_ptr<SimulatedDrive> MakeDrive(const DriveSpec& spec, const PackageFacts& facts,
                                          PackageSlots slots, std::string& error) {
    DriveProfile profile;
    if (spec.profile && !ReadDriveProfile(*spec.profile, profile, error)) return nullptr;
    DriveConfig config = ResolveDrive(spec, facts);
    if (spec.profile) {
        // The profile overrides the resolved config, so the spec's identity keys and class are
        // laid on again; its other keys keep whatever the profile left.
        ConfigFromProfile(profile, config);
        // Keys given beside the profile still count.
        if (spec.vendor) config.vendor = *spec.vendor;
        if (spec.product) config.product = *spec.product;
        if (spec.revision) config.revision = *spec.revision;
        if (spec.code) {
            config.code[0] = (*spec.code)[0];
            config.code[1] = (*spec.code)[1];
        }
        if (spec.driveClass) config.driveClass = *spec.driveClass;
    }
    auto drive = std::make_unique<SimulatedDrive>(config);
    // A profiled drive is loaded from its profile instead of going through SetUpArea.
    if (spec.profile) LoadProfile(*drive, profile);
    else SetUpArea(*drive, spec, slots);
    return drive;
}

}  // namespace huzo::sim
