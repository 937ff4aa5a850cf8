// The power services of a Linux desktop over D-Bus: systemd-logind's inhibitor lock and
// UPower's battery, asked with QtDBus (it needs a QCoreApplication, not a display).
#pragma once

#include "platform/posix/posix_platform.h"

#include <string>

namespace huzo {

class QtSystemBusPower : public SystemBusPower {
public:
    // busAddress: the bus to ask; empty for the system bus. Tests give a private bus.
    explicit QtSystemBusPower(std::string busAddress = {});
    ~QtSystemBusPower() override;
    QtSystemBusPower(const QtSystemBusPower&) = delete;
    QtSystemBusPower& operator=(const QtSystemBusPower&) = delete;

    // org.freedesktop.login1.Manager.Inhibit(what, who = "HUZOFlash", reason, "block").
    int TakeInhibitor(const char* reason, char* error, std::size_t size) override;
    // org.freedesktop.UPower's OnBattery and the display device's Percentage (when the
    // display device is present); unknown when either cannot be read.
    BatteryStatus Battery() override;

private:
    std::string busAddress_;
    std::string connectionName_;
};

// What the inhibitor lock blocks: shutdown and restart, sleep, idling into sleep, and the
// power, suspend, hibernate keys and the lid switch.
inline constexpr const char* InhibitWhat =
    "shutdown:sleep:idle:handle-power-key:handle-suspend-key:handle-hibernate-key:handle-lid-switch";

}  // namespace huzo
