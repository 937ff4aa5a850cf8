// Presses Start with the computer on a nearly empty battery, in the Qt window with the
// program's own message boxes, and saves a picture of the screen (or of the box, without
// X) while the refusal shows. Exits with 1 when the box did not come, or when anything
// reached the drive after Start.
#include "qt_bench.h"

#include "ui/qt/qt_dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qt_refusal_shot OUTPUT.png\n");
        return 2;
    }
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("HUZOFlash"));

    huzo::sim::SimulatedDrive drive(huzo::test::DriveFittingEmbeddedPackage());
    huzo::sim::SimPlatform platform;
    platform.AddDrive(drive);
    platform.SetBattery(huzo::BatteryStatus{true, true, 12});
    huzo::ui::QtDialogs dialogs;
    huzo::ui::QtMainWindow window;
    // As the program does: every box is owned by the window.
    dialogs.SetOwner(window.Widget());
    huzo::ui::QtMessagePump pump;
    platform.SetMessagePump(&pump);

    // The start-up warning is answered OK; the refusal is pictured, then closed.
    QString refusal;
    bool owned = false;
    bool saved = false;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        if (box->windowTitle() == QStringLiteral("WARNING") && box->text().contains(QStringLiteral("Connect"))) {
            refusal = box->text();
            owned = box->parentWidget() == window.Widget();
            QTest::qWait(300);
            const QRect frame = box->frameGeometry().united(window.Widget()->frameGeometry());
            const QPixmap picture = QGuiApplication::platformName() == QStringLiteral("xcb")
                                        ? box->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                                                    frame.height())
                                        : box->grab();
            saved = picture.save(QString::fromLocal8Bit(argv[1]));
        }
        box->accept();
    });
    boxes.start(50);

    huzo::TAtapi atapi(platform, dialogs, platform.DeviceCallHook());
    huzo::TForm1 form(atapi, platform, window, dialogs, huzo::EmbeddedPackageSlots());
    huzo::LogFile log;
    huzo::WindowProgramEvents events(form, platform, log);
    window.SetEvents(&events);
    form.FormCreate();
    window.Show();
    if (!QTest::qWaitForWindowExposed(window.Widget())) return 1;
    drive.ClearTrace();
    QTest::mouseClick(window.BitBtn2(), Qt::LeftButton);
    boxes.stop();
    window.SetEvents(nullptr);
    platform.SetMessagePump(nullptr);

    if (refusal.isEmpty() || !saved) {
        std::fprintf(stderr, "qt_refusal_shot: no refusal box was pictured\n");
        return 1;
    }
    if (!owned) {
        std::fprintf(stderr, "qt_refusal_shot: the refusal box was not owned by the window\n");
        return 1;
    }
    if (!drive.Trace().empty()) {
        std::fprintf(stderr, "qt_refusal_shot: %zu commands reached the drive\n", drive.Trace().size());
        return 1;
    }
    std::printf("%s (%s): %s\n", argv[1], QGuiApplication::platformName().toLocal8Bit().constData(),
                refusal.toLocal8Bit().constData());
    return 0;
}
