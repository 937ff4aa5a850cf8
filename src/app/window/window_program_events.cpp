/*
 * Each window event is passed on to the TForm1 handler for it; only Start does more.
 */
#include "app/window/window_program_events.h"

#include "app/modes/program_modes.h"

namespace huzo {

void WindowProgramEvents::OnPaint() { form_.FormPaint(); }

void WindowProgramEvents::OnActivate() { form_.FormActivate(); }

void WindowProgramEvents::OnDeviceChange() { form_.SelDeviceChange(); }

void WindowProgramEvents::OnStatusDoubleClick() { form_.StatusBar1DblClick(); }

// An end request held while Start's update ran is reported to the log and acted on only after
// BitBtn2Click returns.
void WindowProgramEvents::OnStart() {
    form_.BitBtn2Click();
    ReportHeldEndRequest(platform_, log_);
    platform_.ActOnHeldEndRequest();
}

void WindowProgramEvents::OnExit() { form_.BitBtn3Click(); }

void WindowProgramEvents::OnFileChosen(const std::string& path) { form_.ChooseFirmwareFile(path); }

}  // namespace huzo
