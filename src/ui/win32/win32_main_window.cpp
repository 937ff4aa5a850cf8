#include "ui/win32/win32_main_window.h"

#include "platform/win32/windows_api.h"
#include "ui/win32/button_glyphs.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <vector>

namespace huzo::ui {

using namespace win32;

namespace {

// Client area and place of the window.
constexpr int ClientWidth = 298;
constexpr int ClientHeight = 315;
constexpr int WindowLeft = 410;
constexpr int WindowTop = 229;
constexpr DWORD MainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int ItemHeight = 13;
constexpr int DropDownItems = 8;  // items the open drive list shows before it scrolls

// The group boxes, and the controls inside them at their places relative to the box.
constexpr RECT GroupBox1Place = {4, -1, 293, 65};  // left, top, width, height
constexpr RECT GroupBox2Place = {4, 71, 293, 50};

Win32MainWindow* WindowOf(HWND hwnd) {
    return reinterpret_cast<Win32MainWindow*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

// Stores the object given to CreateWindowEx with the window, then forwards every message.
template <bool Application>
LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    Win32MainWindow* window = WindowOf(hwnd);
    if (window == nullptr) return ::DefWindowProcA(hwnd, message, wParam, lParam);
    if constexpr (Application) return window->HandleApplicationMessage(hwnd, message, wParam, lParam);
    else return window->HandleMessage(hwnd, message, wParam, lParam);
}

bool RegisterWindowClass(HINSTANCE instance, const char* name, WNDPROC procedure, HICON icon,
                         HBRUSH background, UINT style) {
    WNDCLASSA windowClass{};
    windowClass.style = style;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name;
    // A second window of the same process (tests) finds the class already there.
    return ::RegisterClassA(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

std::string Text(std::string_view text) {
    return std::string(text);
}

// The status bar and the progress bar. InitCommonControlsEx came with the common controls
// of Internet Explorer 3.0: Windows 95 and NT 4.0 without it have only InitCommonControls,
// which registers every class, and would refuse to start a program importing the other.
void RegisterCommonControls() {
    using InitEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    const HMODULE library = ::GetModuleHandleA("comctl32.dll");
    const auto initEx = library == nullptr ? nullptr
        : reinterpret_cast<InitEx>(reinterpret_cast<void*>(::GetProcAddress(library, "InitCommonControlsEx")));
    if (initEx == nullptr) {
        ::InitCommonControls();
        return;
    }
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    initEx(&controls);
}

}  // namespace

Win32MainWindow::Win32MainWindow(void* instance, Win32MessagePump& pump)
    : instance_(instance), pump_(pump) {}

Win32MainWindow::~Win32MainWindow() {
    if (window_ != nullptr && !destroyed_) ::DestroyWindow(static_cast<HWND>(window_));
    if (application_ != nullptr) ::DestroyWindow(static_cast<HWND>(application_));
    if (font_ != nullptr) ::DeleteObject(static_cast<HFONT>(font_));
}

bool Win32MainWindow::Create(const char* applicationTitle) {
    const HINSTANCE instance = static_cast<HINSTANCE>(instance_);
    RegisterCommonControls();

    // The program's own icon; a program without one (the tests) gets the system's.
    HICON icon = static_cast<HICON>(::LoadImageA(instance, MAKEINTRESOURCEA(MainIconResource),
                                                 IMAGE_ICON, 32, 32, LR_SHARED));
    if (icon == nullptr) icon = ::LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    icon_ = icon;

    if (!RegisterWindowClass(instance, ApplicationWindowClass, WindowProc<true>, icon, nullptr, 0) ||
        !RegisterWindowClass(instance, MainWindowClass, WindowProc<false>, icon,
                             reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), CS_DBLCLKS))
        return false;

    // The application window: never seen itself (no size), it carries the application
    // title, which the taskbar shows for the program, and owns the main window.
    const HWND application = ::CreateWindowExA(
        0, ApplicationWindowClass, applicationTitle,
        WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
        ::GetSystemMetrics(SM_CXSCREEN) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
        nullptr, instance, this);
    if (application == nullptr) return false;
    application_ = application;

    font_ = ::CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");

    RECT frame = {0, 0, ClientWidth, ClientHeight};
    ::AdjustWindowRectEx(&frame, MainStyle, FALSE, 0);
    const HWND window = ::CreateWindowExA(0, MainWindowClass, "", MainStyle, WindowLeft, WindowTop,
                                          frame.right - frame.left, frame.bottom - frame.top,
                                          application, nullptr, instance, this);
    if (window == nullptr) return false;
    window_ = window;
    if (!CreateControls()) return false;
    pump_.SetDialogWindow(window_);
    return true;
}

void* Win32MainWindow::CreateChild(const char* className, const char* text, unsigned long style,
                                   unsigned long exStyle, int x, int y, int width, int height,
                                   int id, void* parent) {
    const HWND child = ::CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x,
                                         y, width, height, static_cast<HWND>(parent),
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                         static_cast<HINSTANCE>(instance_), nullptr);
    if (child != nullptr && font_ != nullptr)
        ::SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return child;
}

bool Win32MainWindow::CreateControls() {
    // Created in tab order (SelDevice, Edit1, the file button, ListBox1, BitBtn2, BitBtn3): each new child
    // goes below the ones before it, and the dialog manager moves along that order. The
    // group boxes come after, below the controls they frame, and clip around them.
    const int g1x = GroupBox1Place.left, g1y = GroupBox1Place.top;
    const int g2x = GroupBox2Place.left, g2y = GroupBox2Place.top;
    void* combo = CreateChild(WC_COMBOBOXA, "", WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 0,
                              g1x + 30, g1y + 25, 227, 21 + DropDownItems * ItemHeight + 2,
                              IdSelDevice, window_);
    void* edit = CreateChild(WC_EDITA, "", WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL,
                             WS_EX_CLIENTEDGE, g2x + 31, g2y + 16, 226, 21, IdEdit1, window_);
    void* selectFile = CreateChild(WC_BUTTONA, "...", WS_TABSTOP | BS_PUSHBUTTON, 0, g2x + 260,
                                   g2y + 16, 24, 21, IdSelectFile, window_);
    void* list = CreateChild(WC_LISTBOXA, "", WS_VSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT,
                             WS_EX_CLIENTEDGE, 0, 160, 298, 136, IdListBox1, window_);
    void* start = CreateChild(WC_BUTTONA, "&Start", WS_TABSTOP | BS_OWNERDRAW, 0, 49, 128, 75, 25,
                              IdBitBtn2, window_);
    void* exit = CreateChild(WC_BUTTONA, "&Exit", WS_TABSTOP | BS_OWNERDRAW, 0, 185, 128, 75, 25,
                             IdBitBtn3, window_);
    void* group1 = CreateChild(WC_BUTTONA, "Select Source : ", BS_GROUPBOX | WS_CLIPSIBLINGS, 0,
                               g1x, g1y, GroupBox1Place.right, GroupBox1Place.bottom, IdGroupBox1,
                               window_);
    void* group2 = CreateChild(WC_BUTTONA, "Select File : ", BS_GROUPBOX | WS_CLIPSIBLINGS, 0, g2x,
                               g2y, GroupBox2Place.right, GroupBox2Place.bottom, IdGroupBox2,
                               window_);
    void* status = CreateChild(STATUSCLASSNAMEA, "",
                               WS_CLIPCHILDREN | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER,
                               0, 0, 296, 298, 19, IdStatusBar1, window_);
    if (combo == nullptr || edit == nullptr || selectFile == nullptr || list == nullptr || start == nullptr ||
        exit == nullptr || group1 == nullptr || group2 == nullptr || status == nullptr)
        return false;
    void* progress = CreateChild(PROGRESS_CLASSA, "", PBS_SMOOTH, 0, 169, 2, 128, 17,
                                 IdProgressBar1, status);
    if (progress == nullptr) return false;

    ::SendMessageA(static_cast<HWND>(combo), CB_SETITEMHEIGHT, 0, ItemHeight);
    ::SendMessageA(static_cast<HWND>(list), LB_SETITEMHEIGHT, 0, ItemHeight);
    // One panel. Its right edge is the bar's right end, as for the last panel of the
    // toolkit's status bar: the drive text is readable up to the progress bar.
    int edges[1] = {-1};
    ::SendMessageA(static_cast<HWND>(status), SB_SETPARTS, 1, reinterpret_cast<LPARAM>(edges));
    ::SendMessageA(static_cast<HWND>(progress), PBM_SETRANGE32, 0, 100);
    // Files dropped from the shell arrive as WM_DROPFILES.
    ::DragAcceptFiles(static_cast<HWND>(window_), TRUE);
    return true;
}

void Win32MainWindow::ChooseFile() {
    if (updateRunning_ || events_ == nullptr || destroyed_) return;
    char path[MAX_PATH] = "";
    OPENFILENAMEA open{};
    // The structure's size of the oldest systems' dialog: Windows 95 and NT 4.0 refuse a
    // larger one, and the fields past it are not needed.
    open.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    open.hwndOwner = static_cast<HWND>(window_);
    open.lpstrFilter = "Firmware (*.pkg;*.exe)\0*.pkg;*.exe\0All files (*.*)\0*.*\0";
    open.nFilterIndex = 1;
    open.lpstrFile = path;
    open.nMaxFile = sizeof path;
    open.lpstrTitle = "Select File";
    open.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
    // Cancel, or a name longer than the buffer: nothing chosen.
    if (!::GetOpenFileNameA(&open)) return;
    path[sizeof path - 1] = '\0';
    TakeFile(path);
}

void Win32MainWindow::TakeDroppedFile(void* handle) {
    const HDROP drop = static_cast<HDROP>(handle);
    // The name of the first file; the drop's memory is given back before the form shows
    // any box.
    std::string path;
    const UINT length = ::DragQueryFileA(drop, 0, nullptr, 0);
    if (length > 0 && length < 32768) {
        std::vector<char> name(static_cast<std::size_t>(length) + 1, '\0');
        if (::DragQueryFileA(drop, 0, name.data(), length + 1) == length) path.assign(name.data(), length);
    }
    ::DragFinish(drop);
    if (!path.empty()) TakeFile(path);
}

void Win32MainWindow::TakeFile(const std::string& path) {
    // Nothing is chosen while an update runs.
    if (updateRunning_ || events_ == nullptr || destroyed_) return;
    events_->OnFileChosen(path);
}

void* Win32MainWindow::Control(ControlId id) const {
    if (window_ == nullptr) return nullptr;
    if (id == IdProgressBar1)
        return ::GetDlgItem(::GetDlgItem(static_cast<HWND>(window_), IdStatusBar1), IdProgressBar1);
    return ::GetDlgItem(static_cast<HWND>(window_), id);
}

void Win32MainWindow::Show(int showCommand) {
    if (window_ == nullptr || destroyed_) return;
    ::ShowWindow(static_cast<HWND>(application_), SW_SHOWNOACTIVATE);
    ::ShowWindow(static_cast<HWND>(window_), showCommand);
    ::UpdateWindow(static_cast<HWND>(window_));
}

std::intptr_t Win32MainWindow::HandleMessage(void* self, unsigned message, std::uintptr_t wParam,
                                             std::intptr_t lParam) {
    const HWND hwnd = static_cast<HWND>(self);
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (events_ == nullptr) return 0;
        if (id == IdSelDevice && code == CBN_SELCHANGE) events_->OnDeviceChange();
        else if (id == IdBitBtn2 && code == BN_CLICKED) events_->OnStart();
        else if (id == IdBitBtn3 && code == BN_CLICKED) events_->OnExit();
        else if (id == IdSelectFile && code == BN_CLICKED) ChooseFile();
        return 0;
    }
    case WM_DROPFILES:
        TakeDroppedFile(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == IdStatusBar1 && header->code == static_cast<UINT>(NM_DBLCLK) &&
            events_ != nullptr)
            events_->OnStatusDoubleClick();
        return 0;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->CtlID == IdBitBtn2) DrawGlyphButton(item, ButtonGlyph::Start);
        else if (item->CtlID == IdBitBtn3) DrawGlyphButton(item, ButtonGlyph::Exit);
        else break;
        return TRUE;
    }
    case WM_CTLCOLORSTATIC:
        // The read-only identity field keeps the colours of an editable one.
        if (reinterpret_cast<HWND>(lParam) == ::GetDlgItem(hwnd, IdEdit1)) {
            const HDC dc = reinterpret_cast<HDC>(wParam);
            ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
            ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<std::intptr_t>(::GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_PAINT:
        // The window paints itself first; then the form sees the paint.
        ::DefWindowProcA(hwnd, message, wParam, lParam);
        if (events_ != nullptr) events_->OnPaint();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            lastFocus_ = ::GetFocus();
            return 0;
        }
        if (HIWORD(wParam) == 0) {  // not minimised: the focus goes back to its control
            HWND focus = static_cast<HWND>(lastFocus_);
            if (focus == nullptr || !::IsChild(hwnd, focus) || !::IsWindowEnabled(focus))
                focus = ::GetNextDlgTabItem(hwnd, nullptr, FALSE);
            if (focus != nullptr) ::SetFocus(focus);
        }
        if (events_ != nullptr) events_->OnActivate();
        return 0;
    case WM_SYSCOMMAND:
        // Minimising the window minimises the program, whose taskbar button is the
        // application window's.
        if ((wParam & 0xFFF0) == SC_MINIMIZE && application_ != nullptr) {
            ::ShowWindow(static_cast<HWND>(application_), SW_MINIMIZE);
            return 0;
        }
        break;
    case WM_CLOSE:
        // While an update runs the title bar, the system menu and Alt+F4 close nothing:
        // the flash must not lose its window halfway. Close() from the program destroys
        // the window directly.
        if (updateRunning_) return 0;
        break;
    case WM_QUERYENDSESSION:
        // The session must not end while the drive is being flashed (the NT family also
        // shows the platform's shutdown-block reason for this window).
        return updateRunning_ ? FALSE : TRUE;
    case WM_DESTROY:
        destroyed_ = true;
        ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

std::intptr_t Win32MainWindow::HandleApplicationMessage(void* self, unsigned message,
                                                        std::uintptr_t wParam,
                                                        std::intptr_t lParam) {
    const HWND hwnd = static_cast<HWND>(self);
    const HWND main = static_cast<HWND>(window_);
    switch (message) {
    case WM_ACTIVATE:
        // Restored from the taskbar: the main window takes over as the active window.
        if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0 && main != nullptr &&
            !destroyed_ && ::IsWindowVisible(main) && ::IsWindowEnabled(main)) {
            ::PostMessageA(hwnd, WM_APP, 0, 0);
        }
        return 0;
    case WM_APP:
        if (main != nullptr && !destroyed_) ::SetActiveWindow(main);
        return 0;
    case WM_QUERYENDSESSION:
        // Both top-level windows give the same answer while an update runs.
        return updateRunning_ ? FALSE : TRUE;
    case WM_CLOSE:
        // Closing the taskbar button closes the main window, which ends the program.
        if (main != nullptr && !destroyed_) ::PostMessageA(main, WM_CLOSE, 0, 0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

void Win32MainWindow::SetTitle(std::string_view title) {
    if (destroyed_ || window_ == nullptr) return;
    ::SetWindowTextA(static_cast<HWND>(window_), Text(title).c_str());
}

namespace {
LRESULT Send(void* control, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    if (control == nullptr) return 0;
    return ::SendMessageA(static_cast<HWND>(control), message, wParam, lParam);
}
}  // namespace

void Win32MainWindow::DeviceListClear() {
    Send(Control(IdSelDevice), CB_RESETCONTENT);
}

void Win32MainWindow::DeviceListAdd(std::string_view item) {
    const std::string text = Text(item);
    Send(Control(IdSelDevice), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int Win32MainWindow::DeviceListCount() const {
    return static_cast<int>(Send(Control(IdSelDevice), CB_GETCOUNT));
}

int Win32MainWindow::DeviceListIndex() const {
    return static_cast<int>(Send(Control(IdSelDevice), CB_GETCURSEL));
}

void Win32MainWindow::SetDeviceListIndex(int index) {
    Send(Control(IdSelDevice), CB_SETCURSEL, static_cast<WPARAM>(index));
}

std::string Win32MainWindow::DeviceListItem(int index) const {
    void* combo = Control(IdSelDevice);
    const LRESULT length = Send(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    if (length == CB_ERR || length < 0) return {};
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    Send(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    return std::string(text.data());
}

void Win32MainWindow::SetDeviceListEnabled(bool enabled) {
    if (void* combo = Control(IdSelDevice)) ::EnableWindow(static_cast<HWND>(combo), enabled);
}

void Win32MainWindow::RepaintDeviceList() {
    if (void* combo = Control(IdSelDevice))
        ::RedrawWindow(static_cast<HWND>(combo), nullptr, nullptr,
                       RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void Win32MainWindow::SetEditText(std::string_view text) {
    if (void* edit = Control(IdEdit1)) ::SetWindowTextA(static_cast<HWND>(edit), Text(text).c_str());
}

void Win32MainWindow::SetStartEnabled(bool enabled) {
    if (void* button = Control(IdBitBtn2)) ::EnableWindow(static_cast<HWND>(button), enabled);
}

void Win32MainWindow::SetExitEnabled(bool enabled) {
    if (void* button = Control(IdBitBtn3)) ::EnableWindow(static_cast<HWND>(button), enabled);
}

void Win32MainWindow::LogAdd(std::string_view line) {
    const std::string text = Text(line);
    Send(Control(IdListBox1), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Win32MainWindow::LogClear() {
    Send(Control(IdListBox1), LB_RESETCONTENT);
}

int Win32MainWindow::LogCount() const {
    return static_cast<int>(Send(Control(IdListBox1), LB_GETCOUNT));
}

void Win32MainWindow::LogSelect(int index) {
    Send(Control(IdListBox1), LB_SETCURSEL, static_cast<WPARAM>(index));
}

void Win32MainWindow::RepaintLog() {
    if (void* list = Control(IdListBox1))
        ::RedrawWindow(static_cast<HWND>(list), nullptr, nullptr,
                       RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_FRAME);
}

void Win32MainWindow::SetProgressRange(int minimum, int maximum) {
    Send(Control(IdProgressBar1), PBM_SETRANGE32, static_cast<WPARAM>(minimum),
         static_cast<LPARAM>(maximum));
    progressMin_ = minimum;
    progressMax_ = maximum;
    // The bar may have moved its position into the new range: the next one is sent.
    progressPosition_ = INT_MIN;
    progressPixels_ = INT_MIN;
}

void Win32MainWindow::SetProgressPosition(int position) {
    // The update sets the position once per command or per byte scanned (65,534 times in
    // a row in the marker scan), and each change makes the bar redraw. Only a position that
    // changes the width of the filled part, as the bar computes it, reaches the control.
    if (position == progressPosition_) return;
    void* bar = Control(IdProgressBar1);
    if (bar == nullptr) return;
    if (progressWidth_ == 0) {
        RECT inner;
        ::GetClientRect(static_cast<HWND>(bar), &inner);
        progressWidth_ = inner.right - inner.left > 0 ? inner.right - inner.left : 1;
    }
    int pixels = 0;
    if (progressMax_ > progressMin_) {
        const long long clamped = position < progressMin_ ? progressMin_
                                  : position > progressMax_ ? progressMax_
                                                            : position;
        pixels = static_cast<int>((clamped - progressMin_) * progressWidth_ /
                                  (static_cast<long long>(progressMax_) - progressMin_));
    }
    progressPosition_ = position;
    if (pixels == progressPixels_) return;
    Send(bar, PBM_SETPOS, static_cast<WPARAM>(position));
    progressPixels_ = pixels;
    ++progressUpdates_;
}

void Win32MainWindow::RepaintProgress() {
    // A new position has already invalidated the bar: painting what is pending is enough.
    if (void* bar = Control(IdProgressBar1)) ::UpdateWindow(static_cast<HWND>(bar));
}

void Win32MainWindow::SetStatusText(std::string_view text) {
    const std::string value = Text(text);
    Send(Control(IdStatusBar1), SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(value.c_str()));
}

void Win32MainWindow::SetUpdateRunning(bool running) {
    updateRunning_ = running;
    if (void* button = Control(IdSelectFile)) ::EnableWindow(static_cast<HWND>(button), !running);
}

void Win32MainWindow::Close() {
    // Destroying the window posts the quit message (WM_DESTROY above).
    if (window_ != nullptr && !destroyed_) ::DestroyWindow(static_cast<HWND>(window_));
}

}  // namespace huzo::ui
