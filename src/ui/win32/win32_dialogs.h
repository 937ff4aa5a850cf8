// The two windowless dialogs on Win32: the simple message dialog and the owner-less
// message box.
#pragma once

#include "ui/dialogs.h"

#include <string>

namespace huzo::ui {

class Win32Dialogs : public Dialogs {
public:
    // title: the application title, the caption of the simple message dialog.
    explicit Win32Dialogs(std::string title) : title_(std::move(title)) {}

    void ShowMessage(std::string_view text) override;
    BoxAnswer MessageBox(std::string_view text, std::string_view caption, BoxButtons buttons,
                         BoxIcon icon, bool systemModal) override;

    // The MessageBoxA style a box of these settings is shown with.
    static unsigned BoxStyle(BoxButtons buttons, BoxIcon icon, bool systemModal);

private:
    std::string title_;
};

}  // namespace huzo::ui
