/*
 * Creates the hidden session window and answers the system's end-of-session query for it. Create
 * hands this object to CreateWindowExA as the creation parameter. The procedure keeps that pointer
 * in the window's user data from WM_NCCREATE on and reads it back on WM_QUERYENDSESSION, so the
 * object must stay where it is while the window lives.
 */
#include "platform/win32/win32_session_window.h"

#include "platform/win32/windows_api.h"

namespace huzo {

namespace {

LRESULT CALLBACK SessionWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == WM_QUERYENDSESSION) {
        const auto* self = reinterpret_cast<const Win32SessionWindow*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        // While no pointer is stored yet, the session may end; FALSE refuses it only while
        // Refusing() is set.
        return self != nullptr && self->Refusing() ? FALSE : TRUE;
    }
    // WM_NCCREATE also goes on to here, because the default procedure must answer it for the
    // creation to succeed.
    return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

Win32SessionWindow::~Win32SessionWindow() {
    if (window_ != nullptr) ::DestroyWindow(static_cast<HWND>(window_));
}

bool Win32SessionWindow::Create() {
    if (window_ != nullptr) return true;
    const HINSTANCE instance = ::GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &SessionWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = SessionWindowClass;
    if (::RegisterClassA(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    // Top level (not a message-only window, which the session's end never asks), never
    // shown, and not in the taskbar.
    window_ = ::CreateWindowExA(WS_EX_TOOLWINDOW, SessionWindowClass, "HUZOFlash", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, instance, this);
    return window_ != nullptr;
}

}  // namespace huzo
