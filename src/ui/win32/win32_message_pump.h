// The message pump of the user-interface thread: the main loop and the "process pending
// messages" passes of the long waits share one dispatch, which also gives the main window
// its keyboard navigation (Tab between controls) through the dialog manager.
#pragma once

#include "platform/platform_services.h"

namespace huzo::ui {

class Win32MessagePump : public MessagePump {
public:
    // The window whose controls Tab moves between (null: none yet).
    void SetDialogWindow(void* hwnd) { dialogWindow_ = hwnd; }

    void ProcessMessages() override;
    bool PumpOneMessage() override;

    // Runs the message loop until the quit message arrives, also when one of the passes
    // above took it off the queue.
    void Run();
    bool QuitRequested() const { return quit_; }

private:
    void Dispatch(void* message);
    void* dialogWindow_ = nullptr;
    bool quit_ = false;
};

}  // namespace huzo::ui
