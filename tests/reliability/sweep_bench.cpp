/*
 * Builds the bench each sweep run uses: a simulated drive set up for one configuration and
 * package, a simulated platform that counts commands and stops a run that exceeds its budgets, and
 * the program's form and ATAPI layer wired to both. StartUp creates the program and runs its
 * start-up and notice. It then records the flash, the per-operation counts and the log position,
 * and clears the trace, so everything recorded afterwards belongs to the update. PressStart arms
 * the budgets and presses Start, so StartUp must come first. The remaining methods read the log,
 * dialogs, registry and flash for the checks.
 */
#include "sweep_bench.h"

#include "sim/sg_io_adapter.h"
#include "sim/sim_aspi_layer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace huzo::reliability {

namespace {

// The platform whose ASPI entry point is handed out (one simulated platform at a time).
GuardedPlatform* activePlatform = nullptr;

// The ASPI entry point takes no context, so counting goes through the file-wide activePlatform;
// when there is none, the call is only forwarded.
std::uint32_t GuardedSendAspi(void* srb) {
    if (activePlatform != nullptr) activePlatform->CountCommand();
    return sim::SimSendASPI32Command(srb);
}

// The device back end passes its platform as context, so each SG_IO call is counted on its own
// platform before the simulation handles it.
int GuardedSgIo(void* context, int fd, void* header, int* error) {
    auto* platform = static_cast<GuardedPlatform*>(context);
    platform->CountCommand();
    return sim::SimSgIo(static_cast<sim::SimPlatform*>(platform), fd, header, error);
}

sim::SimPlatformOptions PlatformOptionsFor(bool nt) {
    sim::SimPlatformOptions options;
    options.ntFamily = nt;
    return options;
}

// Packs the sample banks into slot 1 and fills slot 2 with a placeholder. A failed build fails the
// current test but still returns the fixture.
PackageFixture BuildFixture(bool designMarker, const char* code) {
    PackageFixture fixture;
    fixture.sample.designMarker = designMarker;
    fixture.sample.code = code;
    const auto banks = pkg::MakeSampleBanks(fixture.sample);
    fixture.plain.assign(banks.begin(), banks.end());
    std::string error;
    if (!pkg::BuildPackage(fixture.plain, true, fixture.slot1, error)) ADD_FAILURE() << error;
    fixture.slot2 = pkg::MakePlaceholderSlot();
    return fixture;
}

// The drive reports the sample's product, revision and two-letter code. Its class follows the
// configuration, and each writer or CD-RW pair of configurations shares one class.
sim::DriveConfig DriveFor(Config config, const PackageFixture& package) {
    sim::DriveConfig drive;
    drive.vendor = "HUZO";
    drive.product = package.sample.product;
    drive.revision = package.sample.revision;
    drive.code[0] = package.sample.code[0];
    drive.code[1] = package.sample.code[1];
    switch (config) {
    case Config::DvdRom: drive.driveClass = sim::DriveClass::DvdRom; break;
    case Config::Combo: drive.driveClass = sim::DriveClass::Combo; break;
    case Config::Writer:
    case Config::DesignWriter: drive.driveClass = sim::DriveClass::Writer; break;
    case Config::CdRw:
    case Config::LateCdRw: drive.driveClass = sim::DriveClass::CdRw; break;
    }
    drive.firmware = package.sample.designMarker ? sim::FirmwareMarker::Design : sim::FirmwareMarker::None;
    drive.areaBank = AreaBank;
    drive.areaStart = AreaStart;
    drive.areaLength = AreaLength;
    // No disc in the drive, as the program's notice asks: once up, TEST UNIT READY answers
    // not ready / medium not present. On the ASPI back end this is also what refreshes the
    // request's sense area after the commit's busy answers.
    drive.reportNoMedium = true;
    return drive;
}

}  // namespace

const char* ConfigName(Config config) {
    switch (config) {
    case Config::DvdRom: return "dvdrom";
    case Config::Combo: return "combo";
    case Config::Writer: return "writer";
    case Config::CdRw: return "cdrw";
    case Config::DesignWriter: return "writer+design";
    case Config::LateCdRw: return "cdrw+late-w";
    }
    return "?";
}

// Each fixture is built once on first use and shared by every bench: DesignWriter gets the design
// marker, LateCdRw the code "WM", and all others the plain fixture.
const PackageFixture& Package(Config config) {
    static const PackageFixture plain = BuildFixture(false, "BA");
    static const PackageFixture design = BuildFixture(true, "BA");
    static const PackageFixture late = BuildFixture(false, "WM");
    if (config == Config::DesignWriter) return design;
    if (config == Config::LateCdRw) return late;
    return plain;
}

// ---- GuardedPlatform ----

GuardedPlatform::GuardedPlatform(bool nt) : SimPlatform(PlatformOptionsFor(nt)) {
    // Only the most recently constructed platform receives the ASPI counts.
    activePlatform = this;
    // The message pump's hook also runs Check, so the budgets are enforced there as well as on
    // commands and sleeps.
    Pump().SetHook([this] { Check(); });
}

GuardedPlatform::~GuardedPlatform() {
    // Clears the pointer only when no newer platform has replaced it.
    if (activePlatform == this) activePlatform = nullptr;
}

// A sleep advances virtual time, so the time budget is checked after each one.
void GuardedPlatform::SleepMs(std::uint32_t ms) {
    SimPlatform::SleepMs(ms);
    Check();
}

void* GuardedPlatform::GetProcAddress(LibraryHandle library, const char* name) {
    void* entry = SimPlatform::GetProcAddress(library, name);
    // Only SendASPI32Command is swapped for the counting wrapper, and only when the library
    // provides it; every other entry point passes through unchanged.
    if (entry != nullptr && name != nullptr && std::strcmp(name, "SendASPI32Command") == 0) {
        SendAspi32CommandFn guarded = &GuardedSendAspi;
        return reinterpret_cast<void*>(guarded);
    }
    return entry;
}

DeviceCall GuardedPlatform::GuardedDeviceCall() {
    DeviceCall call;
    call.sgIo = &GuardedSgIo;
    call.context = this;
    return call;
}

// Both budgets are relative: time is counted from the elapsed value at arming and commands from
// zero, so start-up uses up neither.
void GuardedPlatform::Arm(std::uint64_t maxVirtualMs, long maxCommands) {
    armed_ = true;
    armedAt_ = ElapsedMs();
    maxMs_ = maxVirtualMs;
    maxCommands_ = maxCommands;
    commands_ = 0;
}

void GuardedPlatform::CountCommand() {
    ++commands_;
    Check();
}

// Before Arm nothing is checked. Limits are strict: with maxCommands 500 the 501st command throws,
// and time must exceed the maximum. The RunawayUpdate unwinds through the program to the test's
// Run, which reports it as a runaway.
void GuardedPlatform::Check() {
    if (!armed_) return;
    if (commands_ > maxCommands_) throw RunawayUpdate{"more than " + std::to_string(maxCommands_) + " commands"};
    if (ElapsedMs() - armedAt_ > maxMs_)
        throw RunawayUpdate{"more than " + std::to_string(maxMs_ / 1000) + " s of virtual time"};
}

// ---- SweepBench ----

SweepBench::SweepBench(bool ntFamily, Config configIn)
    : nt(ntFamily),
      config(configIn),
      package(Package(configIn)),
      drive(std::make_unique<sim::SimulatedDrive>(DriveFor(configIn, package))),
      platform(ntFamily) {
    // The drive's parameter area holds the package's bytes but for its first one, so the
    // refresh has something to rewrite.
    std::vector<std::uint8_t> image(BankBytes, 0);
    // The package's area bank is copied into the drive image and the area's first byte is changed
    // by XOR, so the refresh finds a differing byte.
    const pkg::Bytes& bank = package.plain[AreaBank];
    std::memcpy(image.data(), bank.data(), bank.size());
    image[AreaStart] ^= 0x5A;
    drive->SetAreaContent(image.data());
    platform.AddDrive(*drive);
    // The late-W-series drive's device key, with its setting already off.
    if (config == Config::LateCdRw) {
        // The late-W-series drive's registry key, with the revision and the auto-insert value
        // present before the run.
        platform.RegistryStore().SetString(InstancePath, "RevisionLevel", package.sample.revision);
        platform.RegistryStore().SetBinary(InstancePath, "AutoInsertNotification", {0});
    }
}

// Returns -1 when the value is missing or not exactly one byte, so such a value never matches the
// 0 or 1 the check expects.
int SweepBench::AutoInsertSetting() {
    sim::RegistryValue value;
    if (!platform.RegistryStore().GetValue(InstancePath, "AutoInsertNotification", value) || value.data.size() != 1)
        return -1;
    return value.data[0];
}

// The form goes first because it was built holding a reference to the ATAPI layer.
SweepBench::~SweepBench() {
    form.reset();
    atapi.reset();
}

void SweepBench::StartUp() {
    // Taken before the program exists, so FlashPristine compares against the untouched drive.
    for (std::size_t i = 0; i < initialFlash.size(); ++i) initialFlash[i] = drive->Flash()[i];
    atapi = std::make_unique<TAtapi>(platform, dialogs, platform.GuardedDeviceCall());
    form = std::make_unique<TForm1>(*atapi, platform, window, dialogs,
                                    PackageSlots{package.slot1.data(), package.slot2.data()});
    // One Ok answer is queued for a dialog shown during start-up.
    dialogs.answers.push_front(ui::BoxAnswer::Ok);
    form->FormCreate();
    form->FormPaint();
    // Log lines up to this point come from start-up and the notice; UpdateLog returns only the
    // lines after it.
    noticeEnd = window.log.size();
    for (std::size_t op = 0; op < startOccurrences.size(); ++op)
        startOccurrences[op] = drive->Occurrences(static_cast<sim::Operation>(op));
    // The trace is cleared after the counts are read, so a trace index plus startOccurrences
    // numbers each command as the drive counted it.
    drive->ClearTrace();
    // Each log line records the trace size at that moment; DeriveSites finds its stretch bounds
    // from these marks.
    window.onLog = [this](const ui::HeadlessWindow&, const std::string& line) {
        marks.push_back(LogMark{line, drive->Trace().size()});
    };
}

void SweepBench::PressStart(std::uint64_t maxVirtualMs, long maxCommands) {
    // The only queued answer is Cancel, so the restart offer is shown but no restart is requested.
    dialogs.answers.clear();
    dialogs.answers.push_back(ui::BoxAnswer::Cancel);  // the restart offer
    platform.Arm(maxVirtualMs, maxCommands);
    form->BitBtn2Click();
}

std::vector<std::string> SweepBench::UpdateLog() const {
    return std::vector<std::string>(window.log.begin() + static_cast<long>(noticeEnd), window.log.end());
}

bool SweepBench::RestartOffered() const {
    for (const auto& box : dialogs.boxes)
        if (box.text == "Reboot this computer right now ?") return true;
    return false;
}

bool SweepBench::FlashPristine() const {
    for (std::size_t i = 0; i < initialFlash.size(); ++i)
        if (drive->Flash()[i] != initialFlash[i]) return false;
    return true;
}

// The expected image is the initial flash, with only AreaWriteSpan bytes of the area bank, from
// AreaStart on, replaced by the package's bytes.
bool SweepBench::FlashAreaRefreshed() const {
    for (std::size_t i = 0; i < initialFlash.size(); ++i) {
        std::vector<std::uint8_t> expected = initialFlash[i];
        if (i == AreaBank)
            std::memcpy(expected.data() + AreaStart, package.plain[AreaBank].data() + AreaStart, AreaWriteSpan);
        if (drive->Flash()[i] != expected) return false;
    }
    return true;
}

// Covers only the package's banks, and in each bank only as many bytes as the package bank holds.
bool SweepBench::FlashProgrammed() const {
    for (std::size_t i = 0; i < package.plain.size(); ++i) {
        const pkg::Bytes& bank = package.plain[i];
        if (std::memcmp(drive->Flash()[i].data(), bank.data(), bank.size()) != 0) return false;
    }
    return true;
}

}  // namespace huzo::reliability
