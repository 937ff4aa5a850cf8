// Window-message processing for the update's waits, on Qt's event loop.
#pragma once

#include "platform/platform_services.h"

namespace huzo::ui {

class QtMessagePump : public MessagePump {
public:
    // Every pending event, posted and from the window system.
    void ProcessMessages() override;
    // Qt offers no "one message" step: this runs one pass of the event dispatcher without
    // waiting, which handles what is pending at that moment (possibly more than one
    // event) and nothing that arrives later. True when the pass handled something.
    bool PumpOneMessage() override;
};

}  // namespace huzo::ui
