// A private D-Bus bus (dbus-daemon with the session configuration, started for the tests
// and ended with them) and doubles of systemd-logind and UPower served on it from a
// thread of their own, so that the code under test can make blocking calls.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace huzo::test {

class PrivateBus {
public:
    PrivateBus();   // starts dbus-daemon; Address() is empty when that failed
    ~PrivateBus();  // ends it
    const std::string& Address() const { return address_; }

private:
    std::string address_;
    long pid_ = -1;
};

// org.freedesktop.login1.Manager.Inhibit: answers with the write end of a pipe and keeps
// the read end, so a test can tell whether the lock is still held by anyone.
struct InhibitCall {
    std::string what, who, why, mode;
    std::size_t commandsThen;  // what the hook below said at the time of the call
};

class FakeLogind : public QDBusVirtualObject {
public:
    ~FakeLogind() override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }

    std::vector<InhibitCall> Calls();
    // True while some process still holds the write end of the last lock handed out (as it
    // is now).
    bool LastLockHeld();
    // True once every holder has closed the write end of the last lock handed out: waits
    // for that, not for a time.
    bool LastLockGivenBack();
    std::function<std::size_t()> commandsNow;  // noted with each call
    bool refuse = false;                        // answer with an access-denied error

private:
    int LastReadEnd();  // -1: no lock handed out yet

    std::mutex mutex_;
    std::vector<InhibitCall> calls_;
    std::vector<int> readEnds_;
};

// org.freedesktop.UPower: OnBattery, and the display device's IsPresent and Percentage.
class FakeUpower : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }

    std::atomic<bool> onBattery{false};
    std::atomic<bool> present{true};
    std::atomic<double> percentage{100.0};
};

// org.gnome.SessionManager on the session bus: Inhibit answers with a cookie, Uninhibit
// with nothing; every call is recorded before it is answered.
struct SessionCall {
    std::string member;  // "Inhibit" or "Uninhibit"
    std::string appId, reason;
    unsigned windowId = 0, flags = 0, cookie = 0;
};
class FakeGnomeSession : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }
    std::vector<SessionCall> Calls();
    static constexpr unsigned Cookie = 4242;

private:
    std::mutex mutex_;
    std::vector<SessionCall> calls_;
};

// Serves the doubles on the bus from a thread of its own, under the services' names.
class BusServices {
public:
    // Registers logind, UPower and the GNOME session manager as asked (null: that service
    // is absent).
    BusServices(const std::string& address, FakeLogind* logind, FakeUpower* upower,
                FakeGnomeSession* session = nullptr);
    ~BusServices();
    bool Ready() const { return ready_; }

private:
    QThread thread_;
    QObject* anchor_ = nullptr;  // lives in the serving thread; deleted when it ends
    QString name_;
    bool ready_ = false;
};

}  // namespace huzo::test
