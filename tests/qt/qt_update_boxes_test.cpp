// The boxes that follow an update, in the window as the program runs it: real Qt boxes owned
// by the main window, the start-up warning answered before the application's event loop
// runs, Start pressed inside that loop, and a person who answers only what is on the screen.
#include "qt_bench.h"

#include "app/firmware_file.h"
#include "app/records/log_file.h"
#include "app/window/window_program_events.h"
#include "platform/posix/command_thread.h"
#include "platform/posix/signal_hold.h"
#include "ui/qt/qt_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace huzo {
namespace {

// Looks at the screen every few milliseconds, as a person would: a box counts only when it
// is shown (a box that returns without showing is never seen), and it is answered only then (the restart question with Cancel, any other box
// with its default button). A file dialog gets the file given.
class Person {
public:
    explicit Person(QString file) : file_(std::move(file)) {
        QObject::connect(&look_, &QTimer::timeout, [this] { Look(); });
        look_.start(2);
    }

    struct Box {
        std::string title, text;
        bool ownedByWindow = false;
    };
    std::vector<Box> boxes;
    int fileDialogs = 0;
    QWidget* window = nullptr;

private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == answered_) return;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            if (!dialog->isVisible()) return;
            answered_ = dialog;
            ++fileDialogs;
            dialog->selectFile(file_);
            static_cast<QDialog*>(dialog)->accept();
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr || !box->isVisible()) return;
        answered_ = box;
        Box seen{box->windowTitle().toStdString(), box->text().toStdString(),
                 window != nullptr && box->parentWidget() == window};
        boxes.push_back(seen);
        const bool restart = seen.text == OfferRestartText;
        box->button(restart ? QMessageBox::Cancel : QMessageBox::Ok)->click();
    }

    QString file_;
    QTimer look_;
    QPointer<QWidget> answered_;
};

// The simulated drive under the program's own ways around a command: the command thread
// that runs it while the window's thread passes messages, and the signals held back for
// the update.
class ProgramLikePlatform : public sim::SimPlatform {
public:
    ProgramLikePlatform() { thread_.Start(); }
    ~ProgramLikePlatform() override { thread_.Stop(); }
    void RunKeepingWindowAlive(BlockingCall call, void* context) override {
        thread_.Run(
            call, context, [](void* self) { static_cast<ProgramLikePlatform*>(self)->ProcessMessagesExceptInput(); },
            this);
    }
    void HoldProcessEnd() override { signals_.Take(); }
    void ReleaseProcessEnd() override { signals_.Release(); }

private:
    CommandThread thread_;
    SignalHold signals_;
};

TEST(QtUpdateBoxes, AfterAVerifiedUpdateTheCopyAndTheRestartQuestionAreShown) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // The firmware comes from a file the person picks in the Open dialog before the window
    // exists, as in the program that carries none.
    const QString file = data.filePath(QStringLiteral("firmware.pkg"));
    {
        const PackageSlots carried = EmbeddedPackageSlots();
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(carried.slot1), static_cast<qint64>(PackageSlotSize));
    }
    Person person(file);

    sim::SimulatedDrive drive(test::DriveFittingEmbeddedPackage());
    ProgramLikePlatform platform;
    platform.AddDrive(drive);
    platform.SetDataFolder(data.path().toStdString() + "/");
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("backups")));
    ui::QtDialogs dialogs;
    FirmwareFile firmware;
    PackageSlots packageSlots;
    ASSERT_TRUE(AskFirmwareFile([] { return ui::ChooseFirmwareFileDialog(nullptr); }, dialogs, firmware, packageSlots));

    ui::QtMessagePump pump;
    TAtapi atapi(platform, dialogs, platform.DeviceCallHook());
    ui::QtMainWindow window;
    dialogs.SetOwner(window.Widget());
    person.window = window.Widget();
    TForm1 form(atapi, platform, window, dialogs, packageSlots);
    form.copyRule.make = true;
    form.historyRule.write = true;
    // What the program hands its window: the form's events, and after Start what the
    // program does then.
    LogFile programLog;
    WindowProgramEvents events(form, platform, programLog);
    window.SetEvents(&events);
    platform.SetMessagePump(&pump);

    form.FormCreate();
    ASSERT_EQ(window.DeviceListCount(), 1);
    window.Show();
    // Start pressed once the application's loop runs; the loop ends after Start's handler.
    QTimer::singleShot(0, [&window] {
        QTest::mouseClick(window.BitBtn2(), Qt::LeftButton);
        QApplication::exit(0);
    });
    // A box that never shows would leave the loop waiting: it ends with a failure then.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QApplication::exit(1); });
    giveUp.start(60000);
    const int status = QApplication::exec();
    platform.SetMessagePump(nullptr);
    window.SetEvents(nullptr);
    dialogs.SetOwner(nullptr);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(person.fileDialogs, 1);
    QListWidget* log = window.ListBox1();
    ASSERT_GT(log->count(), 0);
    EXPECT_EQ(log->item(log->count() - 1)->text().toStdString(), "Firmware Verify ok!!");
    ASSERT_EQ(person.boxes.size(), 3u);
    EXPECT_EQ(person.boxes[0].title, "WARNING");
    EXPECT_EQ(person.boxes[1].title, "Information");
    EXPECT_EQ(person.boxes[1].text.rfind(CopyPlaceStart, 0), 0u) << person.boxes[1].text;
    EXPECT_EQ(person.boxes[2].title, "Warning");
    EXPECT_EQ(person.boxes[2].text, OfferRestartText);
    for (const Person::Box& box : person.boxes) EXPECT_TRUE(box.ownedByWindow) << box.title;
    // Declined: no restart was asked of the system.
    EXPECT_EQ(platform.RestartRequests(), 0);
}

}  // namespace
}  // namespace huzo
