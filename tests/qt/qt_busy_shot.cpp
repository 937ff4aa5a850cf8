// Runs a whole update in the Qt window on the real clock, its drive commands on the
// program's command thread and the simulated drive at a drive's pace (a 64 KB bank write
// takes a quarter of a second), and saves a picture of the window in the middle of the
// bank writes. Exits with 1 when no timer of the window ran while a drive command was
// under way, when the window did not repaint then, or when the update did not verify.
// About 18 s (the update's own waits). Under Xvfb:
//   xvfb-run -a bin/qt_busy_shot docs/qt-busy.png
#include "qt_bench.h"

#include "platform/posix/command_thread.h"
#include "sim/sg_io_adapter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QPixmap>
#include <QEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <scsi/sg.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The simulated platform on the real clock with the program's command thread.
class ThreadedPlatform : public huzo::sim::SimPlatform {
public:
    ThreadedPlatform() : SimPlatform(Options()) { thread_.Start(); }
    ~ThreadedPlatform() override { thread_.Stop(); }
    void RunKeepingWindowAlive(BlockingCall call, void* context) override {
        thread_.Run(
            call, context,
            [](void* self) { static_cast<ThreadedPlatform*>(self)->ProcessMessagesExceptInput(); }, this);
    }

private:
    static huzo::sim::SimPlatformOptions Options() {
        huzo::sim::SimPlatformOptions options;
        options.realTime = true;
        return options;
    }
    huzo::CommandThread thread_;
};

// SG_IO at the drive's pace: 1 ms per 256 bytes of data, at least 1 ms.
std::atomic<int> commandsUnderWay{0};
std::atomic<int> bankWritesDone{0};
int PacedSgIo(void* platform, int fd, void* header, int* error) {
    ++commandsUnderWay;
    auto* hdr = static_cast<sg_io_hdr_t*>(header);
    const unsigned length = hdr->dxfer_direction == SG_DXFER_NONE ? 0 : hdr->dxfer_len;
    const auto start = std::chrono::steady_clock::now();
    const int result = huzo::sim::SimSgIo(platform, fd, header, error);
    std::this_thread::sleep_until(start + std::chrono::microseconds(length > 256 ? length * 1000ull / 256 : 1000));
    const unsigned char* cdb = hdr->cmdp;
    if (cdb[0] == 0x5A && cdb[5] == 0xA0 && hdr->dxfer_direction == SG_DXFER_TO_DEV && length > 0x8000)
        ++bankWritesDone;  // a bank write
    --commandsUnderWay;
    return result;
}

// Counts the paints of the window and its controls made while a drive command was under way.
struct PaintCounter : QObject {
    int duringCommands = 0;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && commandsUnderWay.load() > 0) ++duringCommands;
        return QObject::eventFilter(object, event);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qt_busy_shot OUTPUT.png\n");
        return 2;
    }
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("HUZOFlash"));

    huzo::sim::SimulatedDrive drive(huzo::test::DriveFittingEmbeddedPackage());
    ThreadedPlatform platform;
    platform.AddDrive(drive);
    huzo::ui::ScriptedDialogs dialogs;
    dialogs.answers = {huzo::ui::BoxAnswer::Ok, huzo::ui::BoxAnswer::Cancel};  // warning; restart offer
    huzo::ui::QtMainWindow window;
    huzo::ui::QtMessagePump pump;
    platform.SetMessagePump(&pump);
    huzo::DeviceCall call{&PacedSgIo, &platform};
    huzo::TAtapi atapi(platform, dialogs, call);
    huzo::TForm1 form(atapi, platform, window, dialogs, huzo::EmbeddedPackageSlots());
    huzo::LogFile programLog;  // --log, not given
    huzo::WindowProgramEvents events(form, platform, programLog);
    window.SetEvents(&events);
    form.FormCreate();
    window.Show();
    if (!QTest::qWaitForWindowExposed(window.Widget())) {
        std::fprintf(stderr, "qt_busy_shot: the window was not shown\n");
        return 1;
    }

    // A timer of the window's thread: counts its ticks during drive commands, and takes
    // the picture once half the banks are written.
    int ticksDuringCommands = 0;
    PaintCounter paints;
    for (QWidget* child : window.Widget()->findChildren<QWidget*>()) child->installEventFilter(&paints);
    window.Widget()->installEventFilter(&paints);
    bool saved = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (commandsUnderWay.load() == 0) return;
        ++ticksDuringCommands;
        if (!saved && bankWritesDone.load() >= 4) {
            QWidget* shown = window.Widget();
            QPixmap picture;
            if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
                const QRect frame = shown->frameGeometry();
                picture = shown->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            } else {
                picture = shown->grab();
            }
            saved = !picture.isNull() && picture.save(QString::fromLocal8Bit(argv[1]));
        }
    });
    ticker.start(20);
    QTest::mouseClick(window.BitBtn2(), Qt::LeftButton);
    ticker.stop();
    window.SetEvents(nullptr);
    platform.SetMessagePump(nullptr);

    QListWidget* log = window.ListBox1();
    const bool verified =
        log->count() > 0 && log->item(log->count() - 1)->text() == QStringLiteral("Firmware Verify ok!!");
    std::printf("%s (%s): %d timer ticks and %d paints while a drive command was under way; %s\n",
                argv[1], QGuiApplication::platformName().toLocal8Bit().constData(), ticksDuringCommands,
                paints.duringCommands, verified ? "verified" : "NOT verified");
    const int paintsDuringCommands = paints.duringCommands;
    if (!verified || !saved || ticksDuringCommands == 0 || paintsDuringCommands == 0) {
        std::fprintf(stderr, "qt_busy_shot: %s\n",
                     !verified ? "the update did not verify"
                     : !saved  ? "no picture was taken during the bank writes"
                               : "the window's timers did not run during drive commands");
        return 1;
    }
    return 0;
}
