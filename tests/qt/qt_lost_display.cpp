// The X display lost in the middle of an update: the window on an X server (Xvfb) runs a
// simulated update; when the bank 3 write is about to go out, the X server is killed (its
// pid is the argument) and the program waits until Qt's connection has seen it go. The
// update must still send its commit, wait for the drive and verify; only then may the
// program end. Exits with 0 when it did, 1 otherwise (Qt's X platform would end the
// process from inside a message pass, and nothing after it would run).
//   tests/qt/lost_display.sh runs it under a server of its own.
#include "qt_bench.h"

#include "ui/qt/qt_message_pump.h"

#include <QApplication>
#include <QTest>

#include <scsi/sg.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

struct Stop {
    huzo::sim::SimulatedDrive* drive = nullptr;
    huzo::DeviceCall next;
    pid_t server = 0;
    bool done = false;
    bool lost = false;
};

int KillingSgIo(void* context, int fd, void* header, int* error) {
    auto& stop = *static_cast<Stop*>(context);
    const auto* request = static_cast<const sg_io_hdr*>(header);
    std::uint8_t cdb[12] = {};
    std::memcpy(cdb, request->cmdp, request->cmd_len < 12 ? request->cmd_len : 12);
    if (!stop.done && huzo::sim::ClassifyCommand(cdb) == huzo::sim::Operation::WriteFlash &&
        stop.drive->CommitCount() == 0 && stop.drive->BankWriteCount() == 3) {
        stop.done = true;
        ::kill(stop.server, SIGKILL);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(stop.lost = huzo::ui::QtMessagePump::DisplayLost()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::fprintf(stderr, "qt_lost_display: X server killed at bank 3; connection broken: %s\n",
                     stop.lost ? "yes" : "no");
    }
    return stop.next.sgIo(stop.next.context, fd, header, error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qt_lost_display XSERVER_PID\n");
        return 2;
    }
    QApplication application(argc, argv);
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::fprintf(stderr, "qt_lost_display: needs an X display\n");
        return 2;
    }
    huzo::test::QtBench bench;
    Stop stop{bench.drives[0].get(), bench.platform.DeviceCallHook(), static_cast<pid_t>(std::atoi(argv[1]))};
    // The bench's drive access again, through the hook that kills the server.
    bench.window.SetEvents(nullptr);
    bench.form.reset();
    bench.atapi = std::make_unique<huzo::TAtapi>(bench.platform, bench.dialogs, huzo::DeviceCall{KillingSgIo, &stop});
    bench.form = std::make_unique<huzo::TForm1>(*bench.atapi, bench.platform, bench.window, bench.dialogs,
                                                huzo::EmbeddedPackageSlots());
    bench.Wire();
    bench.form->FormCreate();
    bench.window.Show();
    if (!QTest::qWaitForWindowExposed(bench.window.Widget())) {
        std::fprintf(stderr, "qt_lost_display: the window was not shown\n");
        return 1;
    }
    bench.form->BitBtn2Click();
    const bool verified = bench.form->offeredRestart;
    std::printf("qt_lost_display: connection broken %s, commits %d, verified %s\n", stop.lost ? "yes" : "no",
                bench.drives[0]->CommitCount(), verified ? "yes" : "no");
    std::fflush(stdout);
    return stop.lost && bench.drives[0]->CommitCount() == 1 && verified ? 0 : 1;
}
