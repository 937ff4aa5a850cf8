// A message pump for tests and the headless runner: counts the passes the program makes
// and can run a hook on each, as if a message had arrived then.
#pragma once

#include "platform/platform_services.h"

#include <functional>
#include <utility>

namespace huzo::sim {

class CountingPump : public MessagePump {
public:
    void ProcessMessages() override {
        ++processPasses_;
        if (hook_) hook_();
    }
    // There is never a message waiting.
    bool PumpOneMessage() override {
        ++pumpCalls_;
        if (hook_) hook_();
        return false;
    }

    // Passes made while a command was under way (counted apart; the hook runs too).
    void ProcessMessagesExceptInput() override {
        ++exceptInputPasses_;
        if (hook_) hook_();
    }

    int ProcessPasses() const { return processPasses_; }
    int ExceptInputPasses() const { return exceptInputPasses_; }
    int PumpCalls() const { return pumpCalls_; }
    void SetHook(std::function<void()> hook) { hook_ = std::move(hook); }

private:
    int processPasses_ = 0;
    int exceptInputPasses_ = 0;
    int pumpCalls_ = 0;
    std::function<void()> hook_;
};

}  // namespace huzo::sim
