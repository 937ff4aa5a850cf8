#include "ui/qt/qt_dialogs.h"
#include "ui/qt/qt_message_pump.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace huzo {
namespace {

// What a box looked like when it was up.
struct SeenBox {
    bool seen = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
    bool onTop = false;
    Qt::TextFormat format = Qt::AutoText;
    bool hasParent = true;
    QWidget* parent = nullptr;
};

// Waits for the next message box, records it, and answers it with act.
void AnswerNextBox(SeenBox& seen, std::function<void(QMessageBox&)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        seen.seen = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.modality = box->windowModality();
        seen.onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        seen.format = box->textFormat();
        seen.hasParent = box->parentWidget() != nullptr;
        seen.parent = box->parentWidget();
        act(*box);
    });
    timer->start(1);
}

void Press(QMessageBox& box, QMessageBox::StandardButton which) { box.button(which)->click(); }

TEST(QtDialogs, MessageBoxAnswers) {
    struct Case {
        const char* what;
        ui::BoxButtons buttons;
        ui::BoxIcon icon;
        std::function<void(QMessageBox&)> act;
        ui::BoxAnswer expected;
        QMessageBox::StandardButtons shown;
        QMessageBox::Icon shownIcon;
    };
    const Case cases[] = {
        {"OK pressed", ui::BoxButtons::OkCancel, ui::BoxIcon::Warning,
         [](QMessageBox& b) { Press(b, QMessageBox::Ok); }, ui::BoxAnswer::Ok,
         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Warning},
        {"Cancel pressed", ui::BoxButtons::OkCancel, ui::BoxIcon::Exclamation,
         [](QMessageBox& b) { Press(b, QMessageBox::Cancel); }, ui::BoxAnswer::Cancel,
         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Warning},
        {"closed", ui::BoxButtons::OkCancel, ui::BoxIcon::Warning, [](QMessageBox& b) { b.close(); },
         ui::BoxAnswer::Cancel, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Warning},
        {"OK only, closed", ui::BoxButtons::Ok, ui::BoxIcon::Error, [](QMessageBox& b) { b.close(); },
         ui::BoxAnswer::Ok, QMessageBox::Ok, QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::QtDialogs dialogs;
        SeenBox seen;
        AnswerNextBox(seen, c.act);
        const ui::BoxAnswer answer =
            dialogs.MessageBox("Reboot <b>this</b> computer\nright now ?", "Warning", c.buttons, c.icon, true);
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(seen.title, QStringLiteral("Warning"));
        EXPECT_EQ(seen.text, QStringLiteral("Reboot <b>this</b> computer\nright now ?"));
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.buttons, c.shown);
        EXPECT_EQ(seen.icon, c.shownIcon);
        EXPECT_EQ(seen.modality, Qt::ApplicationModal);
        EXPECT_TRUE(seen.onTop);
        EXPECT_FALSE(seen.hasParent);
    }
}

TEST(QtDialogs, SimpleMessageDialog) {
    ui::QtDialogs dialogs;
    SeenBox seen;
    AnswerNextBox(seen, [](QMessageBox& b) { Press(b, QMessageBox::Ok); });
    dialogs.ShowMessage("Enum\\SCSI\\ Error");
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, QStringLiteral("HUZOFlash"));
    EXPECT_EQ(seen.text, QStringLiteral("Enum\\SCSI\\ Error"));
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
}

// Once the main window is the owner, both kinds of box are shown over it: the window
// stays blocked behind them, so its Start cannot be pressed while a box waits.
TEST(QtDialogs, BoxesAreOwnedByTheMainWindowOnceThereIsOne) {
    QWidget mainWindow;
    mainWindow.show();
    ui::QtDialogs dialogs;
    dialogs.SetOwner(&mainWindow);
    SeenBox seen;
    AnswerNextBox(seen, [](QMessageBox& b) { Press(b, QMessageBox::Ok); });
    dialogs.MessageBox("Can't find the device to upgrade !!", "ERROR", ui::BoxButtons::Ok, ui::BoxIcon::Error,
                       false);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.parent, &mainWindow);

    SeenBox message;
    AnswerNextBox(message, [](QMessageBox& b) { Press(b, QMessageBox::Ok); });
    dialogs.ShowMessage("Enum\\SCSI\\ Error");
    ASSERT_TRUE(message.seen);
    EXPECT_EQ(message.parent, &mainWindow);

    // Without an owner (before the window exists) a box stands alone.
    dialogs.SetOwner(nullptr);
    SeenBox alone;
    AnswerNextBox(alone, [](QMessageBox& b) { Press(b, QMessageBox::Ok); });
    dialogs.MessageBox("text", "WARNING", ui::BoxButtons::Ok, ui::BoxIcon::Exclamation, false);
    ASSERT_TRUE(alone.seen);
    EXPECT_FALSE(alone.hasParent);
}

TEST(QtMessagePump, ProcessesWhatIsPending) {
    ui::QtMessagePump pump;
    QApplication::processEvents();
    int fired = 0;
    QTimer::singleShot(0, [&] { ++fired; });
    pump.ProcessMessages();
    EXPECT_EQ(fired, 1);

    QTimer::singleShot(0, [&] { ++fired; });
    EXPECT_TRUE(pump.PumpOneMessage());
    EXPECT_EQ(fired, 2);
    // Nothing pending: the pass returns at once and reports it.
    for (int i = 0; i < 100 && pump.PumpOneMessage(); ++i) {
    }
    EXPECT_FALSE(pump.PumpOneMessage());
}

// The marker scan passes here at every one of its 65,534 positions. Events posted inside the
// program go out at every pass; the event dispatcher, which asks the system (and runs
// timers), runs at most once per DispatchInterval, and at the first pass after it.
TEST(QtMessagePump, PostedEventsAtEveryPassTheSystemAtMostOncePerInterval) {
    ui::QtMessagePump pump;
    QApplication::processEvents();
    int ticks = 0;
    QTimer timer;  // a zero-interval timer runs at every pass of the event dispatcher
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    long passes = 0;
    long delivered = 0;
    while (Clock::now() - start < std::chrono::milliseconds(20)) {
        QMetaObject::invokeMethod(qApp, [&] { ++delivered; }, Qt::QueuedConnection);
        pump.ProcessMessages();
        ++passes;
        ASSERT_EQ(delivered, passes) << "the event posted before pass " << passes;
    }
    const long intervals = (Clock::now() - start) / ui::QtMessagePump::DispatchInterval;
    EXPECT_GE(ticks, 1);
    EXPECT_LE(ticks, intervals + 1) << passes << " passes";

    const int before = ticks;
    std::this_thread::sleep_for(2 * ui::QtMessagePump::DispatchInterval);
    pump.ProcessMessages();
    EXPECT_EQ(ticks, before + 1);
    timer.stop();
}

// The Open dialog for a firmware file, as the program without firmware opens it at start
// and the window's button does: cancelled, it gives no path; a file picked is given back.
TEST(QtDialogs, FirmwareFileDialogCancelledOrPicked) {
    const QString picked = QDir::temp().filePath(QStringLiteral("huzoflash-dialog-%1.pkg").arg(QCoreApplication::applicationPid()));
    QFile(picked).open(QIODevice::WriteOnly);
    for (const bool pick : {false, true}) {
        SCOPED_TRACE(pick ? "picked" : "cancelled");
        QString title;
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, &title, pick, &picked] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            title = dialog->windowTitle();
            if (pick) {
                dialog->selectFile(picked);
                static_cast<QDialog*>(dialog)->accept();  // (protected in QFileDialog)
            } else {
                dialog->reject();
            }
        });
        timer->start(1);
        const std::string path = ui::ChooseFirmwareFileDialog(nullptr);
        EXPECT_EQ(title, QStringLiteral("Select File"));
        EXPECT_EQ(path, pick ? QFile::encodeName(picked).toStdString() : std::string());
    }
    QFile::remove(picked);
}

}  // namespace
}  // namespace huzo
