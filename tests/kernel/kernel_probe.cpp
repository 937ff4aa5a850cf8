// huzo-kernel-probe: the program's drive access and update logic on the real system (real
// SG_IO on /dev/srN, the real clock), with the headless window, for the tests that run in a
// QEMU guest. A test program only: it is never installed.
//
//   huzo-kernel-probe [--answer ok|cancel]... [--start]
//       the program's start-up (scan, matching, warning boxes), then Start when asked; prints
//       the drive table ("drive: N|IDENTIFICATION|REVISION") and the window's events as
//       huzoflash-sim does ("list:", "box:", "log:", ...)
//   huzo-kernel-probe --command NODE HEX in|out|none LENGTH
//       one command block (up to 12 bytes in hex) through ExecuteCommand on NODE; prints the
//       status ExecuteCommand returns and the sense it leaves ("status: S sense: K/ASC/ASCQ")
#include "app/window/form1.h"
#include "drive/tatapi.h"
#include "package/package.h"
#include "platform/posix/posix_platform.h"
#include "ui/headless/headless_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

void Print(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: huzo-kernel-probe [--answer ok|cancel]... [--start]\n"
                 "       huzo-kernel-probe --command NODE HEX in|out|none LENGTH\n");
    return 2;
}

// One device: the platform's own node list replaced by the node named.
class OneNodePlatform : public huzo::PosixPlatform {
public:
    explicit OneNodePlatform(std::string node) : node_(std::move(node)) {}
    bool NextOpticalDevice(int& cursor, char* name, std::size_t size) override {
        if (cursor != 0) return false;
        std::snprintf(name, size, "%s", node_.c_str());
        ++cursor;
        return true;
    }

private:
    std::string node_;
};

int Command(const std::string& node, const std::string& hex, const std::string& direction,
            std::uint32_t length) {
    huzo::CommandBlock block;
    if (hex.size() % 2 != 0 || hex.size() > 24) return Usage();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        block.bytes[i / 2] = static_cast<std::uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    }
    std::uint8_t dir = huzo::DirNone;
    if (direction == "in") dir = huzo::DirIn;
    else if (direction == "out") dir = huzo::DirOut;
    else if (direction != "none") return Usage();
    OneNodePlatform platform(node);
    huzo::ui::ScriptedDialogs dialogs([](const std::string& line) { Print(line); });
    huzo::TAtapi atapi(platform, dialogs);
    if (atapi.DriveCount < 1) {
        Print("no drive");
        return 1;
    }
    static std::uint8_t buffer[0x10000];
    std::memset(buffer, 0, sizeof buffer);
    if (length > sizeof buffer) return Usage();
    const std::uint8_t status = atapi.ExecuteCommand(block, buffer, length, dir);
    const huzo::SenseTriple sense = atapi.LastSense();
    char line[96];
    std::snprintf(line, sizeof line, "status: %u sense: %X/%02X/%02X", status, sense.key & 0x0F,
                  sense.asc, sense.ascq);
    Print(line);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 5 && args[0] == "--command") {
        return Command(args[1], args[2], args[3], static_cast<std::uint32_t>(std::strtoul(args[4].c_str(), nullptr, 0)));
    }
    bool start = false;
    std::deque<huzo::ui::BoxAnswer> answers;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--start") {
            start = true;
        } else if (args[i] == "--answer" && i + 1 < args.size()) {
            const std::string& a = args[++i];
            if (a == "ok") answers.push_back(huzo::ui::BoxAnswer::Ok);
            else if (a == "cancel") answers.push_back(huzo::ui::BoxAnswer::Cancel);
            else return Usage();
        } else {
            return Usage();
        }
    }

    huzo::PosixPlatform platform;
    huzo::ui::HeadlessWindow window([](const std::string& line) { Print(line); });
    huzo::ui::ScriptedDialogs dialogs([](const std::string& line) { Print(line); });
    dialogs.answers = answers;
    huzo::TAtapi atapi(platform, dialogs);
    for (int i = 0; i < atapi.DriveCount; ++i) {
        const huzo::DeviceEntry& entry = atapi.DriveTable[i];
        Print("drive: " + std::to_string(i) + "|" + entry.Identification + "|" + entry.Revision);
    }
    huzo::TForm1 form(atapi, platform, window, dialogs, huzo::EmbeddedPackageSlots());
    form.FormCreate();
    form.FormActivate();
    form.FormPaint();
    if (!window.closed && start) form.BitBtn2Click();
    if (!window.closed) form.BitBtn3Click();
    Print("exit: 0");
    return 0;
}
