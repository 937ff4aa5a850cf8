#include "ui/win32/win32_message_pump.h"

#include "platform/win32/windows_api.h"

namespace huzo::ui {

void Win32MessagePump::ProcessMessages() {
    while (PumpOneMessage()) {
    }
}

bool Win32MessagePump::PumpOneMessage() {
    MSG message;
    if (!::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
    if (message.message == WM_QUIT) {
        // Taken off the queue in the middle of a wait: kept for the main loop.
        quit_ = true;
        return true;
    }
    Dispatch(&message);
    return true;
}

void Win32MessagePump::Run() {
    MSG message;
    while (!quit_) {
        const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            quit_ = true;
            break;
        }
        Dispatch(&message);
    }
}

void Win32MessagePump::Dispatch(void* raw) {
    MSG& message = *static_cast<MSG*>(raw);
    const HWND dialog = static_cast<HWND>(dialogWindow_);
    if (dialog != nullptr && ::IsWindow(dialog) && ::IsDialogMessageA(dialog, &message)) return;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
}

}  // namespace huzo::ui
