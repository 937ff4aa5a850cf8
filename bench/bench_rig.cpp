/*
 * Builds what the benchmarks share: a package of full banks made once from the sample banks, a
 * drive that fits it, and a platform that notes its sleeps and kept-alive waits and can pace ASPI
 * requests. It also provides a meter hooked into the message pump, and an SG_IO replacement whose
 * mode chooses between the simulated drive, a trivial success, or the simulated drive at
 * DrivePaceUs's pace. UpdateRig joins these in order: drive content, platform, device, then TAtapi
 * and TForm1, started with an OK answer. The trace is then cleared so that counts begin after
 * start-up.
 */
#include "bench_rig.h"

#include "sample_firmware.h"
#include "sim/sg_io_adapter.h"

#include <scsi/sg.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace huzo::bench {

namespace {

constexpr std::size_t FullBankSize = 0xFFFF;

BenchPackage BuildFullBankPackage() {
    BenchPackage result;
    const auto banks = pkg::MakeSampleBanks(pkg::SampleOptions{});
    // Fixed seed, so every run builds the same bytes. Each step is a xorshift32 (shifts 13, 17,
    // 5), and the top byte of the state is stored.
    std::uint32_t state = 0x2545F491u;  // xorshift32 for the bytes the sample does not have
    for (const pkg::Bytes& sample : banks) {
        pkg::Bytes bank = sample;
        const std::size_t from = bank.size();
        bank.resize(FullBankSize);
        for (std::size_t i = from; i < bank.size(); ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            bank[i] = static_cast<std::uint8_t>(state >> 24);
        }
        result.plain.push_back(std::move(bank));
    }
    std::string error;
    if (!pkg::BuildPackage(result.plain, true, result.slot1, error))
        throw std::runtime_error("benchmark package: " + error);
    result.slot2 = pkg::MakePlaceholderSlot();
    return result;
}

// Takes product, revision and code from the same default SampleOptions the package is built from,
// so the drive matches the package's template.
sim::DriveConfig FittingDrive(sim::DriveClass driveClass) {
    const pkg::SampleOptions sample;
    sim::DriveConfig config;
    config.vendor = "HUZO";
    config.product = sample.product;
    config.revision = sample.revision;
    config.code[0] = sample.code[0];
    config.code[1] = sample.code[1];
    config.driveClass = driveClass;
    config.firmware = sim::FirmwareMarker::None;
    return config;
}

sim::SimPlatformOptions PlatformOptions(const RigOptions& options) {
    sim::SimPlatformOptions result;
    result.ntFamily = options.nt;
    result.realTime = options.realTime;
    return result;
}

}  // namespace

// Built on first call and shared afterwards. C++ makes this initialization thread-safe, and if
// BuildFullBankPackage throws, the next call tries again.
const BenchPackage& FullBankPackage() {
    static const BenchPackage package = BuildFullBankPackage();
    return package;
}

std::uint64_t DrivePaceUs(std::uint32_t dataLength) {
    // The multiplication is done in 64 bits. For example, 256 bytes gives 256*1000/256 = 1,000 µs,
    // 65,535 bytes gives 255,996 µs, and 0 bytes gives 0, which the minimum raises to 1,000 µs.
    const std::uint64_t byLength = dataLength * PaceUsPer256Bytes / 256;
    return byLength > PaceMinimumUs ? byLength : PaceMinimumUs;
}

void BenchPlatform::SleepMs(std::uint32_t ms) {
    const auto start = std::chrono::steady_clock::now();
    sim::SimPlatform::SleepMs(ms);
    // Adds the real time taken, including any wake-up lateness beyond the requested ms.
    slept_ += std::chrono::steady_clock::now() - start;
}

void BenchPlatform::WaitKeepingWindowAlive(std::uint32_t ms) {
    inFixedWait_ = true;
    // Incremented before the wait, so each wait has its own nonzero serial. UiGapMeter uses it to
    // tell passes of one wait from the next.
    ++fixedWaitSerial_;
    sim::SimPlatform::WaitKeepingWindowAlive(ms);
    inFixedWait_ = false;
}

// Until StartCommandThread succeeds, the call runs on this thread through the base class. After
// that, it runs on the command thread while this thread processes messages except input.
void BenchPlatform::RunKeepingWindowAlive(BlockingCall call, void* context) {
    if (!commandThread_.Running()) {
        sim::SimPlatform::RunKeepingWindowAlive(call, context);
        return;
    }
    commandThread_.Run(
        call, context, [](void* platform) { static_cast<BenchPlatform*>(platform)->ProcessMessagesExceptInput(); },
        this);
}

void BenchPlatform::PaceAspi() {
    paceAspi_ = true;
    // Deferred completion leaves each request pending, so WaitForEvent decides when it may
    // complete.
    SetAspiCompletion(sim::SimAspiLayer::Completion::Deferred);
}

WaitResult BenchPlatform::WaitForEvent(EventHandle event, std::uint32_t ms) {
    const void* request = paceAspi_ ? Aspi().PendingRequest() : nullptr;
    if (request != nullptr) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        // A request is known by its pointer. Its pace and count are added once, on the first wait,
        // however many slices follow.
        if (request != pacedRequest_) {
            // A new command: its pace starts now, once.
            const auto& srb = *static_cast<const SrbExecScsiCmd*>(request);
            const std::uint64_t pace = DrivePaceUs(srb.SRB_BufLen);
            pacedRequest_ = request;
            pacedUntil_ = now + std::chrono::microseconds(pace);
            aspiPacedUs_ += pace;
            ++aspiPacedCommands_;
        }
        if (now < pacedUntil_) {
            // Sleeps to the end of the pace or of this slice, whichever comes first. For example,
            // with a 256 ms pace and ms = 100, the first wait sleeps 100 ms and reports TimedOut,
            // and a later wait on the same request sleeps the remainder.
            const Clock::time_point until = std::min(pacedUntil_, now + std::chrono::milliseconds(ms));
            std::this_thread::sleep_until(until);
            if (until < pacedUntil_) return WaitResult::TimedOut;  // not done yet: the slice ran out
        }
        // Cleared once the pace has passed, so a later request at the same address is paced anew;
        // the base wait then runs.
        pacedRequest_ = nullptr;
    }
    return sim::SimPlatform::WaitForEvent(event, ms);
}

UiGapMeter::UiGapMeter(BenchPlatform& platform) : platform_(platform) {
    // The pump calls Pass on every message pass. The destructor installs an empty hook so that no
    // call reaches a destroyed meter.
    platform_.Pump().SetHook([this] { Pass(); });
}

UiGapMeter::~UiGapMeter() { platform_.Pump().SetHook({}); }

void UiGapMeter::Begin() {
    // Starting from now makes the first pass's gap run from the start of the measure.
    last_ = Clock::now();
    lastFixedWait_ = 0;
    longest_ = longestInFixedWaits_ = Clock::duration::zero();
    passes_ = 0;
}

void UiGapMeter::Pass() {
    const Clock::time_point now = Clock::now();
    const Clock::duration gap = now - last_;
    if (gap > longest_) longest_ = gap;
    // Serial 0 means no fixed wait. A gap counts toward the fixed waits only when this pass and
    // the previous one fall in the same wait, so gaps that enter a wait or span two waits are left
    // out.
    const int wait = platform_.InFixedWait() ? platform_.FixedWaitSerial() : 0;
    if (wait != 0 && wait == lastFixedWait_ && gap > longestInFixedWaits_) longestInFixedWaits_ = gap;
    last_ = now;
    lastFixedWait_ = wait;
    ++passes_;
}

void UiGapMeter::End() {
    // The time from the last pass to the end counts toward the overall gap only.
    const Clock::duration gap = Clock::now() - last_;
    if (gap > longest_) longest_ = gap;
}

int BenchDevice::SgIo(void* context, int fd, void* sgIoHdr, int* error) {
    auto& device = *static_cast<BenchDevice*>(context);
    auto* hdr = static_cast<sg_io_hdr_t*>(sgIoHdr);
    switch (device.mode) {
    case DeviceMode::Simulated:
        return sim::SimSgIo(&device.platform_, fd, sgIoHdr, error);
    case DeviceMode::Trivial:
        // The drive is not consulted: every status is zeroed, resid is 0 (all data moved), and
        // info is OK.
        hdr->status = 0;
        hdr->masked_status = 0;
        hdr->msg_status = 0;
        hdr->sb_len_wr = 0;
        hdr->host_status = 0;
        hdr->driver_status = 0;
        hdr->resid = 0;
        hdr->duration = 0;
        hdr->info = SG_INFO_OK;
        return 0;
    case DeviceMode::Paced: {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        const int result = sim::SimSgIo(&device.platform_, fd, sgIoHdr, error);
        // A command with no data phase counts as length 0, which gives the 1 ms minimum.
        const std::uint32_t length = hdr->dxfer_direction == SG_DXFER_NONE ? 0 : hdr->dxfer_len;
        const auto pace = std::chrono::microseconds(DrivePaceUs(length));
        // The drive keeps its pace over the whole run: a call that ended late because the
        // thread woke up late is made up on the next call, never on the program's time.
        const auto owed = pace > device.lateness_ ? pace - device.lateness_ : Clock::duration::zero();
        std::this_thread::sleep_until(start + owed);
        const Clock::duration took = Clock::now() - start;
        device.lateness_ += took;  // never below zero: took is at least owed
        // For example, with a pace of 1 ms and lateness of 0.3 ms, owed is 0.7 ms; if the call
        // took 0.75 ms, lateness becomes 0.3 + 0.75 - 1 = 0.05 ms.
        device.lateness_ -= pace;
        // Sums each sleep's overshoot past the point it was asked to end.
        device.wakeUpDelay_ += took - owed;
        device.pacedUs_ += static_cast<std::uint64_t>(pace.count());
        device.pacedActual_ += took;
        ++device.pacedCommands_;
        return result;
    }
    }
    // Reached only for a mode value outside the enumerators.
    return -1;
}

UpdateRig::UpdateRig(ui::MainWindow& window, const RigOptions& options)
    : drive(FittingDrive(options.driveClass)), platform(PlatformOptions(options)), device(platform) {
    const BenchPackage& package = FullBankPackage();
    const sim::DriveConfig& config = drive.Config();
    // Needs BankBytes to be at least the bank's size, since the whole bank is copied into the
    // zero-filled image.
    std::vector<std::uint8_t> image(BankBytes, 0);
    const pkg::Bytes& bank = package.plain[config.areaBank];
    std::memcpy(image.data(), bank.data(), bank.size());
    // XOR with a nonzero value always changes the byte, so the area differs from the package.
    image[config.areaStart] ^= 0x5A;
    drive.SetAreaContent(image.data());
    platform.AddDrive(drive);

    atapi = std::make_unique<TAtapi>(platform, dialogs, device.Call());
    form = std::make_unique<TForm1>(*atapi, platform, window, dialogs, package.Slots());
    // Queued for the start-up warning that FormCreate shows.
    dialogs.answers.push_back(ui::BoxAnswer::Ok);
    form->FormCreate();
    form->FormPaint();
    // Clearing the trace means Commands and ReadBackCommands count only what follows start-up.
    drive.ClearTrace();
}

UpdateRig::~UpdateRig() {
    // Form goes first, then atapi, both while the drive, platform, device and dialogs still exist.
    form.reset();
    atapi.reset();
}

void UpdateRig::PressStart() {
    dialogs.answers.clear();
    dialogs.answers.push_back(ui::BoxAnswer::Cancel);
    form->BitBtn2Click();
}

bool UpdateRig::Verified() const {
    for (const auto& box : dialogs.boxes)
        if (box.text == "Reboot this computer right now ?") return true;
    return false;
}

int UpdateRig::ReadBackCommands() const {
    const auto& trace = drive.Trace();
    std::size_t commit = trace.size();
    // Keeps the last WriteFlash with cdb[7] at or above 0xE0. If there is none, commit stays at
    // trace.size(), and the next loop counts nothing.
    for (std::size_t k = 0; k < trace.size(); ++k) {
        if (sim::ClassifyCommand(trace[k].cdb) == sim::Operation::WriteFlash && trace[k].cdb[7] >= 0xE0)
            commit = k;
    }
    int reads = 0;
    for (std::size_t k = commit + 1; k < trace.size(); ++k) {
        const sim::Operation op = sim::ClassifyCommand(trace[k].cdb);
        if (op == sim::Operation::ReadFlash38 || op == sim::Operation::ReadFlash32) ++reads;
    }
    return reads;
}

}  // namespace huzo::bench
