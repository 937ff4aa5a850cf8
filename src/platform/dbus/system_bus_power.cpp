/*
 * Talks to systemd-logind and UPower over D-Bus through Qt: TakeInhibitor asks logind for a
 * blocking inhibitor lock and hands back its own copy of the lock descriptor, and Battery reads
 * UPower's OnBattery plus the display device's presence and charge. Each call opens its connection
 * anew: an empty bus address means the system bus, any other a private connection under a name
 * unique to this object, which the destructor drops. Failure gives -1 with a message in error, or
 * a BatteryStatus whose known stays false.
 */
#include "platform/dbus/system_bus_power.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

#include <fcntl.h>

#include <cstdio>

namespace huzo {

namespace {

// A bus service that does not answer within this time is taken as absent.
constexpr int CallTimeoutMs = 5000;

QDBusConnection Bus(const std::string& address, const std::string& name) {
    if (address.empty()) return QDBusConnection::systemBus();
    return QDBusConnection::connectToBus(QString::fromStdString(address), QString::fromStdString(name));
}

// One property through org.freedesktop.DBus.Properties.Get; false when it cannot be read.
bool GetProperty(QDBusConnection& bus, const char* path, const char* interface, const char* name,
                 QVariant& value) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.UPower"), QString::fromLatin1(path),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QString::fromLatin1(interface) << QString::fromLatin1(name);
    // A blocking call that times out comes back as an error reply, so a silent service reads as
    // false here.
    const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
    // Get answers with one variant argument; an invalid unwrapped value counts as unreadable.
    value = reply.arguments().at(0).value<QDBusVariant>().variant();
    return value.isValid();
}

}  // namespace

QtSystemBusPower::QtSystemBusPower(std::string busAddress) : busAddress_(std::move(busAddress)) {
    char name[64];
    // The object's address makes the name distinct among live objects, so two of them never share
    // one named private connection.
    std::snprintf(name, sizeof name, "huzo-power-%p", static_cast<void*>(this));
    connectionName_ = name;
}

QtSystemBusPower::~QtSystemBusPower() {
    // Only a private connection was opened by name; the shared system bus is left connected.
    if (!busAddress_.empty()) QDBusConnection::disconnectFromBus(QString::fromStdString(connectionName_));
}

int QtSystemBusPower::TakeInhibitor(const char* reason, char* error, std::size_t size) {
    QDBusConnection bus = Bus(busAddress_, connectionName_);
    if (!bus.isConnected()) {
        std::snprintf(error, size, "no system bus: %s", bus.lastError().message().toLocal8Bit().constData());
        return -1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // The reason comes as Latin-1 text: whatever bytes it holds, D-Bus gets valid UTF-8.
    call << QString::fromLatin1(InhibitWhat) << QStringLiteral("HUZOFlash") << QString::fromLatin1(reason)
         << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, CallTimeoutMs);
    // Inhibit answers with exactly one descriptor; an error reply passes on its message, any other
    // answer is reported as unexpected.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        std::snprintf(error, size, "systemd-logind: %s",
                      reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage().toLocal8Bit().constData()
                                                                 : "unexpected answer");
        return -1;
    }
    const auto lock = reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
    // Our own copy: the reply's descriptor is closed with the reply.
    const int fd = lock.isValid() ? ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) std::snprintf(error, size, "systemd-logind gave no lock");
    return fd;
}

BatteryStatus QtSystemBusPower::Battery() {
    BatteryStatus status;
    QDBusConnection bus = Bus(busAddress_, connectionName_);
    if (!bus.isConnected()) return status;
    QVariant onBattery;
    if (!GetProperty(bus, "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery", onBattery))
        return status;
    const char* display = "/org/freedesktop/UPower/devices/DisplayDevice";
    QVariant present;
    QVariant percentage;
    // Without a present display device there is no charge to report, so status stays unknown.
    if (!GetProperty(bus, display, "org.freedesktop.UPower.Device", "IsPresent", present) || !present.toBool() ||
        !GetProperty(bus, display, "org.freedesktop.UPower.Device", "Percentage", percentage))
        return status;
    bool ok = false;
    const double percent = percentage.toDouble(&ok);
    // A charge that is not a number or lies outside 0 to 100 leaves status unknown rather than
    // reporting it.
    if (!ok || percent < 0 || percent > 100) return status;
    // Set only here, after every property was read and checked.
    status.known = true;
    status.onBattery = onBattery.toBool();
    // Rounded down: 24.9 % is below a quarter.
    status.percent = static_cast<int>(percent);
    return status;
}

}  // namespace huzo
