// The two restart requests and the restart itself.
#include "app/window/form1.h"

namespace huzo {

void TForm1::RestartForSetting() {
    askedRestartForSetting = true;
    // How the update ended goes into the history before the computer may go down.
    RecordHistory(true);
    const ui::BoxAnswer answer =
        dialogs.MessageBox(RestartForSettingText, "Warning", ui::BoxButtons::OkCancel, ui::BoxIcon::Warning, true);
    if (answer == ui::BoxAnswer::Ok) RestartComputer();
}

void TForm1::OfferRestart() {
    offeredRestart = true;
    // Where the copy of the old firmware is, before the computer may go down.
    ShowCopyPlace();
    RecordHistory(true);
    const ui::BoxAnswer answer =
        dialogs.MessageBox(OfferRestartText, "Warning", ui::BoxButtons::OkCancel, ui::BoxIcon::Warning, true);
    if (answer == ui::BoxAnswer::Ok) RestartComputer();
}

// The platform asks the system to restart (Windows: shutdown privilege and ExitWindowsEx;
// Linux: the session manager). Its result is not examined: when the system refuses,
// nothing is reported and the caller carries on.
void TForm1::RestartComputer() { platform.RequestRestart(); }

}  // namespace huzo
