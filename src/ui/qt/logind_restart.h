// The computer's restart on Linux: asked of systemd-logind over the system bus.
#pragma once

namespace huzo::ui {

// Sends org.freedesktop.login1.Manager.Reboot(interactive = true) and returns without
// waiting for the answer; whether logind agrees is not examined. As root this reboots
// the machine at once: only the program itself may call it, never a test or the runner.
void RequestLogindReboot();

}  // namespace huzo::ui
