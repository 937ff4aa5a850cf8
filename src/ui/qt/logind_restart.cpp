#include "ui/qt/logind_restart.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace huzo::ui {

void RequestLogindReboot() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Reboot"));
    // interactive: logind may ask the user for authorisation (polkit) where it needs to.
    call << true;
    QDBusConnection::systemBus().call(call, QDBus::NoBlock);
}

}  // namespace huzo::ui
