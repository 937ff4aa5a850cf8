// The Win32 main window: its layout, controls, tab order and the events it reports, on a
// real (hidden, then shown) window.
#include "ui/win32/button_glyphs.h"
#include "ui/win32/win32_dialogs.h"
#include "ui/win32/win32_main_window.h"
#include "ui/win32/win32_message_pump.h"

#include "platform/win32/windows_api.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <functional>
#include <string>

namespace huzo::ui {
namespace {

using namespace win32;

// Each event appends its name and a space to seen, so a test checks both which events came and
// their order with one string compare, as in "device status start exit ".
struct RecordedEvents : WindowEvents {
    std::string seen;
    std::function<void()> onPaint;
    void OnPaint() override {
        seen += "paint ";
        // onPaint runs after "paint " is recorded, so a handler that closes the window still
        // leaves its paint in seen.
        if (onPaint) onPaint();
    }
    void OnActivate() override { seen += "activate "; }
    void OnDeviceChange() override { seen += "device "; }
    void OnStatusDoubleClick() override { seen += "status "; }
    void OnStart() override { seen += "start "; }
    void OnExit() override { seen += "exit "; }
    void OnFileChosen(const std::string& path) override { seen += "file " + path + " "; }
};

// Every test gets its own pump and main window, created with the application title "HUZOFlash" and
// reporting to events.
class Win32Window : public ::testing::Test {
protected:
    void SetUp() override {
        // A window of an earlier test posted its quit message when it was destroyed.
        MSG message;
        // The empty body is intended: every message waiting in this thread's queue, for any
        // window, is removed before the new window is made.
        while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        // If Create fails the test stops here; events is attached only after Create has returned.
        ASSERT_TRUE(window.Create("HUZOFlash"));
        window.SetEvents(&events);
    }
    // events is declared last and so is destroyed before window; detaching it first keeps anything
    // the window reports while being torn down from reaching a destroyed object.
    void TearDown() override {
        window.SetEvents(nullptr);
        // Messages still queued are handled while events is detached, so nothing from this test is
        // left for the next one.
        pump.ProcessMessages();
    }

    HWND Main() const { return static_cast<HWND>(window.Handle()); }
    HWND Control(ControlId id) const { return static_cast<HWND>(window.Control(id)); }

    // Place of a control in the client area of its parent.
    RECT Place(HWND control) const {
        // GetWindowRect gives screen coordinates; MapWindowPoints with a null source treats the
        // RECT as two POINTs and turns both corners into the parent's client coordinates, so a
        // control whose screen left is 414 under a parent whose client area starts at 410 gets
        // left 4.
        RECT rect;
        ::GetWindowRect(control, &rect);
        ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }

    // pump must be declared before window: members are built in declaration order and window is
    // constructed with pump.
    Win32MessagePump pump;
    Win32MainWindow window{::GetModuleHandleA(nullptr), pump};
    RecordedEvents events;
};

// The client area is 298 by 315 pixels and the outer frame starts at 410, 229 on the screen; no
// maximize box and no sizing frame keep the size fixed.
TEST_F(Win32Window, FixedWindowWithTheClientAreaAndPlace) {
    RECT client;
    ::GetClientRect(Main(), &client);
    EXPECT_EQ(client.right - client.left, 298);
    EXPECT_EQ(client.bottom - client.top, 315);
    RECT frame;
    ::GetWindowRect(Main(), &frame);
    EXPECT_EQ(frame.left, 410);
    EXPECT_EQ(frame.top, 229);
    const LONG_PTR style = ::GetWindowLongPtrA(Main(), GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    char name[32];
    ::GetClassNameA(Main(), name, sizeof name);
    EXPECT_STREQ(name, "TForm1");
    // A class brush given as a system colour index plus one, so the background is the button-face
    // colour.
    EXPECT_EQ(::GetClassLongPtrA(Main(), GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
    // Owned by the application window, which carries the application title.
    HWND owner = ::GetWindow(Main(), GW_OWNER);
    ASSERT_EQ(owner, static_cast<HWND>(window.ApplicationHandle()));
    char title[32];
    ::GetWindowTextA(owner, title, sizeof title);
    EXPECT_STREQ(title, "HUZOFlash");
}

// A bottom of 0 means the bottom edge is not compared.
struct ControlCase {
    ControlId id;
    const char* className;
    const char* text;
    RECT place;  // left, top, right, bottom in the parent's client area
    LONG_PTR style;
};

TEST_F(Win32Window, EveryControlSitsWhereTheFormPutsIt) {
    // Each place is written as left, top, left plus width, top plus height; a control inside a
    // group box is its group's place plus its own, e.g. IdEdit1 at 31, 16 in GroupBox2 at 4, 71
    // gives 35, 87. The progress bar's place is relative to the status bar, its parent.
    const ControlCase cases[] = {
        {IdGroupBox1, "Button", "Select Source : ", {4, -1, 4 + 293, -1 + 65}, BS_GROUPBOX},
        // Inside GroupBox1 at 30, 25: the drop-down list, closed.
        {IdSelDevice, "ComboBox", "", {34, 24, 34 + 227, 0}, CBS_DROPDOWNLIST | WS_TABSTOP},
        {IdGroupBox2, "Button", "Select File : ", {4, 71, 4 + 293, 71 + 50}, BS_GROUPBOX},
        // Inside GroupBox2 at 31, 16.
        {IdEdit1, "Edit", "", {35, 87, 35 + 226, 87 + 21}, ES_READONLY | WS_TABSTOP},
        // Beside it, inside GroupBox2 at 260, 16: the button that chooses a firmware file.
        {IdSelectFile, "Button", "...", {264, 87, 264 + 24, 87 + 21}, BS_PUSHBUTTON | WS_TABSTOP},
        {IdBitBtn2, "Button", "&Start", {49, 128, 49 + 75, 128 + 25}, BS_OWNERDRAW | WS_TABSTOP},
        {IdBitBtn3, "Button", "&Exit", {185, 128, 185 + 75, 128 + 25}, BS_OWNERDRAW | WS_TABSTOP},
        {IdListBox1, "ListBox", "", {0, 160, 298, 160 + 136}, LBS_NOINTEGRALHEIGHT | WS_TABSTOP},
        {IdStatusBar1, "msctls_statusbar32", nullptr, {0, 296, 298, 296 + 19}, 0},
        // Inside the status bar.
        {IdProgressBar1, "msctls_progress32", nullptr, {169, 2, 169 + 128, 2 + 17}, PBS_SMOOTH},
    };
    for (const ControlCase& c : cases) {
        // The id is shown with any failure so the failing case can be told apart.
        SCOPED_TRACE(c.id);
        HWND control = Control(c.id);
        ASSERT_NE(control, nullptr);
        char name[64];
        ::GetClassNameA(control, name, sizeof name);
        EXPECT_STREQ(name, c.className);
        if (c.text != nullptr) {
            char text[64];
            ::GetWindowTextA(control, text, sizeof text);
            EXPECT_STREQ(text, c.text);
        }
        const RECT place = Place(control);
        EXPECT_EQ(place.left, c.place.left);
        EXPECT_EQ(place.top, c.place.top);
        EXPECT_EQ(place.right, c.place.right);
        // Only the drop-down list leaves its bottom at 0, so its height is not checked.
        if (c.place.bottom != 0) {
            EXPECT_EQ(place.bottom, c.place.bottom);
        }
        const LONG_PTR style = ::GetWindowLongPtrA(control, GWL_STYLE);
        // Button types are numbers in the low bits, not flags: a plain style & c.style check would
        // pass for a push button (0) whatever the type, so only the type bits are compared.
        if (c.id == IdGroupBox1 || c.id == IdGroupBox2 || c.id == IdBitBtn2 || c.id == IdBitBtn3 ||
            c.id == IdSelectFile) {
            EXPECT_EQ(style & BS_TYPEMASK, c.style & BS_TYPEMASK);
        } else if (c.id == IdSelDevice) {
            // A combo box's type is its low two bits (simple 1, drop-down 2, drop-down list 3), so
            // masking with 3 isolates it.
            EXPECT_EQ(style & 3, CBS_DROPDOWNLIST);
        } else {
            // The other styles are flags: every expected bit must be set, others may be too.
            EXPECT_EQ(style & c.style, c.style);
        }
        // Controls outside the tab order (both group boxes, the status bar and the progress bar)
        // must not be tab stops.
        if (c.id != IdBitBtn2 && c.id != IdBitBtn3 && c.id != IdSelDevice && c.id != IdEdit1 &&
            c.id != IdListBox1 && c.id != IdSelectFile) {
            EXPECT_FALSE(style & WS_TABSTOP);
        }
    }
    // The progress bar runs from 0 to 100.
    PBRANGE range{};
    ::SendMessageA(Control(IdProgressBar1), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100);
    // The log list's rows are 13 pixels high.
    EXPECT_EQ(::SendMessageA(Control(IdListBox1), LB_GETITEMHEIGHT, 0, 0), 13);
    // (The drop-down list's items follow the font where the system keeps them so, as Wine
    // does: they are not checked here.)
    // One status panel.
    EXPECT_EQ(::SendMessageA(Control(IdStatusBar1), SB_GETPARTS, 0, 0), 1);
}

// The progress bar and the Exit button are not in this list.
TEST_F(Win32Window, EveryControlUsesTheFormsFont) {
    for (ControlId id : {IdSelDevice, IdEdit1, IdSelectFile, IdListBox1, IdBitBtn2, IdGroupBox1, IdStatusBar1}) {
        // WM_GETFONT returns null for a control left on the system font, so a null here means the
        // form's font was never set on it.
        HFONT font = reinterpret_cast<HFONT>(::SendMessageA(Control(id), WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr) << id;
        LOGFONTA details{};
        ::GetObjectA(font, sizeof details, &details);
        // A negative height asks for that character height in pixels, here 11, rather than a cell
        // height.
        EXPECT_EQ(details.lfHeight, -11);
        EXPECT_STREQ(details.lfFaceName, "MS Sans Serif");
    }
}

TEST_F(Win32Window, TabMovesInTheFormsOrder) {
    // The list ends with its first control again, so the last check proves Tab wraps from Exit
    // back to the drop-down list.
    const ControlId order[] = {IdSelDevice, IdEdit1, IdSelectFile, IdListBox1, IdBitBtn2, IdBitBtn3, IdSelDevice};
    // Compares each neighbouring pair, six in all; FALSE makes GetNextDlgTabItem search forward.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_EQ(::GetNextDlgTabItem(Main(), Control(order[i]), FALSE), Control(order[i + 1]))
            << "after " << order[i];
}

TEST_F(Win32Window, ControlsKeepWhatTheFormPutsInThem) {
    window.SetTitle("MQT-0140A Firmware Updater");
    char text[64];
    ::GetWindowTextA(Main(), text, sizeof text);
    EXPECT_STREQ(text, "MQT-0140A Firmware Updater");

    window.DeviceListAdd("HUZO    MQT-0140A        1.00");
    window.DeviceListAdd("HUZO    MQT-0140A        1.01");
    EXPECT_EQ(window.DeviceListCount(), 2);
    // No item is selected until one is set, so the index starts at -1.
    EXPECT_EQ(window.DeviceListIndex(), -1);
    window.SetDeviceListIndex(1);
    EXPECT_EQ(window.DeviceListIndex(), 1);
    EXPECT_EQ(window.DeviceListItem(1), "HUZO    MQT-0140A        1.01");
    // An index past the end gives an empty string rather than failing.
    EXPECT_EQ(window.DeviceListItem(5), "");
    window.DeviceListClear();
    EXPECT_EQ(window.DeviceListCount(), 0);

    window.SetEditText("HUZO    MQT-0140A       1.00");
    ::GetWindowTextA(Control(IdEdit1), text, sizeof text);
    EXPECT_STREQ(text, "HUZO    MQT-0140A       1.00");

    window.LogAdd("Important Notice: ");
    window.LogAdd("Flashing ..");
    EXPECT_EQ(window.LogCount(), 2);
    window.LogSelect(1);
    EXPECT_EQ(::SendMessageA(Control(IdListBox1), LB_GETCURSEL, 0, 0), 1);
    // -1 removes the selection, and LB_GETCURSEL then reports LB_ERR.
    window.LogSelect(-1);
    EXPECT_EQ(::SendMessageA(Control(IdListBox1), LB_GETCURSEL, 0, 0), LB_ERR);
    ::SendMessageA(Control(IdListBox1), LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "Flashing ..");

    window.SetStatusText("HUZO    MQT-0140A        1.00");
    ::SendMessageA(Control(IdStatusBar1), SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "HUZO    MQT-0140A        1.00");

    window.SetStartEnabled(false);
    window.SetExitEnabled(false);
    window.SetDeviceListEnabled(false);
    EXPECT_FALSE(::IsWindowEnabled(Control(IdBitBtn2)));
    EXPECT_FALSE(::IsWindowEnabled(Control(IdBitBtn3)));
    EXPECT_FALSE(::IsWindowEnabled(Control(IdSelDevice)));
    window.SetStartEnabled(true);
    EXPECT_TRUE(::IsWindowEnabled(Control(IdBitBtn2)));
}

// Counts the position changes that reach the progress bar.
int positionMessages = 0;
// Holds the bar's own window procedure, returned by SetWindowLongPtrA, so CountingProc can pass
// every message on and it can be put back afterwards.
WNDPROC progressProc = nullptr;
// Counts only PBM_SETPOS and forwards every message unchanged, so the bar still moves as usual.
LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PBM_SETPOS) ++positionMessages;
    return ::CallWindowProcA(progressProc, hwnd, message, wParam, lParam);
}

TEST_F(Win32Window, OnlyAPositionThatChangesTheBarReachesIt) {
    HWND bar = Control(IdProgressBar1);
    progressProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingProc)));
    positionMessages = 0;
    window.SetProgressPosition(5);
    window.SetProgressPosition(5);
    window.SetProgressPosition(5);
    // Three calls with the same position send a single message.
    EXPECT_EQ(positionMessages, 1);
    window.SetProgressPosition(20);
    EXPECT_EQ(positionMessages, 2);
    EXPECT_EQ(::SendMessageA(bar, PBM_GETPOS, 0, 0), 20);
    // A new range may move the bar: the next position is sent even when it is the same.
    window.SetProgressRange(0, 50);
    window.SetProgressPosition(20);
    // After SetProgressRange the same position 20 is sent again, raising the count to 3.
    EXPECT_EQ(positionMessages, 3);

    // A scan over 65,534 bytes: one message per pixel of the bar at most, and the bar ends
    // where the last position puts it.
    RECT inner;
    ::GetClientRect(bar, &inner);
    // The bar's drawable width in pixels bounds how many distinct positions it can show.
    const int width = inner.right - inner.left;
    ASSERT_GT(width, 50);
    window.SetProgressRange(0, 65533);
    positionMessages = 0;
    // Positions 0 to 65533 match the range set just before, ending on its top.
    for (int p = 0; p < 65534; ++p) window.SetProgressPosition(p);
    // With a bar 124 pixels wide, say, about 124 of the 65,534 positions are sent, one or so per
    // pixel.
    EXPECT_LE(positionMessages, width + 1);
    EXPECT_GE(positionMessages, width - 1);
    const LRESULT last = ::SendMessageA(bar, PBM_GETPOS, 0, 0);
    // The right side is just width: the last position sent must land on the same end pixel as the
    // range's top, even when it is not 65533 itself.
    EXPECT_EQ(last * width / 65533, 65533LL * width / 65533);
    // Going back is shown too.
    window.SetProgressPosition(0);
    EXPECT_EQ(::SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
    ::SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(progressProc));
}

TEST_F(Win32Window, ReportsTheUsersActions) {
    // Picking a drive with the keyboard.
    window.DeviceListAdd("one");
    window.DeviceListAdd("two");
    window.SetDeviceListIndex(0);
    ::SendMessageA(Control(IdSelDevice), WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(window.DeviceListIndex(), 1);
    // A double click on the status bar.
    ::SendMessageA(Control(IdStatusBar1), WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 5));
    // The buttons.
    ::SendMessageA(Main(), WM_COMMAND, MAKEWPARAM(IdBitBtn2, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Control(IdBitBtn2)));
    ::SendMessageA(Main(), WM_COMMAND, MAKEWPARAM(IdBitBtn3, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Control(IdBitBtn3)));
    // The exact string proves the four actions each produced one event, in order, and nothing
    // else.
    EXPECT_EQ(events.seen, "device status start exit ");
}

// A file list as the shell hands it to a window that accepts files.
HDROP DropOf(const std::string& files) {  // names separated by '\0', ending in two
    const HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + files.size() + 2);
    auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
    // pFiles is the offset of the name list from the start of the header.
    header->pFiles = sizeof(DROPFILES);
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), files.data(), files.size());
    ::GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

TEST_F(Win32Window, ADroppedFileReachesTheFormOutsideAnUpdate) {
    EXPECT_NE(::GetWindowLongPtrA(Main(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    // The first file of a drop of two.
    ::SendMessageA(Main(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf(std::string("C:\\a.pkg\0C:\\b.pkg", 17))), 0);
    EXPECT_EQ(events.seen, "file C:\\a.pkg ");
    // While an update runs the button is off and a drop is not taken.
    window.SetUpdateRunning(true);
    EXPECT_FALSE(::IsWindowEnabled(Control(IdSelectFile)));
    ::SendMessageA(Main(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf("C:\\c.pkg")), 0);
    ::SendMessageA(Main(), WM_COMMAND, MAKEWPARAM(IdSelectFile, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Control(IdSelectFile)));
    // Neither the drop nor the click on the file button during the update was reported.
    EXPECT_EQ(events.seen, "file C:\\a.pkg ");
    window.SetUpdateRunning(false);
    EXPECT_TRUE(::IsWindowEnabled(Control(IdSelectFile)));
}

TEST_F(Win32Window, PaintAndActivationReachTheFormAndClosingEndsTheLoop) {
    // Showing queues activation and paint, which ProcessMessages then delivers to events.
    window.Show(SW_SHOWNORMAL);
    pump.ProcessMessages();
    EXPECT_NE(events.seen.find("activate "), std::string::npos) << events.seen;
    EXPECT_NE(events.seen.find("paint "), std::string::npos) << events.seen;
    // The first control has the focus.
    EXPECT_EQ(::GetFocus(), Control(IdSelDevice));

    // The form closes the window from its paint handler, as it does when start-up gave up.
    events.seen.clear();
    // Close is called from inside the paint handler.
    events.onPaint = [&] { window.Close(); };
    ::InvalidateRect(Main(), nullptr, TRUE);
    ::UpdateWindow(Main());
    EXPECT_EQ(events.seen, "paint ");
    // The window is gone at once, but its quit message is only queued until the pump handles it.
    EXPECT_TRUE(window.Destroyed());
    EXPECT_FALSE(::IsWindow(Main()));
    EXPECT_FALSE(pump.QuitRequested());
    pump.ProcessMessages();
    EXPECT_TRUE(pump.QuitRequested());
    // Run is expected to return right away here; if the quit message had been lost it would wait
    // forever.
    pump.Run();  // returns at once: the quit message already came
}

TEST_F(Win32Window, TheGlyphsHaveTwoLooks) {
    // Draw the Start button into a bitmap, enabled and disabled, and look at the pixels.
    HDC screen = ::GetDC(nullptr);
    // A memory DC with a bitmap made for the screen, so GetPixel compares colours in the screen's
    // format.
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 75, 25);
    ::ReleaseDC(nullptr, screen);
    // The first bitmap is kept so it can be selected back before the drawn one is deleted.
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    // Builds what WM_DRAWITEM would carry for the Start button, draws it over the whole 75 by 25
    // bitmap, and counts pixels of exactly RGB(0, 176, 0) and of the button-shadow colour.
    auto draw = [&](UINT state) {
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.CtlID = IdBitBtn2;
        item.itemState = state;
        item.hwndItem = Control(IdBitBtn2);
        item.hDC = dc;
        item.rcItem = {0, 0, 75, 25};
        DrawGlyphButton(&item, ButtonGlyph::Start);
        int green = 0, shadow = 0;
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 75; ++x) {
                const COLORREF pixel = ::GetPixel(dc, x, y);
                if (pixel == RGB(0, 176, 0)) ++green;
                if (pixel == ::GetSysColor(COLOR_BTNSHADOW)) ++shadow;
            }
        return std::pair<int, int>(green, shadow);
    };
    const auto enabled = draw(0);
    const auto disabled = draw(ODS_DISABLED);
    EXPECT_GT(enabled.first, 20);
    EXPECT_EQ(disabled.first, 0);
    // The disabled look drops the green entirely and draws in shadow colour, at least 21 more such
    // pixels than the enabled look.
    EXPECT_GT(disabled.second, enabled.second + 20);
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    // Every row of both glyphs must be exactly 16 characters long.
    for (ButtonGlyph glyph : {ButtonGlyph::Start, ButtonGlyph::Exit})
        for (int row = 0; row < GlyphSize; ++row) EXPECT_EQ(std::strlen(GlyphRows(glyph)[row]), 16u);
}

struct BoxStyleCase {
    BoxButtons buttons;
    BoxIcon icon;
    bool systemModal;
    unsigned style;
};

// The third case shows systemModal adds MB_SYSTEMMODAL on top of the button and icon styles.
TEST(Win32DialogsStyle, BoxSettingsMapToMessageBoxStyles) {
    const BoxStyleCase cases[] = {
        {BoxButtons::OkCancel, BoxIcon::Exclamation, false, MB_OKCANCEL | MB_ICONEXCLAMATION},
        {BoxButtons::Ok, BoxIcon::Error, false, MB_OK | MB_ICONERROR},
        {BoxButtons::OkCancel, BoxIcon::Warning, true, MB_OKCANCEL | MB_ICONWARNING | MB_SYSTEMMODAL},
    };
    for (const BoxStyleCase& c : cases)
        EXPECT_EQ(Win32Dialogs::BoxStyle(c.buttons, c.icon, c.systemModal), c.style);
}

}  // namespace
}  // namespace huzo::ui

