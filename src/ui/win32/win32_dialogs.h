// The two dialogs on Win32: the simple message dialog and the message box, both owned by
// the main window once there is one.
#pragma once

#include "ui/dialogs.h"

#include <string>

namespace huzo::ui {

class Win32Dialogs : public Dialogs {
public:
    // title: the application title, the caption of the simple message dialog.
    explicit Win32Dialogs(std::string title) : title_(std::move(title)) {}

    // The window every dialog is shown over from now on (an HWND; null: none). A box owned
    // by the main window keeps it disabled while it shows, so nothing in the window (Start
    // in particular) can be pressed behind the box.
    void SetOwner(void* window) { owner_ = window; }

    void ShowMessage(std::string_view text) override;
    BoxAnswer MessageBox(std::string_view text, std::string_view caption, BoxButtons buttons,
                         BoxIcon icon, bool systemModal) override;

    // The MessageBoxA style a box of these settings is shown with.
    static unsigned BoxStyle(BoxButtons buttons, BoxIcon icon, bool systemModal);

private:
    std::string title_;
    void* owner_ = nullptr;
};

}  // namespace huzo::ui
