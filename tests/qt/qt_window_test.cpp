/*
 * Tests the Qt main window on its own and, through QtBench, together with the form and a simulated
 * drive. The window-only tests cover widget placement, the list, edit and status accessors,
 * progress throttling, event forwarding, file choice and the rules for closing. EventLog receives
 * the window's callbacks and stores each one as a string. Every test that attaches a log with
 * SetEvents detaches it with SetEvents(nullptr) before the log is destroyed. Bench tests call
 * form->FormCreate() before Show(), so the drive list, Edit1 and the dialog record are filled
 * before the window appears.
 */
#include "qt_bench.h"

#include "package_builder.h"
#include "sample_firmware.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace huzo {
namespace {

using test::QtBench;

// Records the events the window forwards.
class EventLog : public ui::WindowEvents {
public:
    void OnPaint() override { events.push_back("paint"); }
    void OnActivate() override { events.push_back("activate"); }
    // Reads the index back through window, so window must be set before any device event arrives;
    // a pick of row 1 is logged as "device 1".
    void OnDeviceChange() override { events.push_back("device " + std::to_string(window->DeviceListIndex())); }
    void OnStatusDoubleClick() override { events.push_back("status"); }
    void OnStart() override { events.push_back("start"); }
    void OnExit() override { events.push_back("exit"); }
    void OnFileChosen(const std::string& path) override { events.push_back("file " + path); }

    // Compares whole strings, so Count("device") never matches "device 1". Each equality adds 0 or
    // 1.
    int Count(const std::string& name) const {
        int n = 0;
        for (const std::string& e : events) n += e == name;
        return n;
    }
    // Not owned; only OnDeviceChange and the CloseOnPaint subclass dereference it.
    ui::MainWindow* window = nullptr;
    std::vector<std::string> events;
};

TEST(QtWindow, ControlsAtTheirPlaces) {
    ui::QtMainWindow window;
    QWidget* form = window.Widget();
    // Size, minimumSize and maximumSize are checked as the same value, which makes the form
    // fixed-size.
    EXPECT_EQ(form->size(), QSize(298, 315));
    EXPECT_EQ(form->minimumSize(), QSize(298, 315));
    EXPECT_EQ(form->maximumSize(), QSize(298, 315));
    EXPECT_EQ(form->pos(), QPoint(410, 229));
    EXPECT_EQ(form->font().pixelSize(), 11);
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(form->windowIcon().isNull());
    EXPECT_TRUE(form->windowIcon().availableSizes().contains(QSize(32, 32)));

    struct Place {
        QWidget* control;
        QWidget* parent;
        QRect geometry;
    };
    // Expected geometry of each control, given relative to its parent widget; the progress bar
    // sits inside the status bar, not the form.
    const Place places[] = {
        {window.GroupBox1(), form, QRect(4, -1, 293, 65)},
        {window.SelDevice(), window.GroupBox1(), QRect(30, 25, 227, 21)},
        {window.GroupBox2(), form, QRect(4, 71, 293, 50)},
        {window.Edit1(), window.GroupBox2(), QRect(31, 16, 226, 21)},
        {window.SelectFileButton(), window.GroupBox2(), QRect(260, 16, 24, 21)},
        {window.BitBtn2(), form, QRect(49, 128, 75, 25)},
        {window.BitBtn3(), form, QRect(185, 128, 75, 25)},
        {window.ListBox1(), form, QRect(0, 160, 298, 136)},
        {window.StatusBar1(), form, QRect(0, 296, 298, 19)},
        {window.ProgressBar1(), window.StatusBar1(), QRect(169, 2, 128, 17)},
    };
    for (const Place& place : places) {
        ASSERT_NE(place.control, nullptr);
        // The object name is streamed so that a failure names the control.
        EXPECT_EQ(place.control->parentWidget(), place.parent) << place.control->objectName().toStdString();
        EXPECT_EQ(place.control->geometry(), place.geometry) << place.control->objectName().toStdString();
    }
    EXPECT_EQ(window.GroupBox1()->title(), QStringLiteral("Select Source : "));
    EXPECT_EQ(window.GroupBox2()->title(), QStringLiteral("Select File : "));
    EXPECT_EQ(window.BitBtn2()->text(), QStringLiteral("&Start"));
    EXPECT_EQ(window.BitBtn3()->text(), QStringLiteral("&Exit"));
    EXPECT_FALSE(window.SelDevice()->isEditable());
    EXPECT_TRUE(window.Edit1()->isReadOnly());
    EXPECT_TRUE(window.Edit1()->text().isEmpty());
    EXPECT_EQ(window.ProgressBar1()->minimum(), 0);
    EXPECT_EQ(window.ProgressBar1()->maximum(), 100);
    EXPECT_FALSE(window.ProgressBar1()->isTextVisible());

    // Two-state glyphs: a picture for the enabled and another for the disabled button.
    for (QPushButton* button : {window.BitBtn2(), window.BitBtn3()}) {
        const QIcon icon = button->icon();
        ASSERT_FALSE(icon.isNull());
        // Renders the same icon in its normal and disabled modes; the two images must differ for
        // each button.
        const QImage normal = icon.pixmap(16, 16, QIcon::Normal).toImage();
        const QImage disabled = icon.pixmap(16, 16, QIcon::Disabled).toImage();
        EXPECT_NE(normal, disabled) << button->objectName().toStdString();
    }
    // The Start and Exit glyphs must also differ from each other.
    EXPECT_NE(window.BitBtn2()->icon().pixmap(16, 16).toImage(),
              window.BitBtn3()->icon().pixmap(16, 16).toImage());

    // Tab order: SelDevice, Edit1, the file button, ListBox1, BitBtn2, BitBtn3.
    std::vector<QWidget*> order;
    QWidget* w = window.SelDevice();
    // Walks the focus chain and skips every widget without the TabFocus bit. Six steps collect six
    // controls and leave w on the seventh stop, which should be SelDevice again.
    for (int i = 0; i < 6; ++i) {
        order.push_back(w);
        do w = w->nextInFocusChain(); while (w->focusPolicy() == Qt::NoFocus || !(w->focusPolicy() & Qt::TabFocus));
    }
    EXPECT_EQ(order, (std::vector<QWidget*>{window.SelDevice(), window.Edit1(), window.SelectFileButton(),
                                            window.ListBox1(), window.BitBtn2(), window.BitBtn3()}));
    EXPECT_EQ(w, window.SelDevice()) << "the order wraps around after Exit";
}

TEST(QtWindow, ControlsAsTheFormSeesThem) {
    ui::QtMainWindow window;
    window.SetTitle("HUZOFlash V1.12");
    EXPECT_EQ(window.Widget()->windowTitle(), QStringLiteral("HUZOFlash V1.12"));

    window.DeviceListAdd("HUZO    MQT-0140A        1.00");
    window.DeviceListAdd("HUZO    MQT-0140A        1.01");
    EXPECT_EQ(window.DeviceListCount(), 2);
    window.SetDeviceListIndex(1);
    EXPECT_EQ(window.DeviceListIndex(), 1);
    EXPECT_EQ(window.DeviceListItem(1), "HUZO    MQT-0140A        1.01");
    // Index 2 is past the two items, so an empty string comes back.
    EXPECT_EQ(window.DeviceListItem(2), "");
    window.SetDeviceListIndex(5);
    // An index beyond the list is not clamped; it leaves no selection, reported as -1.
    EXPECT_EQ(window.DeviceListIndex(), -1);
    window.DeviceListClear();
    EXPECT_EQ(window.DeviceListCount(), 0);

    window.SetEditText("HUZO    MQT-0140A       1.00");
    EXPECT_EQ(window.Edit1()->text(), QStringLiteral("HUZO    MQT-0140A       1.00"));

    window.SetStartEnabled(false);
    window.SetExitEnabled(false);
    window.SetDeviceListEnabled(false);
    EXPECT_FALSE(window.BitBtn2()->isEnabled());
    EXPECT_FALSE(window.BitBtn3()->isEnabled());
    EXPECT_FALSE(window.SelDevice()->isEnabled());

    for (int i = 0; i < 20; ++i) window.LogAdd("line " + std::to_string(i));
    EXPECT_EQ(window.LogCount(), 20);
    window.LogSelect(19);
    EXPECT_EQ(window.ListBox1()->currentRow(), 19);
    // A row of -1 clears the selection.
    window.LogSelect(-1);
    EXPECT_EQ(window.ListBox1()->currentRow(), -1);
    // Rows are 13 pixels high.
    EXPECT_EQ(window.ListBox1()->visualItemRect(window.ListBox1()->item(1)).height(), 13);

    window.SetStatusText("HUZO    MQT-0140A        1.00");
    EXPECT_EQ(window.StatusText(), "HUZO    MQT-0140A        1.00");
}

TEST(QtWindow, ProgressIsClampedAndOnlyChangesReachTheBar) {
    ui::QtMainWindow window;
    // Baseline taken here because constructing the window may already have updated the bar.
    const long start = window.ProgressBarUpdates();
    window.SetProgressPosition(20);
    EXPECT_EQ(window.ProgressBar1()->value(), 20);
    // The same value repeated 1000 times adds no update, because only changes reach the bar.
    for (int i = 0; i < 1000; ++i) window.SetProgressPosition(20);
    EXPECT_EQ(window.ProgressBarUpdates(), start + 1);
    // Beyond the range: the bar stays full, and further settings beyond it cost nothing.
    window.SetProgressPosition(5000);
    window.SetProgressPosition(60000);
    EXPECT_EQ(window.ProgressBar1()->value(), 100);
    EXPECT_EQ(window.ProgressPosition(), 100);
    EXPECT_EQ(window.ProgressBarUpdates(), start + 2);
    // Values below the range clamp to its minimum.
    window.SetProgressPosition(-3);
    EXPECT_EQ(window.ProgressBar1()->value(), 0);

    // A new range keeps the position inside it.
    window.SetProgressPosition(80);
    // Widening the range keeps 80, since it already lies within 0..0xC000.
    window.SetProgressRange(0, 0xC000);
    EXPECT_EQ(window.ProgressBar1()->maximum(), 0xC000);
    EXPECT_EQ(window.ProgressBar1()->value(), 80);
    window.SetProgressPosition(0x8000);
    // Position 0x8000 (32768) exceeds the new maximum and is pulled down to 100.
    window.SetProgressRange(0, 100);
    EXPECT_EQ(window.ProgressBar1()->value(), 100);
    EXPECT_EQ(window.ProgressPosition(), 100);
}

TEST(QtWindow, ProgressOverLongRangesTouchesTheBarOncePerPixel) {
    // The marker scan's 65,534 positions and the read-back's one per 256 bytes with a
    // repaint each: the 128-pixel bar changes at most once per pixel of fill.
    ui::QtMainWindow window;
    // Positions 0..65533, one for each of the 65,534 marker scan steps.
    window.SetProgressRange(0, 65533);
    const long updates = window.ProgressBarUpdates();
    int lastValue = -1;
    bool monotonic = true;
    for (int p = 0; p <= 65533; ++p) {
        window.SetProgressPosition(p);
        monotonic = monotonic && window.ProgressBar1()->value() >= lastValue;
        lastValue = window.ProgressBar1()->value();
        // The bar never shows less than the position's fill.
        ASSERT_GE(window.ProgressBar1()->value() * 128 / 65533, p * 128 / 65533) << p;
    }
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(window.ProgressBar1()->value(), 65533);
    // With 129 pixel steps (0..128) the bar may change at most 129 times. At least 100 changes
    // means updates were not coalesced into a few jumps.
    EXPECT_LE(window.ProgressBarUpdates() - updates, 129);
    EXPECT_GE(window.ProgressBarUpdates() - updates, 100);

    window.SetProgressRange(0, 0xC000);
    const long repaints = window.ProgressRepaints();
    // 0xC000 / 256 = 192 positions, each followed by a repaint request; no more than 129 may
    // actually repaint.
    for (int address = 0; address < 0xC000; address += 256) {
        window.SetProgressPosition(address);
        window.RepaintProgress();
    }
    EXPECT_LE(window.ProgressRepaints() - repaints, 129);
    // The last position is 0xBF00. (0xC000-256)*128/0xC000 = 48896*128/49152 = 127, so the bar
    // must show pixel 127.
    EXPECT_EQ(window.ProgressBar1()->value() * 128 / 0xC000, (0xC000 - 256) * 128 / 0xC000);
}

TEST(QtWindow, EventsReachTheForm) {
    ui::QtMainWindow window;
    EventLog log;
    log.window = &window;
    window.SetEvents(&log);
    window.DeviceListAdd("a");
    window.DeviceListAdd("b");
    window.Show();
    // Waits for exposure so that repaint() delivers a real paint event.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.Widget()));

    window.Widget()->repaint();
    EXPECT_GE(log.Count("paint"), 1);

    // Sends WindowActivate directly rather than relying on the window manager to activate the
    // window.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(window.Widget(), &activate);
    EXPECT_GE(log.Count("activate"), 1);

    window.SetDeviceListIndex(0);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to stand for a
    // user pick. Only that pick reaches OnDeviceChange, as index 1.
    window.SelDevice()->setCurrentIndex(1);
    emit window.SelDevice()->activated(1);
    EXPECT_EQ(log.Count("device 1"), 1);
    // Setting the index from the program is no pick of the user's.
    EXPECT_EQ(log.Count("device 0"), 0);

    // The double-click lands at (20, 10), inside the status bar's 19-pixel height.
    QTest::mouseDClick(window.StatusBar1(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    EXPECT_EQ(log.Count("status"), 1);

    QTest::mouseClick(window.BitBtn2(), Qt::LeftButton);
    QTest::mouseClick(window.BitBtn3(), Qt::LeftButton);
    EXPECT_EQ(log.Count("start"), 1);
    EXPECT_EQ(log.Count("exit"), 1);

    // A disabled button reports nothing.
    window.SetStartEnabled(false);
    QTest::mouseClick(window.BitBtn2(), Qt::LeftButton);
    EXPECT_EQ(log.Count("start"), 1);
    // Detaches before log goes out of scope at the end of the test.
    window.SetEvents(nullptr);
}

// The file button and a file dropped on the window give the form a path; neither does while
// an update runs.
TEST(QtWindow, FileChosenByButtonOrDropReachesTheFormOutsideAnUpdate) {
    ui::QtMainWindow window;
    EventLog log;
    log.window = &window;
    window.SetEvents(&log);
    // Captured by reference, so later assignments change what each chooser call returns; asked
    // counts the calls.
    std::string answer = "/tmp/a firmware.pkg";
    int asked = 0;
    window.SetFileChooser([&] {
        ++asked;
        return answer;
    });
    window.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.Widget()));
    EXPECT_TRUE(window.Widget()->acceptDrops());

    QTest::mouseClick(window.SelectFileButton(), Qt::LeftButton);
    EXPECT_EQ(log.Count("file /tmp/a firmware.pkg"), 1);
    // The test checks only that the chooser was asked a second time.
    answer.clear();  // the dialog cancelled
    QTest::mouseClick(window.SelectFileButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 2);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/dropped.exe"))});
    // Builds a fresh drag-enter event on each call and reports whether the window accepted it.
    const auto enters = [&] {
        QDragEnterEvent enter(QPoint(100, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.Widget(), &enter);
        return enter.isAccepted();
    };
    EXPECT_TRUE(enters());
    // Hands the path to the window directly, standing in for the drop event.
    window.TakeFile("/tmp/dropped.exe");
    EXPECT_EQ(log.Count("file /tmp/dropped.exe"), 1);

    // While an update runs, the file button is disabled, drags are refused and TakeFile passes
    // nothing on. asked stays at 2 and no new file event appears.
    window.SetUpdateRunning(true);
    EXPECT_FALSE(window.SelectFileButton()->isEnabled());
    answer = "/tmp/during.pkg";
    QTest::mouseClick(window.SelectFileButton(), Qt::LeftButton);
    EXPECT_FALSE(enters());
    window.TakeFile("/tmp/during.pkg");
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(log.Count("file /tmp/dropped.exe"), 1);
    EXPECT_EQ(log.Count("file /tmp/during.pkg"), 0);

    window.SetUpdateRunning(false);
    EXPECT_TRUE(window.SelectFileButton()->isEnabled());
    window.SetEvents(nullptr);
}

// The file button and a drop, through what the programs hand their window, reach the form:
// Edit1, the list and the title then show the file's firmware and the drive it fits.
TEST(QtWindow, AFileFromTheButtonOrADropChangesTheWindow) {
    // A second drive config that differs from the embedded package's drive in product, revision
    // and the first two code bytes; the bench is given it next to its own drive.
    sim::DriveConfig other = test::DriveFittingEmbeddedPackage();
    other.product = "MQT-0150A";
    other.revision = "1.00";
    other.code[0] = 'B';
    other.code[1] = 'A';
    QtBench bench(1, {other});
    bench.form->FormCreate();
    bench.window.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bench.window.Widget()));
    ASSERT_EQ(bench.window.DeviceListCount(), 1);
    // Captured right after FormCreate so they can be compared once the carried package is dropped
    // back.
    const QString carriedEdit = bench.window.Edit1()->text();
    const QString carriedTitle = bench.window.Widget()->windowTitle();
    const std::string carriedItem = bench.window.DeviceListItem(0);

    // Another model's package, and the carried one, as files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("huzoflash-qt-choice-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Writes the bytes to a file in the folder and returns its path as a string.
    const auto write = [&](const char* name, const std::uint8_t* data, std::size_t size) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return (folder / name).string();
    };
    pkg::SampleOptions sample;
    sample.product = "MQT-0150A";
    const auto banks = pkg::MakeSampleBanks(sample);
    pkg::Bytes package;
    std::string error;
    // Builds a package for the MQT-0150A sample banks; failure stops the test and prints the
    // builder's error.
    ASSERT_TRUE(pkg::BuildPackage(std::vector<pkg::Bytes>(banks.begin(), banks.end()), true, package, error)) << error;
    const std::string otherFile = write("other.pkg", package.data(), package.size());
    // The carried package is the embedded slot 1, PackageSlotSize bytes long.
    const std::string carriedFile = write("carried.pkg", EmbeddedPackageSlots().slot1, PackageSlotSize);

    bench.window.SetFileChooser([&] { return otherFile; });
    QTest::mouseClick(bench.window.SelectFileButton(), Qt::LeftButton);
    // Choosing the other model's package switches Edit1, the single drive entry and the title to
    // MQT-0150A.
    EXPECT_TRUE(bench.window.Edit1()->text().startsWith(QStringLiteral("HUZO    MQT-0150A")))
        << bench.window.Edit1()->text().toStdString();
    EXPECT_EQ(bench.window.DeviceListCount(), 1);
    EXPECT_EQ(bench.window.DeviceListItem(0), "HUZO    MQT-0150A        1.00");
    EXPECT_EQ(bench.window.Widget()->windowTitle(), QStringLiteral("MQT-0150A Firmware Updater"));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(carriedFile))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bench.window.Widget(), &enter);
    // The drop is only meaningful if the enter was accepted, so this is asserted before the drop
    // is sent.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bench.window.Widget(), &drop);
    // Dropping the carried package restores the Edit1 text, drive entry and title captured at
    // startup.
    EXPECT_EQ(bench.window.Edit1()->text(), carriedEdit);
    EXPECT_EQ(bench.window.DeviceListCount(), 1);
    EXPECT_EQ(bench.window.DeviceListItem(0), carriedItem);
    EXPECT_EQ(bench.window.Widget()->windowTitle(), carriedTitle);
    // By now the bench has recorded three dialog boxes, and the last one is captioned WARNING.
    ASSERT_EQ(bench.dialogs.boxes.size(), 3u);
    EXPECT_EQ(bench.dialogs.boxes.back().caption, "WARNING") << bench.dialogs.boxes.back().text;

    // Removes the temporary package files and their folder.
    std::filesystem::remove_all(folder);
}

TEST(QtWindow, CloseFromThePaintEventClosesAfterIt) {
    ui::QtMainWindow window;
    class CloseOnPaint : public EventLog {
    public:
        void OnPaint() override {
            EventLog::OnPaint();
            // Close is called from inside the paint handler. The window only marks itself as
            // closing and hides once control returns to the event loop.
            window->Close();
        }
    } events;
    events.window = &window;
    window.SetEvents(&events);
    window.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.Widget()));
    window.Widget()->repaint();
    EXPECT_TRUE(window.Closing());
    EXPECT_TRUE(window.Widget()->isVisible()) << "closed only once control is back in the loop";
    // Lets the deferred close run.
    QApplication::processEvents();
    EXPECT_FALSE(window.Widget()->isVisible());
    window.SetEvents(nullptr);
}

TEST(QtWindow, TitleBarCloseWaitsForTheUpdate) {
    ui::QtMainWindow window;
    window.Show();
    // With Exit disabled, a title-bar close is refused and Closing() stays false; enabling Exit
    // lets the next close through.
    window.SetExitEnabled(false);
    window.Widget()->close();
    EXPECT_TRUE(window.Widget()->isVisible());
    EXPECT_FALSE(window.Closing());
    window.SetExitEnabled(true);
    window.Widget()->close();
    EXPECT_FALSE(window.Widget()->isVisible());
}

// While an update runs the window refuses the title bar's close whatever the buttons say.
TEST(QtWindow, TitleBarCloseIsRefusedWhileAnUpdateRuns) {
    ui::QtMainWindow window;
    window.Show();
    // The update flag alone blocks the title-bar close, even though Exit was never disabled.
    window.SetUpdateRunning(true);
    window.Widget()->close();
    EXPECT_TRUE(window.Widget()->isVisible());
    EXPECT_FALSE(window.Closing());
    window.SetUpdateRunning(false);
    window.Widget()->close();
    EXPECT_FALSE(window.Widget()->isVisible());
}

// During the update's fixed waits the window paints, its timers run, and a close from the
// title bar is refused.
TEST(QtWindow, TheWindowStaysAliveAndOpenDuringTheUpdate) {
    QtBench bench;
    bench.form->FormCreate();
    bench.window.Show();
    QApplication::processEvents();
    // Counts paint events on the form and returns false so painting still proceeds.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    bench.window.Widget()->installEventFilter(&counter);
    int ticks = 0;
    QTimer tick;
    // A 0 ms timer fires on each event loop pass. Each tick asks for a repaint and tries a
    // title-bar close, so ticks only advance if the update's waits process events.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        bench.window.Widget()->update();
        bench.window.Widget()->close();
    });
    tick.start(0);
    // The click returns only after the whole simulated update has run.
    QTest::mouseClick(bench.window.BitBtn2(), Qt::LeftButton);
    tick.stop();
    bench.window.Widget()->removeEventFilter(&counter);
    // The last log line shows that the update ran to completion despite the close attempts.
    EXPECT_EQ(bench.window.ListBox1()->item(bench.window.ListBox1()->count() - 1)->text(),
              QStringLiteral("Firmware Verify ok!!"));
    EXPECT_GT(ticks, 0);
    EXPECT_GT(counter.paints, 0);
    EXPECT_TRUE(bench.window.Widget()->isVisible());
    EXPECT_FALSE(bench.window.Closing());
}

TEST(QtWindow, StartButtonRunsAWholeSimulatedUpdate) {
    QtBench bench;
    bench.form->FormCreate();
    bench.window.Show();
    QApplication::processEvents();
    ASSERT_FALSE(bench.window.Closing());
    ASSERT_EQ(bench.window.DeviceListCount(), 1);
    EXPECT_EQ(bench.window.StatusText(), bench.window.DeviceListItem(0));
    EXPECT_FALSE(bench.window.Edit1()->text().isEmpty());

    // While the update runs, its waits let Qt handle events: the controls are disabled
    // then, and a click on Start does not begin a second update.
    bool sawDisabled = false;
    QTimer poll;
    // Once Start, Exit and the drive list are all seen disabled, Start is clicked again a single
    // time. The count of "Flashing .." below must stay at 1.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!sawDisabled && !bench.window.BitBtn2()->isEnabled() &&
            !bench.window.BitBtn3()->isEnabled() && !bench.window.SelDevice()->isEnabled()) {
            sawDisabled = true;
            QTest::mouseClick(bench.window.BitBtn2(), Qt::LeftButton);
        }
    });
    poll.start(0);
    // Blocks until the update ends, so the poll timer is stopped only afterwards.
    QTest::mouseClick(bench.window.BitBtn2(), Qt::LeftButton);
    poll.stop();

    QListWidget* log = bench.window.ListBox1();
    std::vector<std::string> lines;
    for (int i = 0; i < log->count(); ++i) lines.push_back(log->item(i)->text().toStdString());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Flashing ..");
    EXPECT_EQ(lines[lines.size() - 2], "Flash Complete!!");
    EXPECT_EQ(lines.back(), "Firmware Verify ok!!");
    // The log keeps its last line selected.
    EXPECT_EQ(log->currentRow(), log->count() - 1);
    EXPECT_TRUE(sawDisabled);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Flashing .."), 1) << "one update only";
    EXPECT_TRUE(bench.window.BitBtn2()->isEnabled());
    EXPECT_TRUE(bench.window.BitBtn3()->isEnabled());
    EXPECT_TRUE(bench.window.SelDevice()->isEnabled());
    ASSERT_FALSE(bench.dialogs.boxes.empty());
    // The last dialog asks whether to reboot, and the bench's platform records exactly one restart
    // request.
    EXPECT_EQ(bench.dialogs.boxes.back().text, "Reboot this computer right now ?");
    EXPECT_EQ(bench.platform.RestartRequests(), 1);

    // Exit closes the window.
    QTest::mouseClick(bench.window.BitBtn3(), Qt::LeftButton);
    // Exit closes through the event loop, so events are processed before visibility is checked.
    QApplication::processEvents();
    EXPECT_FALSE(bench.window.Widget()->isVisible());
}

TEST(QtWindow, NoDriveClosesAtTheFirstPaint) {
    // FormCreate records two dialog boxes here, the second reporting that no device was found. The
    // window must then hide once its first paint has been processed.
    QtBench bench(0);
    bench.form->FormCreate();
    ASSERT_EQ(bench.dialogs.boxes.size(), 2u);
    EXPECT_EQ(bench.dialogs.boxes[1].text, "Can't find the device to upgrade !!");
    bench.window.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bench.window.Widget()));
    QApplication::processEvents();
    EXPECT_FALSE(bench.window.Widget()->isVisible());
}

}  // namespace
}  // namespace huzo
