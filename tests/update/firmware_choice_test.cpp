// A firmware file chosen in the window: start-up's matching runs again with its packages; a
// file without a usable package changes nothing; nothing is taken during an update.
#include "update_bench.h"

#include "app/exit_status.h"
#include "app/window/window_program_events.h"
#include "sim/counting_pump.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

namespace huzo::test {
namespace {

std::string WriteFile(const std::string& name, const pkg::Bytes& bytes) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("huzoflash-choice-" + std::to_string(::getpid()) + "-" + name))
                                 .string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A package for product.
pkg::Bytes ModelPackage(const std::string& product) {
    pkg::SampleOptions sample;
    sample.product = product;
    const auto banks = pkg::MakeSampleBanks(sample);
    pkg::Bytes package;
    std::string error;
    EXPECT_TRUE(pkg::BuildPackage(std::vector<pkg::Bytes>(banks.begin(), banks.end()), true, package, error));
    return package;
}

// A package for the MQT-0150A, written as a file.
std::string OtherModelFile() { return WriteFile("other.pkg", ModelPackage("MQT-0150A")); }

// Two drives: the carried package's model and the MQT-0150A.
void TwoModels(UpdateBench& bench) {
    bench.AddDrive(bench.FittingDrive());
    sim::DriveConfig other = bench.FittingDrive();
    other.product = "MQT-0150A";
    bench.AddDrive(other);
    bench.StartUp();
    ASSERT_EQ(bench.window.items, std::vector<std::string>{"HUZO    MQT-0140A        1.00"});
}

TEST(FirmwareChoice, AChosenFileListsTheDrivesItsPackageFits) {
    UpdateBench bench(true);
    TwoModels(bench);
    const std::string path = OtherModelFile();
    bench.dialogs.answers.push_back(ui::BoxAnswer::Ok);
    bench.form->ChooseFirmwareFile(path);
    std::filesystem::remove(path);

    EXPECT_EQ(bench.window.items, std::vector<std::string>{"HUZO    MQT-0150A        1.00"});
    EXPECT_EQ(bench.atapi->CurrentHandle, bench.atapi->DriveTable[1].Handle);
    EXPECT_EQ(bench.window.statusText, "HUZO    MQT-0150A        1.00");
    EXPECT_EQ(bench.window.editText.rfind("HUZO    MQT-0150A", 0), 0u) << bench.window.editText;
    EXPECT_EQ(bench.window.titles.back(), "MQT-0150A Firmware Updater");
    ASSERT_EQ(bench.dialogs.boxes.size(), 2u);
    EXPECT_EQ(bench.dialogs.boxes[1].text,
              "This flash tool only supports\n\n HUZO    MQT-0150A        \n\nDo you want to continue ?");
    EXPECT_FALSE(bench.form->flags.CloseOnPaint);
    // The log shows the notice once, as at start-up.
    const std::vector<std::string> notice = bench.window.log;
    ASSERT_EQ(notice.size(), 6u);
    EXPECT_EQ(notice.front(), "Important Notice: ");

    // Start flashes the chosen package into the drive it fits.
    bench.PressStart();
    EXPECT_EQ(bench.window.log.back(), "Firmware Verify ok!!");
    EXPECT_TRUE(bench.FlashUntouched(0));

    // A file chosen after an update starts from the notice again, not below the update's lines.
    const std::string again = OtherModelFile();
    bench.dialogs.answers.push_back(ui::BoxAnswer::Ok);
    bench.form->ChooseFirmwareFile(again);
    std::filesystem::remove(again);
    EXPECT_EQ(bench.window.log, notice);
}

TEST(FirmwareChoice, AFileWithoutAUsablePackageChangesNothing) {
    pkg::Bytes damaged;
    {
        UpdateBench source(true);
        damaged = source.slot1;
    }
    damaged[PackageHeaderSize + 2 * BankBytes + 7] ^= 0x10;
    struct Case {
        std::string what;
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {"empty", WriteFile("empty", {}), "holds no firmware package"},
        {"damaged", WriteFile("damaged.pkg", damaged), "is damaged"},
        {"directory", std::filesystem::temp_directory_path().string(), "directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateBench bench(true);
        TwoModels(bench);
        const PackageSlots before = bench.form->package.slots;
        const auto titles = bench.window.titles;
        const std::size_t commands = bench.Operations(0).size() + bench.Operations(1).size();
        bench.form->ChooseFirmwareFile(c.path);

        ASSERT_EQ(bench.dialogs.boxes.size(), 2u);
        EXPECT_EQ(bench.dialogs.boxes[1].caption, "ERROR");
        EXPECT_EQ(bench.dialogs.boxes[1].text.rfind(std::string(FirmwareFileProblemText) + c.path + ": ", 0), 0u)
            << bench.dialogs.boxes[1].text;
        EXPECT_NE(bench.dialogs.boxes[1].text.find(c.reason), std::string::npos) << bench.dialogs.boxes[1].text;
        EXPECT_EQ(bench.form->package.slots.slot1, before.slot1);
        EXPECT_EQ(bench.window.items, std::vector<std::string>{"HUZO    MQT-0140A        1.00"});
        EXPECT_EQ(bench.window.titles, titles);
        EXPECT_FALSE(bench.form->flags.CloseOnPaint);
        EXPECT_EQ(bench.Operations(0).size() + bench.Operations(1).size(), commands);
    }
    for (const Case& c : cases)
        if (c.what != "directory") std::filesystem::remove(c.path);
}

// A window pass in the middle of the update that delivers a chosen file.
class ChoosingPump : public MessagePump {
public:
    ChoosingPump(TForm1& form, std::string path) : form_(form), path_(std::move(path)) {}
    void ProcessMessages() override {
        if (offered_) return;
        offered_ = true;
        form_.ChooseFirmwareFile(path_);
    }
    bool PumpOneMessage() override { return false; }
    bool offered_ = false;

private:
    TForm1& form_;
    std::string path_;
};

TEST(FirmwareChoice, NothingIsTakenWhileAnUpdateRuns) {
    UpdateBench bench(true);
    TwoModels(bench);
    const std::string path = OtherModelFile();
    ChoosingPump pump(*bench.form, path);
    bench.platform.SetMessagePump(&pump);
    bench.PressStart();
    bench.platform.SetMessagePump(nullptr);
    std::filesystem::remove(path);

    EXPECT_TRUE(pump.offered_);
    EXPECT_EQ(bench.window.items, std::vector<std::string>{"HUZO    MQT-0140A        1.00"});
    EXPECT_EQ(bench.window.titles.back(), "MQT-0140A Firmware Updater");
    for (const auto& box : bench.dialogs.boxes) EXPECT_EQ(box.text.find("MQT-0150A"), std::string::npos) << box.text;
    EXPECT_EQ(bench.window.log.back(), "Firmware Verify ok!!");
}

// What the programs hand their window takes a file chosen with the button beside Edit1 or
// dropped on the window (a package, or a program image that carries one): Edit1, the list
// and the title then show the firmware of the file and the drives it fits, and Start
// through the same object flashes it.
TEST(WindowProgramEvents, AChosenOrDroppedFileChangesTheWindow) {
    const pkg::Bytes package = ModelPackage("MQT-0150A");
    pkg::Bytes image(4096, 0x90);  // code and data around the carried package
    image.insert(image.begin() + 1000, package.begin(), package.end());
    struct Case {
        std::string what;
        std::string path;
    };
    const Case cases[] = {
        {"a package chosen with the button", WriteFile("chosen.pkg", package)},
        {"a program image dropped on the window", WriteFile("dropped-program", image)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateBench bench(true);
        TwoModels(bench);
        LogFile log;
        WindowProgramEvents events(*bench.form, bench.platform, log);
        ASSERT_EQ(bench.window.editText.rfind("HUZO    MQT-0140A", 0), 0u) << bench.window.editText;
        bench.dialogs.answers.push_back(ui::BoxAnswer::Ok);
        events.OnFileChosen(c.path);

        EXPECT_EQ(bench.window.editText.rfind("HUZO    MQT-0150A", 0), 0u) << bench.window.editText;
        EXPECT_EQ(bench.window.items, std::vector<std::string>{"HUZO    MQT-0150A        1.00"});
        EXPECT_EQ(bench.window.title, "MQT-0150A Firmware Updater");
        bench.dialogs.answers.push_back(ui::BoxAnswer::Cancel);  // the restart offer
        events.OnStart();
        EXPECT_EQ(bench.window.log.back(), "Firmware Verify ok!!");
        EXPECT_EQ(bench.drives[0]->BankWriteCount(), 0);
        EXPECT_EQ(bench.drives[1]->BankWriteCount(), 8);
    }
    for (const Case& c : cases) std::filesystem::remove(c.path);
}

// What the window shows and the drive Start would update.
struct WindowState {
    std::string edit, title, status, identity;
    std::vector<std::string> items, log;
    std::vector<int> map;
    int item = -1;
    int currentDrive = -1;  // the DriveTable index of the current drive
    int activePackage = 0;
    bool designMarker = false;
    bool closing = false;
    bool controlsIdle = false;
};

WindowState StateOf(const UpdateBench& bench) {
    WindowState state;
    state.edit = bench.window.editText;
    state.title = bench.window.title;
    state.status = bench.window.statusText;
    state.identity = bench.form->package.identity.Text;
    state.items = bench.window.items;
    state.log = bench.window.log;
    for (std::size_t i = 0; i < bench.window.items.size(); ++i) state.map.push_back(bench.form->ComboIndexMap[i]);
    state.item = bench.window.itemIndex;
    for (int d = 0; d < bench.atapi->DriveCount; ++d)
        if (bench.atapi->DriveTable[d].Handle == bench.atapi->CurrentHandle) state.currentDrive = d;
    state.activePackage = bench.form->package.ActivePackage;
    state.designMarker = bench.form->flags.DesignMarker;
    state.closing = bench.form->flags.CloseOnPaint || bench.window.closed;
    state.controlsIdle = bench.ControlsIdle();
    return state;
}

void ExpectSameState(const WindowState& state, const WindowState& expected) {
    EXPECT_EQ(state.edit, expected.edit);
    EXPECT_EQ(state.title, expected.title);
    EXPECT_EQ(state.status, expected.status);
    EXPECT_EQ(state.identity, expected.identity);
    EXPECT_EQ(state.items, expected.items);
    EXPECT_EQ(state.log, expected.log);
    EXPECT_EQ(state.map, expected.map);
    EXPECT_EQ(state.item, expected.item);
    EXPECT_EQ(state.currentDrive, expected.currentDrive);
    EXPECT_EQ(state.activePackage, expected.activePackage);
    EXPECT_EQ(state.designMarker, expected.designMarker);
    EXPECT_EQ(state.closing, expected.closing);
    EXPECT_EQ(state.controlsIdle, expected.controlsIdle);
}

// A chosen or dropped file in the running window: taken once its warning is confirmed, or
// the window stays exactly as it was with one box that says why; the program never ends
// for it. A choice (or a Start) that arrives in a message pass of start-up's matching, of
// a choice's or of an update is not taken. Each case runs beside a twin that does the same
// without the file; a file given up leaves the window as the twin's.
TEST(FirmwareChoice, AChosenFileIsTakenOrLeavesTheWindowAsItWas) {
    enum class Inject { Nothing, ChoiceInStartUpWarning, ChoiceInChoiceWarning, StartInChoiceWarning, ChoiceInUpdate };
    struct Box {
        std::string caption;
        std::string start;  // how its text begins
        std::string has = {};  // and what else it says
    };
    struct Case {
        std::string what;
        std::string chosen;  // the model of the file chosen after start-up; "-": none; "": an empty file
        ui::BoxAnswer second;  // the answer to the second box with a Cancel button
        Inject inject;
        std::string injected;  // the model of the file chosen in a message pass
        bool taken;
        std::vector<Box> boxes;  // those after start-up's warning
    };
    const std::string warning150 = std::string(StartUpWarningStart) + "\n HUZO    MQT-0150A";
    const Case cases[] = {
        {"no drive fits the file's firmware", "MQT-0160A", ui::BoxAnswer::Ok, Inject::Nothing, "", false,
         {{"ERROR", std::string(ChosenFileFitsNoDriveStart) + "\n", "\n(HUZO    MQT-0160A)\n"}}},
        {"its warning cancelled", "MQT-0150A", ui::BoxAnswer::Cancel, Inject::Nothing, "", false,
         {{"WARNING", warning150}, {"WARNING", std::string(ChosenFileCancelledStart) + "\n"}}},
        {"a file that cannot be used", "", ui::BoxAnswer::Ok, Inject::Nothing, "", false,
         {{"ERROR", FirmwareFileProblemText}}},
        {"taken", "MQT-0150A", ui::BoxAnswer::Ok, Inject::Nothing, "", true, {{"WARNING", warning150}}},
        {"a choice during start-up's matching", "-", ui::BoxAnswer::Ok, Inject::ChoiceInStartUpWarning, "MQT-0150A",
         false, {}},
        {"a choice during a choice's matching", "MQT-0150A", ui::BoxAnswer::Ok, Inject::ChoiceInChoiceWarning,
         "MQT-0160A", true, {{"WARNING", warning150}}},
        {"a Start during a choice's matching", "MQT-0150A", ui::BoxAnswer::Ok, Inject::StartInChoiceWarning, "",
         true, {{"WARNING", warning150}}},
        {"a choice during an update", "-", ui::BoxAnswer::Cancel, Inject::ChoiceInUpdate, "MQT-0150A", false, {}},
    };
    std::vector<std::string> files;
    const auto fileOf = [&](const std::string& model) {
        files.push_back(model.empty() ? WriteFile("empty", {}) : WriteFile(model + ".pkg", ModelPackage(model)));
        return files.back();
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string chosen = c.chosen == "-" ? "" : fileOf(c.chosen);
        const std::string injected = c.injected.empty() ? "" : fileOf(c.injected);
        // withFile: the case itself; otherwise its twin, which does the same without the file.
        const auto run = [&](UpdateBench& bench, bool withFile) {
            // Two drives the carried package fits and one of the MQT-0150A; the second is picked.
            bench.AddDrive(bench.FittingDrive());
            sim::DriveConfig second = bench.FittingDrive();
            second.revision = "2.07";
            bench.AddDrive(second);
            sim::DriveConfig other = bench.FittingDrive();
            other.product = "MQT-0150A";
            bench.AddDrive(other);
            LogFile log;
            std::unique_ptr<WindowProgramEvents> events;
            const auto hand = [&] {
                if (!events) events = std::make_unique<WindowProgramEvents>(*bench.form, bench.platform, log);
                return events.get();
            };
            // The boxes with a Cancel button: start-up's warning (OK), then the second one
            // (a choice's warning, or the restart offer).
            int asked = 0;
            bench.dialogs.choose = [&](std::string_view, std::string_view) {
                const int box = asked++;
                if (withFile && box == 0 && c.inject == Inject::ChoiceInStartUpWarning) hand()->OnFileChosen(injected);
                if (withFile && box == 1 && c.inject == Inject::ChoiceInChoiceWarning) hand()->OnFileChosen(injected);
                if (withFile && box == 1 && c.inject == Inject::StartInChoiceWarning) hand()->OnStart();
                return box == 0 ? ui::BoxAnswer::Ok : box == 1 ? c.second : ui::BoxAnswer::Cancel;
            };
            bench.StartUp();
            bench.window.SetDeviceListIndex(1);
            hand()->OnDeviceChange();
            if (withFile && !chosen.empty()) hand()->OnFileChosen(chosen);
            if (c.inject == Inject::ChoiceInUpdate) {
                sim::CountingPump pump;
                bool offered = false;
                if (withFile)
                    pump.SetHook([&] {
                        if (!offered) hand()->OnFileChosen(injected);
                        offered = true;
                    });
                bench.platform.SetMessagePump(&pump);
                hand()->OnStart();
                bench.platform.SetMessagePump(nullptr);
                EXPECT_EQ(offered, withFile);
            }
            bench.dialogs.choose = nullptr;
        };
        UpdateBench bench(true);
        run(bench, true);
        UpdateBench twin(true);
        run(twin, false);

        const WindowState state = StateOf(bench);
        if (c.taken) {
            EXPECT_EQ(state.edit.rfind("HUZO    MQT-0150A", 0), 0u) << state.edit;
            EXPECT_EQ(state.items, std::vector<std::string>{"HUZO    MQT-0150A        1.00"});
            EXPECT_EQ(state.map, std::vector<int>{2});
            EXPECT_EQ(state.item, 0);
            EXPECT_EQ(state.currentDrive, 2);
            EXPECT_EQ(state.status, "HUZO    MQT-0150A        1.00");
            EXPECT_EQ(state.title, "MQT-0150A Firmware Updater");
            EXPECT_EQ(state.log, twin.window.log);  // the notice, once
            EXPECT_FALSE(state.closing);
            EXPECT_TRUE(state.controlsIdle);
        } else {
            ExpectSameState(state, StateOf(twin));
            EXPECT_EQ(bench.form->package.header.Checksum, twin.form->package.header.Checksum);
        }
        // The drives were asked whether they fit (INQUIRY), and nothing else but what the
        // twin's own update sent.
        const auto beyondInquiries = [](const UpdateBench& b, int drive) {
            std::vector<std::string> names = b.Operations(drive);
            std::erase(names, std::string(sim::OperationName(sim::Operation::Inquiry)));
            return names;
        };
        for (int d = 0; d < static_cast<int>(bench.drives.size()); ++d)
            EXPECT_EQ(beyondInquiries(bench, d), beyondInquiries(twin, d)) << "drive " << d;

        // The twin's boxes, and after start-up's warning those of the file.
        EXPECT_EQ(bench.dialogs.boxes.size(), twin.dialogs.boxes.size() + c.boxes.size());
        if (bench.dialogs.boxes.size() != twin.dialogs.boxes.size() + c.boxes.size()) continue;
        for (std::size_t b = 0; b < c.boxes.size(); ++b) {
            const auto& box = bench.dialogs.boxes[1 + b];
            EXPECT_EQ(box.caption, c.boxes[b].caption);
            EXPECT_EQ(box.text.rfind(c.boxes[b].start, 0), 0u) << box.text;
            EXPECT_NE(box.text.find(c.boxes[b].has), std::string::npos) << box.text;
            if (!c.taken && b + 1 == c.boxes.size() && c.boxes[b].start != FirmwareFileProblemText) {
                // The box that says why names the file and that the window goes on as it was.
                EXPECT_NE(box.text.find(chosen), std::string::npos) << box.text;
                EXPECT_EQ(box.buttons, ui::BoxButtons::Ok);
                EXPECT_EQ(box.icon, box.caption == "ERROR" ? ui::BoxIcon::Error : ui::BoxIcon::Exclamation);
                EXPECT_NE(box.text.find(ChosenFileKeptText), std::string::npos) << box.text;
            }
        }
    }
    for (const std::string& file : files) std::filesystem::remove(file);
}

// A program built without firmware: with no file given, the modes are told to give one;
// the window asks for files until one is usable (each refused one said in a box) or the
// user cancels.
TEST(FirmwareChoice, WithoutCarriedFirmwareAFileIsAskedFor) {
    std::vector<std::uint8_t> placeholder(PackageSlotSize);
    std::memcpy(placeholder.data(), PlaceholderMagic, 16);
    const PackageSlots none{placeholder.data(), placeholder.data()};
    FirmwareFile file;
    PackageSlots slots;
    std::string message;
    EXPECT_EQ(FirmwareOfOptions("", none, file, slots, message), ExitBadUsage);
    EXPECT_EQ(message, NoFirmwareText);
    // A carried package whose header is damaged is not taken for a build without firmware.
    const std::vector<std::uint8_t> broken(PackageSlotSize);
    message.clear();
    EXPECT_EQ(FirmwareOfOptions("", PackageSlots{broken.data(), placeholder.data()}, file, slots, message),
              ExitVerified);
    EXPECT_TRUE(message.empty());

    const std::string good = OtherModelFile();
    const std::string empty = WriteFile("empty", {});
    // A file given with --package serves as if carried.
    EXPECT_EQ(FirmwareOfOptions(good, none, file, slots, message), ExitVerified);
    EXPECT_EQ(CountPackages(slots), 1);

    struct Case {
        std::string what;
        std::vector<std::string> chosen;  // "" is the user cancelling
        bool taken;
        std::size_t boxes;
    };
    const Case cases[] = {
        {"cancelled", {""}, false, 0},
        {"a usable file", {good}, true, 0},
        {"a refused file, then cancelled", {empty, ""}, false, 1},
        {"two refused files, then a usable one", {empty, "/dev/zero", good}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::ScriptedDialogs dialogs;
        std::size_t asked = 0;
        FirmwareFile chosen;
        PackageSlots takenSlots;
        const bool taken = AskFirmwareFile([&] { return c.chosen.at(asked++); }, dialogs, chosen, takenSlots);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(asked, c.chosen.size());
        ASSERT_EQ(dialogs.boxes.size(), c.boxes);
        for (std::size_t b = 0; b < c.boxes; ++b) {
            EXPECT_EQ(dialogs.boxes[b].caption, "ERROR");
            EXPECT_EQ(dialogs.boxes[b].text.rfind(std::string(FirmwareFileProblemText) + c.chosen[b] + ": ", 0), 0u)
                << dialogs.boxes[b].text;
        }
        if (c.taken) {
            EXPECT_EQ(chosen.path, good);
            EXPECT_EQ(CountPackages(chosen.slots), 1);
            EXPECT_EQ(takenSlots.slot1, chosen.slots.slot1);
        }
    }
    std::filesystem::remove(good);
    std::filesystem::remove(empty);
}

}  // namespace
}  // namespace huzo::test
