// Saves a picture of one of the program's boxes as the Qt program shows it, reached the
// way a user reaches it, over simulated drives:
//   rights  start-up with the only fitting drive refused for rights
//   held    Start on a drive another program has mounted
//   history Start with a history of updates that cannot be written (a folder in its place)
// The start-up warning is answered OK; the box wanted is grabbed, then closed. Under Xvfb
// (xvfb-run -a bin/qt_dialog_shot rights docs/qt-rights.png) it shows the box as X draws it.
#include "qt_bench.h"

#include "ui/qt/qt_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

QPixmap Grab(QWidget* widget) {
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        const QRect frame = widget->frameGeometry();
        return widget->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }
    return widget->grab();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "rights") != 0 && std::strcmp(argv[1], "held") != 0 &&
                      std::strcmp(argv[1], "history") != 0)) {
        std::fprintf(stderr, "usage: qt_dialog_shot rights|held|history OUTPUT.png\n");
        return 2;
    }
    const bool rights = std::strcmp(argv[1], "rights") == 0;
    const bool history = std::strcmp(argv[1], "history") == 0;
    const std::filesystem::path dataFolder =
        std::filesystem::temp_directory_path() / ("huzoflash-shot-" + std::to_string(::getpid()));
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("HUZOFlash"));

    huzo::test::QtBench bench(rights ? 2 : 1);
    huzo::ui::QtDialogs dialogs;
    if (rights) {
        bench.platform.DenyOpen(0, huzo::DeniedCause::NotInOwnerGroup, "cdrom", "alice");
        bench.platform.DenyOpen(1, huzo::DeniedCause::NoSeatAccess, "cdrom", "alice");
    } else if (history) {
        std::filesystem::create_directories(dataFolder / "history.txt");
        bench.platform.SetDataFolder(dataFolder.string() + "/");
    } else {
        bench.platform.SetDriveHold(0, huzo::PlatformServices::DriveHoldResult::Mounted,
                                    "/media/alice/BACKUP 2019");
    }
    // The scan again, so that the refusals above are met as at a real start.
    bench.atapi = std::make_unique<huzo::TAtapi>(bench.platform, dialogs, bench.platform.DeviceCallHook());
    bench.form = std::make_unique<huzo::TForm1>(*bench.atapi, bench.platform, bench.window, dialogs,
                                                huzo::EmbeddedPackageSlots());
    bench.Wire();
    bench.form->historyRule.write = history;

    std::string saved;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        if (box->text().startsWith(QStringLiteral("This flash tool only supports")) ||
            (history && !box->text().startsWith(QStringLiteral("The history of updates")))) {
            box->button(QMessageBox::Ok)->click();
            return;
        }
        QApplication::processEvents();
        const QPixmap picture = Grab(box);
        if (!picture.isNull() && picture.save(QString::fromLocal8Bit(argv[2])))
            saved = std::to_string(picture.width()) + "x" + std::to_string(picture.height());
        box->button(QMessageBox::Ok)->click();
    });
    watch.start(300);

    bench.form->FormCreate();
    if (!rights) {
        bench.window.Show();
        bench.form->BitBtn2Click();
    }
    watch.stop();
    bench.window.SetEvents(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dataFolder, ignored);
    if (saved.empty()) {
        std::fprintf(stderr, "qt_dialog_shot: the box was not shown\n");
        return 1;
    }
    std::printf("%s: %s (%s)\n", argv[2], saved.c_str(), QGuiApplication::platformName().toLocal8Bit().constData());
    return 0;
}
