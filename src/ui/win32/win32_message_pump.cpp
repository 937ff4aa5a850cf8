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

namespace {

// The message numbers outside the user's input, as ranges for PeekMessage's filter: the
// non-client mouse messages (0xA0-0xAD), the keyboard's (WM_KEYFIRST 0x100 to 0x109) and
// the client mouse messages (WM_MOUSEFIRST 0x200 to 0x20E) are left out. A filter of 0 to
// 0 would mean every message, so the first range starts at WM_NULL and ends below 0xA0.
struct MessageRange {
    UINT first;
    UINT last;
};
constexpr MessageRange NotInput[] = {
    {0x0000, 0x009F},
    {0x00AE, 0x00FF},
    {0x010A, 0x01FF},
    {0x020F, 0xFFFFFFFF},
};

}  // namespace

void Win32MessagePump::ProcessMessagesExceptInput() {
    for (const MessageRange& range : NotInput) {
        MSG message;
        while (::PeekMessageA(&message, nullptr, range.first, range.last, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit_ = true;
                continue;
            }
            Dispatch(&message);
        }
    }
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
