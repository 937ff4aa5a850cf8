// Message boxes through MessageBoxA.
#include "ui/win32/win32_dialogs.h"

#include "platform/win32/windows_api.h"

namespace huzo::ui {

void Win32Dialogs::ShowMessage(std::string_view text) {
    // Modal to the main window, or before there is one to the window the user is working
    // in; one OK button, the application title as caption.
    const std::string message(text);
    HWND owner = owner_ != nullptr ? static_cast<HWND>(owner_) : ::GetActiveWindow();
    ::MessageBoxA(owner, message.c_str(), title_.c_str(), MB_OK);
}

unsigned Win32Dialogs::BoxStyle(BoxButtons buttons, BoxIcon icon, bool systemModal) {
    unsigned style = buttons == BoxButtons::OkCancel ? MB_OKCANCEL : MB_OK;
    switch (icon) {
    case BoxIcon::Warning: style |= MB_ICONWARNING; break;
    case BoxIcon::Exclamation: style |= MB_ICONEXCLAMATION; break;
    case BoxIcon::Error: style |= MB_ICONERROR; break;
    case BoxIcon::Information: style |= MB_ICONINFORMATION; break;
    }
    if (systemModal) style |= MB_SYSTEMMODAL;
    return style;
}

BoxAnswer Win32Dialogs::MessageBox(std::string_view text, std::string_view caption,
                                   BoxButtons buttons, BoxIcon icon, bool systemModal) {
    const std::string message(text);
    const std::string title(caption);
    const int answer = ::MessageBoxA(static_cast<HWND>(owner_), message.c_str(), title.c_str(),
                                     BoxStyle(buttons, icon, systemModal));
    // Closing the box (Esc, the title bar) gives IDCANCEL, and so does a failed call.
    return answer == IDOK ? BoxAnswer::Ok : BoxAnswer::Cancel;
}

}  // namespace huzo::ui
