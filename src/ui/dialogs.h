// Windowless dialogs: the simple message dialog and the owner-less message box.
#pragma once

#include <string_view>

namespace huzo::ui {

enum class BoxButtons { Ok, OkCancel };
enum class BoxIcon { Warning, Error, Exclamation, Information };
enum class BoxAnswer { Ok, Cancel };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The simple message dialog (one OK button, the application title as caption).
    virtual void ShowMessage(std::string_view text) = 0;
    // A message box without an owner window. Closing the box counts as Cancel.
    virtual BoxAnswer MessageBox(std::string_view text, std::string_view caption,
                                 BoxButtons buttons, BoxIcon icon, bool systemModal) = 0;
};

}  // namespace huzo::ui
