// Writes the seed corpora under <directory>/<target>/: package headers and banks built the
// way the tests build them, and drive replies recorded from the simulated drive the tests
// use, in the reply-script form of fuzz_support.h. Run by hand when the inputs' layout
// changes: huzo_fuzz_seeds fuzz/corpus
#include "app/window/form1.h"
#include "fuzz_support.h"
#include "drive/transport_layouts.h"
#include "package/bank_scrambler.h"
#include "package_builder.h"
#include "sample_firmware.h"
#include "sim/sg_io_adapter.h"
#include "sim/sim_aspi_layer.h"
#include "sim/sim_platform.h"
#include "ui/headless/headless_window.h"

#include <scsi/sg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace huzo;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::filesystem::path outDir;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const auto dir = outDir / target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::printf("%s/%s: %zu bytes\n", target.c_str(), name.c_str(), bytes.size());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(std::min(bytes.size(), from + count)));
}

// ---- recording the simulated drive's answers as a reply script ----

struct Recorder {
    Bytes script;
    bool on = false;
    int commands = 0;
    int limit = 0;

    void Good(const std::uint8_t* data, std::uint32_t moved, bool dataIn) {
        script.push_back(0);
        if (!dataIn) return;
        const std::uint32_t count = std::min<std::uint32_t>(moved, 254);
        script.push_back(static_cast<std::uint8_t>(count));
        script.insert(script.end(), data, data + count);
    }
    void Check(const std::uint8_t* sense) {
        script.push_back(4);
        script.insert(script.end(), sense, sense + 18);
    }
    bool Recording() { return on && commands++ < limit; }
} recorder;

int RecordingSgIo(void* context, int fd, void* header, int* error) {
    auto* hdr = static_cast<sg_io_hdr_t*>(header);
    const int result = sim::SimSgIo(context, fd, header, error);
    if (!recorder.Recording()) return result;
    const bool dataIn = hdr->dxfer_direction == SG_DXFER_FROM_DEV;
    if (result == -1) {
        recorder.script.insert(recorder.script.end(), {6, 0});
    } else if (hdr->status == 2) {
        std::uint8_t sense[18] = {};
        std::memcpy(sense, hdr->sbp, std::min<std::size_t>(hdr->sb_len_wr, sizeof sense));
        recorder.Check(sense);
    } else if (hdr->status != 0) {
        recorder.script.push_back(5);
    } else {
        recorder.Good(static_cast<std::uint8_t*>(hdr->dxferp), hdr->dxfer_len - static_cast<std::uint32_t>(hdr->resid), dataIn);
    }
    return result;
}

std::uint32_t RecordingSendAspi(void* srb) {
    const std::uint32_t result = sim::SimSendASPI32Command(srb);
    auto& request = *static_cast<SrbExecScsiCmd*>(srb);
    if (request.SRB_Cmd != SC_EXEC_SCSI_CMD || !recorder.Recording()) return result;
    const bool dataIn = (request.SRB_Flags & 0x18) == 0x08;
    if (request.SRB_Status == SS_COMP) {
        recorder.Good(request.SRB_BufPointer, request.SRB_BufLen, dataIn);
    } else if (request.SRB_TargStat == 2) {
        std::uint8_t sense[18] = {};
        std::memcpy(sense, request.SenseArea, 14);
        recorder.Check(sense);
    } else {
        recorder.script.push_back(5);
    }
    return result;
}

class RecordingPlatform : public sim::SimPlatform {
public:
    explicit RecordingPlatform(bool nt) : SimPlatform(Options(nt)) {}
    static sim::SimPlatformOptions Options(bool nt) {
        sim::SimPlatformOptions options;
        options.ntFamily = nt;
        return options;
    }
    void* GetProcAddress(LibraryHandle library, const char* name) override {
        void* entry = SimPlatform::GetProcAddress(library, name);
        if (entry != nullptr && std::strcmp(name, "SendASPI32Command") == 0) {
            SendAspi32CommandFn send = &RecordingSendAspi;
            return reinterpret_cast<void*>(send);
        }
        return entry;
    }
};

sim::DriveConfig Fitting(sim::DriveClass driveClass, bool designMarker, const char* product) {
    sim::DriveConfig config;
    config.product = product;
    config.driveClass = driveClass;
    config.code[0] = 'B';
    config.code[1] = 'A';
    config.firmware = designMarker ? sim::FirmwareMarker::Design : sim::FirmwareMarker::None;
    config.reportNoMedium = true;
    return config;
}

Bytes SamplePackage(bool designMarker, const char* product = "MQT-0140A") {
    pkg::SampleOptions options;
    options.designMarker = designMarker;
    options.product = product;
    const auto banks = pkg::MakeSampleBanks(options);
    Bytes package;
    std::string error;
    pkg::BuildPackage(std::vector<pkg::Bytes>(banks.begin(), banks.end()), true, package, error);
    return package;
}

// Records the answers of drives of the given class: from the start of the device scan
// (startUp) or from Start on, at most limit commands.
Bytes Record(bool nt, std::vector<sim::DriveClass> classes, bool startUp, int limit, bool designMarker = false,
             const char* product = "MQT-0140A") {
    recorder = Recorder{};
    recorder.limit = limit;
    recorder.on = startUp;
    RecordingPlatform platform(nt);
    std::vector<std::unique_ptr<sim::SimulatedDrive>> drives;
    for (sim::DriveClass driveClass : classes) {
        drives.push_back(std::make_unique<sim::SimulatedDrive>(Fitting(driveClass, designMarker, product)));
        platform.AddDrive(*drives.back());
    }
    // The package the fuzz targets carry, so that the recorded replies are the ones a
    // drive gives to that program.
    const fuzz::SamplePackage& package = fuzz::Sample(designMarker, std::strcmp(product, fuzz::OtherModelProduct) != 0);
    ui::HeadlessWindow window;
    ui::ScriptedDialogs dialogs;
    DeviceCall call;
    call.sgIo = &RecordingSgIo;
    call.context = static_cast<sim::SimPlatform*>(&platform);
    {
        TAtapi atapi(platform, dialogs, call);
        TForm1 form(atapi, platform, window, dialogs, package.Slots());
        dialogs.answers.push_back(ui::BoxAnswer::Ok);
        form.FormCreate();
        if (!startUp) {
            recorder.on = true;
            dialogs.answers.assign(4, ui::BoxAnswer::Cancel);
            form.BitBtn2Click();
        }
    }
    return recorder.script;
}

// ---- seeds ----

void PackageSeeds() {
    const Bytes sample = SamplePackage(false);
    const Bytes placeholder = pkg::MakePlaceholderSlot();
    // The sample package as start-up reads it: its header, slot 2's placeholder header, and
    // bank 0 as stored (scrambled) up to just past the INQUIRY template.
    const std::size_t bank0 = pkg::SampleTemplateOffset + 64;
    Write("package_slots", "sample-scrambled",
          Concat({Slice(sample, 0, 64), Slice(placeholder, 0, 64), Slice(sample, 64, bank0)}));
    // The same bank 0 stored plain.
    pkg::SampleOptions options;
    const auto plainBanks = pkg::MakeSampleBanks(options);
    Bytes plainHeader = Slice(sample, 0, 64);
    plainHeader[HeaderScrambledOffset] = 0x20;
    Write("package_slots", "sample-plain", Concat({plainHeader, Slice(placeholder, 0, 64), Slice(plainBanks[0], 0, bank0)}));
    // Two packages.
    Write("package_slots", "two-packages", Concat({Slice(sample, 0, 64), Slice(sample, 0, 64), Slice(sample, 64, bank0)}));
    // A small plain bank 0 with the template and the design marker close together.
    Bytes bank(200, 0);
    bank[0] = SeedOffset;
    const std::uint8_t templ[8] = {0x05, 0x80, 0x00, 0x02, 0x1F, 0, 0, 0};
    std::memcpy(bank.data() + 3, templ, sizeof templ);
    std::memcpy(bank.data() + 11, "HUZO    MQT-0140A       1.00", 28);
    bank[3 + 38] = 'B';
    bank[3 + 39] = 'A';
    const char* marker = "HUZOinc Design";
    for (int i = 0; marker[i] != '\0'; ++i) bank[101 + 2 * i] = static_cast<std::uint8_t>(marker[i]);
    Bytes designPackage;
    std::string error;
    pkg::BuildPackage({bank}, false, designPackage, error);
    Write("package_slots", "design-marker", Concat({Slice(designPackage, 0, 64), Slice(placeholder, 0, 64), bank}));

    // The builder's check: small packages that pass, stored plain and scrambled (banks
    // past bank 0 are not in use and may stay zero), and a file of the wrong size.
    Bytes scrambledPackage;
    pkg::BuildPackage({bank}, true, scrambledPackage, error);
    Write("package_check", "plain-one-bank", Concat({{0}, Slice(designPackage, 0, 64 + bank.size())}));
    Write("package_check", "scrambled-one-bank", Concat({{0}, Slice(scrambledPackage, 0, 64 + bank.size())}));
    Write("package_check", "sample-start", Concat({{0}, Slice(sample, 0, bank0 + 64)}));
    Write("package_check", "wrong-size", Concat({{1}, Slice(sample, 0, 200)}));
}

void RegistrySeeds() {
    auto seed = [](std::uint8_t size, const std::string& identification, const std::string& revision) {
        Bytes bytes = {size, static_cast<std::uint8_t>(identification.size())};
        bytes.insert(bytes.end(), identification.begin(), identification.end());
        bytes.insert(bytes.end(), revision.begin(), revision.end());
        return bytes;
    };
    Write("registry_key_path", "fitting", seed(36, "HUZO    MQT-0140A       ", "1.00"));
    Write("registry_key_path", "separators", seed(36, "HU\\O    ..\\..\\SOFTWARE\\Run", "1\\00"));
    Write("registry_key_path", "control", seed(36, std::string("HUZO\t\r\n MQT\x7f", 12), "\x01\x02"));
    Write("registry_key_path", "short-buffer", seed(12, "HUZO    MQT-0140A       ", "1.00"));
    Write("registry_key_path", "empty", seed(36, "", ""));
}

void DriveSeeds() {
    using DC = sim::DriveClass;
    // Device scan and start-up matching: one drive, two, and more than the device back end
    // lists.
    Write("drive_scan", "nt-one", Concat({{0x01}, Record(true, {DC::Writer}, true, 100)}));
    Write("drive_scan", "aspi-two", Concat({{0x02}, Record(false, {DC::Writer, DC::Combo}, true, 100)}));
    Write("drive_scan", "nt-five", Concat({{0x09}, Record(true, {DC::Writer, DC::DvdRom, DC::CdRw, DC::Combo, DC::Writer}, true, 100)}));

    // A whole update's replies from Start on, per class and back end (the first commands
    // in full; the rest of the update then gets GOOD without data).
    const struct {
        const char* name;
        DC driveClass;
    } classes[] = {{"dvdrom", DC::DvdRom}, {"combo", DC::Combo}, {"writer", DC::Writer}, {"cdrw", DC::CdRw}};
    // Most seeds are of the model without the marker gate: that gate's image scan costs
    // several times a whole update of the other model. The gate has its seeds of its own
    // below. Byte 0 picks the model together with the replies (TakesMarkerModel).
    auto replies = [](std::uint8_t lowBits, bool markerModel, const Bytes& record) {
        return Concat({{fuzz::ModelByte(lowBits, markerModel, record.data(), record.size())}, record});
    };
    const std::string other = fuzz::OtherModelProduct;
    for (const auto& c : classes) {
        Write("update_replies", std::string("nt-") + c.name + "-other-model",
              replies(0x01, false, Record(true, {c.driveClass}, false, 40, false, other.c_str())));
        Write("update_replies", std::string("aspi-") + c.name + "-other-model",
              replies(0x04, false, Record(false, {c.driveClass}, false, 40, false, other.c_str())));
    }
    // The model with the marker gate: a package without the design marker on both back
    // ends, and one with it.
    Write("update_replies", "nt-writer", replies(0x01, true, Record(true, {DC::Writer}, false, 40)));
    Write("update_replies", "aspi-combo", replies(0x04, true, Record(false, {DC::Combo}, false, 40)));
    Write("update_replies", "aspi-writer-design", replies(0x06, true, Record(false, {DC::Writer}, false, 40, true)));

    // The parameter area: the descriptor, then 256-byte reads.
    const auto plain = pkg::MakeSampleBanks(pkg::SampleOptions{});
    auto descriptor = [](std::uint8_t bank, std::uint16_t start, std::uint16_t length) {
        return Bytes{0, 16, 0x55, 0xDD, 0x00, 0x10, bank, static_cast<std::uint8_t>(start >> 8),
                     static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(length >> 8),
                     static_cast<std::uint8_t>(length), 0, 0, 0, 0, 0, 0, 0};
    };
    auto read = [](const Bytes& bytes) { return Concat({{0, 0xFF}, bytes}); };
    Bytes equal = Slice(plain[3], 0x100, 256);
    Bytes differs = equal;
    differs[0] ^= 0x5A;
    Write("parameter_area", "differs", Concat({{0}, descriptor(3, 0x100, 0x40), read(differs)}));
    Write("parameter_area", "equal", Concat({{0}, descriptor(3, 0x100, 0x40), read(equal)}));
    Write("parameter_area", "two-reads-dvdrom", Concat({{1}, descriptor(3, 0x100, 300), read(equal), read(differs)}));
    Write("parameter_area", "past-bank-end", Concat({{0}, descriptor(7, 0xFFC0, 0x41)}));
    Write("parameter_area", "bank-8", Concat({{0}, descriptor(8, 0x100, 0x40)}));
    // The area write gets no answer: the refresh fails, and nothing follows that write.
    Write("parameter_area", "write-unanswered", Concat({{0}, descriptor(3, 0x100, 0x40), read(differs), {7}}));
    Write("parameter_area", "read-fails", Concat({{0}, descriptor(2, 0x200, 0x200), {4, 0x70, 0, 5, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0}}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: huzo_fuzz_seeds <corpus directory>\n");
        return 2;
    }
    outDir = argv[1];
    PackageSeeds();
    RegistrySeeds();
    DriveSeeds();
    return 0;
}
