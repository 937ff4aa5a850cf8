// Runs a simulated update in the Qt window and saves a picture of the window: the screen
// area it covers where the platform can grab the screen (X, Xvfb), else the window as Qt
// renders it. Exits with 1 when the update did not end in "Firmware Verify ok!!".
#include "qt_bench.h"

#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qt_window_shot OUTPUT.png\n");
        return 2;
    }
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("HUZOFlash"));

    huzo::test::QtBench bench;
    bench.form->FormCreate();
    bench.window.Show();
    if (!QTest::qWaitForWindowExposed(bench.window.Widget())) {
        std::fprintf(stderr, "qt_window_shot: the window was not shown\n");
        return 1;
    }
    QTest::mouseClick(bench.window.BitBtn2(), Qt::LeftButton);
    QTest::qWait(200);

    QListWidget* log = bench.window.ListBox1();
    if (log->count() == 0 || log->item(log->count() - 1)->text() != QStringLiteral("Firmware Verify ok!!")) {
        std::fprintf(stderr, "qt_window_shot: the update did not verify\n");
        return 1;
    }
    QWidget* form = bench.window.Widget();
    QPixmap picture;
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        // The screen as X shows it, over the window's frame.
        const QRect frame = form->frameGeometry();
        picture = form->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    } else {
        picture = form->grab();
    }
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "qt_window_shot: cannot save %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %dx%d (%s)\n", argv[1], picture.width(), picture.height(),
                QGuiApplication::platformName().toLocal8Bit().constData());
    return 0;
}
