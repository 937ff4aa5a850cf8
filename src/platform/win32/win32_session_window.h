// A hidden top-level window for the programs that have no window of their own (the
// unattended mode): Windows asks only top-level windows before a session ends, so without
// one nothing could refuse a logout or shutdown while a drive is being flashed. It answers
// WM_QUERYENDSESSION with FALSE while it refuses, and carries the shutdown-block reason
// the platform gives it (Win32Platform::BlockShutdown). It is never shown; its messages
// are passed by the message passes the update makes anyway.
#pragma once

namespace huzo {

// The window's class name, for whoever must find it (tests).
inline constexpr const char* SessionWindowClass = "HUZOFlashSession";

class Win32SessionWindow {
public:
    Win32SessionWindow() = default;
    ~Win32SessionWindow();
    Win32SessionWindow(const Win32SessionWindow&) = delete;
    Win32SessionWindow& operator=(const Win32SessionWindow&) = delete;

    // Creates the window (hidden); false when the system will not.
    bool Create();
    void* Handle() const { return window_; }  // HWND, null before Create

    // While set, the session's end is refused.
    void SetRefusing(bool refusing) { refusing_ = refusing; }
    bool Refusing() const { return refusing_; }

private:
    void* window_ = nullptr;
    volatile bool refusing_ = false;
};

}  // namespace huzo
