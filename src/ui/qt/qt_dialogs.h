// Message boxes and the simple message dialog as Qt boxes, owned by the main window once
// there is one.
#pragma once

#include "ui/dialogs.h"

#include <string>

class QWidget;

namespace huzo::ui {

class QtDialogs : public Dialogs {
public:
    // The window every dialog is shown over from now on (null: none). A box with the main
    // window as its parent blocks it while it shows, so nothing in the window (Start in
    // particular) can be pressed behind the box.
    void SetOwner(QWidget* owner) { owner_ = owner; }

    // OK only; the application's name as caption; no icon.
    void ShowMessage(std::string_view text) override;
    // Closing the box (title bar, Escape) answers Cancel where there is a Cancel button.
    BoxAnswer MessageBox(std::string_view text, std::string_view caption, BoxButtons buttons,
                         BoxIcon icon, bool systemModal) override;

private:
    QWidget* owner_ = nullptr;
};

// The Open dialog for a firmware file (packages, program images, any file), owned by
// parent (none: a window of its own). The path in the system's encoding; empty when the
// user cancelled.
std::string ChooseFirmwareFileDialog(QWidget* parent);

}  // namespace huzo::ui
