// Message boxes without an owner window, and the simple message dialog, as Qt boxes.
#pragma once

#include "ui/dialogs.h"

namespace huzo::ui {

class QtDialogs : public Dialogs {
public:
    // OK only; the application's name as caption; no icon.
    void ShowMessage(std::string_view text) override;
    // Closing the box (title bar, Escape) answers Cancel where there is a Cancel button.
    BoxAnswer MessageBox(std::string_view text, std::string_view caption, BoxButtons buttons,
                         BoxIcon icon, bool systemModal) override;
};

}  // namespace huzo::ui
