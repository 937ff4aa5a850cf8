/*
 * Builds in-memory packages and simulated drives, runs the program's start-up and Start press on
 * them, then reads back logs, traced operations and flash for checks. The constructor builds slot
 * 1 from the sample banks and keeps those plain banks in plain_, and puts a placeholder in slot 2.
 * Drives must be added before StartUp, because StartUp snapshots their flash, creates TAtapi and
 * TForm1 over both slots, and records where the start-up notice ends. StartUp clears every drive's
 * trace last, so Operations and UpdateLog report only what came after start-up. The free functions
 * fill sim::Fault records for injection.
 */
#include "update_bench.h"

#include "package/bank_scrambler.h"

#include <cstring>

namespace huzo::test {

namespace {

// A failed build is reported through EXPECT_TRUE and does not stop the test, so the returned
// package may be incomplete; the plain banks are copied out only when a target is given.
pkg::Bytes BuildSlot(const pkg::SampleOptions& sample, std::vector<pkg::Bytes>* plain) {
    const auto banks = pkg::MakeSampleBanks(sample);
    std::vector<pkg::Bytes> list(banks.begin(), banks.end());
    pkg::Bytes package;
    std::string error;
    EXPECT_TRUE(pkg::BuildPackage(list, true, package, error)) << error;
    if (plain != nullptr) *plain = list;
    return package;
}

sim::SimPlatformOptions PlatformOptions(bool nt) {
    sim::SimPlatformOptions options;
    options.ntFamily = nt;
    return options;
}

}  // namespace

UpdateBench::UpdateBench(bool nt, const pkg::SampleOptions& sample, const std::string& dataFolder)
    : platform(PlatformOptions(nt)), sample_(sample) {
    platform.SetDataFolder(dataFolder);
    slot1 = BuildSlot(sample, &plain_);
    slot2 = pkg::MakePlaceholderSlot();
}

void UpdateBench::SetSecondPackage(const pkg::SampleOptions& sample) { slot2 = BuildSlot(sample, nullptr); }

// plain_ is replaced as well, so drives added afterwards seed their area from these banks.
void UpdateBench::SetPackageBanks(const std::vector<pkg::Bytes>& banks) {
    std::string error;
    slot1.clear();
    EXPECT_TRUE(pkg::BuildPackage(banks, true, slot1, error)) << error;
    plain_ = banks;
}

sim::DriveConfig UpdateBench::FittingDrive(sim::DriveClass driveClass) const {
    sim::DriveConfig config;
    config.vendor = "HUZO";
    config.product = sample_.product;
    config.revision = sample_.revision;
    config.code[0] = sample_.code[0];
    config.code[1] = sample_.code[1];
    config.driveClass = driveClass;
    config.reportNoMedium = true;  // no disc in the drive, as the updater's notice asks
    config.firmware = sample_.designMarker ? sim::FirmwareMarker::Design : sim::FirmwareMarker::None;
    return config;
}

sim::SimulatedDrive& UpdateBench::AddDrive(const sim::DriveConfig& config, Area area) {
    drives.push_back(std::make_unique<sim::SimulatedDrive>(config));
    sim::SimulatedDrive& drive = *drives.back();
    // The image is BankBytes zeros with plain bank areaBank copied over its start. XOR with 0x5A
    // always changes the chosen byte; with areaStart 16 and areaLength 32, DiffersLast flips
    // image[47]. A zero-length area stays unchanged under DiffersLast.
    if (config.areaBank < 8) {
        std::vector<std::uint8_t> image(BankBytes, 0);
        const pkg::Bytes& bank = plain_[config.areaBank];
        std::memcpy(image.data(), bank.data(), bank.size());
        if (area == Area::DiffersFirst) image[config.areaStart] ^= 0x5A;
        if (area == Area::DiffersLast && config.areaLength > 0)
            image[config.areaStart + config.areaLength - 1u] ^= 0x5A;
        drive.SetAreaContent(image.data());
    }
    platform.AddDrive(drive);
    return drive;
}

// Flash is snapshotted before any command runs, and the warning answer goes to the front of the
// queue so that FormCreate's warning box takes it first.
void UpdateBench::StartUp(ui::BoxAnswer warning) {
    for (auto& drive : drives) {
        std::vector<std::uint8_t> all;
        for (const auto& bank : drive->Flash()) all.insert(all.end(), bank.begin(), bank.end());
        initialFlash.push_back(all);
    }
    DeviceCall call = platform.DeviceCallHook();
    atapi = std::make_unique<TAtapi>(platform, dialogs, call);
    form = std::make_unique<TForm1>(*atapi, platform, window, dialogs,
                                    PackageSlots{slot1.data(), slot2.data()});
    dialogs.answers.push_front(warning);
    // Traces are cleared here so that startUpCommands counts only FormCreate's commands.
    for (auto& drive : drives) drive->ClearTrace();
    form->FormCreate();
    startUpCommands.clear();
    for (auto& drive : drives) startUpCommands.push_back(drive->Trace().size());
    form->FormPaint();
    noticeEnd = window.log.size();
    for (auto& drive : drives) drive->ClearTrace();
}

void UpdateBench::PressStart() {
    // Cancel is queued only when no answer is waiting, so answers a test queued itself are used
    // first.
    if (dialogs.answers.empty()) dialogs.answers.push_back(ui::BoxAnswer::Cancel);
    form->BitBtn2Click();
}

std::vector<std::string> UpdateBench::UpdateLog() const {
    // noticeEnd is set by StartUp, so this is meaningful only after it.
    return std::vector<std::string>(window.log.begin() + static_cast<long>(noticeEnd), window.log.end());
}

std::vector<std::string> UpdateBench::Operations(int drive) const {
    std::vector<std::string> names;
    for (const auto& entry : drives[static_cast<std::size_t>(drive)]->Trace())
        names.emplace_back(sim::OperationName(sim::ClassifyCommand(entry.cdb)));
    return names;
}

// The sum wraps modulo 65536 and covers only each bank's BankSize bytes from the active header,
// which needs the form from StartUp; 0x102 bytes of 0xFF give 0x01FE.
std::uint16_t UpdateBench::FlashSum(int drive) const {
    std::uint16_t sum = 0;
    const auto& flash = drives[static_cast<std::size_t>(drive)]->Flash();
    const ActiveHeader& header = Header();
    for (int i = 0; i < header.BankCount; ++i)
        for (int k = 0; k < header.BankSize[i]; ++k) sum = static_cast<std::uint16_t>(sum + flash[i][k]);
    return sum;
}

bool UpdateBench::FlashUntouched(int drive) const {
    const auto& flash = drives[static_cast<std::size_t>(drive)]->Flash();
    // Only bytes 16 to 63 of each bank are compared, and banks shorter than 64 bytes are skipped;
    // with no plain banks the result is true.
    for (std::size_t i = 0; i < plain_.size(); ++i) {
        if (plain_[i].size() >= 64 && std::memcmp(flash[i].data() + 16, plain_[i].data() + 16, 48) == 0)
            return false;
    }
    return true;
}

sim::Fault FaultOn(sim::Operation op, int occurrence, std::uint8_t status, bool andAfter) {
    sim::Fault fault;
    fault.op = op;
    fault.occurrence = occurrence;
    fault.andAfter = andAfter;
    fault.status = status;
    return fault;
}

sim::Fault Hang(sim::Operation op, int occurrence, bool andAfter) {
    sim::Fault fault;
    fault.op = op;
    fault.occurrence = occurrence;
    fault.andAfter = andAfter;
    fault.hang = true;
    return fault;
}

sim::Fault FaultWithSense(sim::Operation op, int occurrence, std::uint8_t status, std::uint8_t key,
                          std::uint8_t asc, std::uint8_t ascq, bool andAfter) {
    // Starts from FaultOn's status fault and adds the sense key and codes.
    sim::Fault fault = FaultOn(op, occurrence, status, andAfter);
    fault.hasSense = true;
    fault.senseKey = key;
    fault.asc = asc;
    fault.ascq = ascq;
    return fault;
}

}  // namespace huzo::test
