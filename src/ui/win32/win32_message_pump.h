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
    // While a drive command is under way: every pending message except the user's input
    // (keys, mouse buttons and moves in and around the windows), which stays queued, in
    // its order, for the next ordinary pass. Paints, timers, posted and sent messages (the
    // session's end asked with WM_QUERYENDSESSION among them) are handled. They are taken
    // by ranges of message numbers, so two posted messages of different ranges may be
    // handled in another order than they were posted (the input keeps its order).
    void ProcessMessagesExceptInput() override;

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
