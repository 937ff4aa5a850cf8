// What the window programs (huzoflash on Linux, huzoflash.exe) hand their window: every
// event of the window goes to the form's handler, and what the program does once a Start
// has ended is done here, the same on every system.
#pragma once

#include "app/window/form1.h"
#include "app/records/log_file.h"
#include "platform/platform_services.h"
#include "ui/main_window.h"

#include <string>

namespace huzo {

class WindowProgramEvents final : public ui::WindowEvents {
public:
    // log: the program's --log (one that is not open takes nothing).
    WindowProgramEvents(TForm1& form, PlatformServices& platform, LogFile& log)
        : form_(form), platform_(platform), log_(log) {}

    void OnPaint() override;
    void OnActivate() override;
    void OnDeviceChange() override;
    void OnStatusDoubleClick() override;
    // Start; once its update has ended and given everything back, a request to end the
    // program held back during it is reported and acted on.
    void OnStart() override;
    void OnExit() override;
    void OnFileChosen(const std::string& path) override;

private:
    TForm1& form_;
    PlatformServices& platform_;
    LogFile& log_;
};

}  // namespace huzo
