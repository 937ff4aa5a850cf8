/*
 * Starts a throwaway dbus-daemon and serves fake logind, UPower and GNOME session manager objects
 * on it. Each fake records what callers asked, so a test can check it afterwards. PrivateBus
 * controls the daemon's lifetime through its pid. BusServices moves the fakes onto its own thread,
 * connects there under a per-instance connection name and registers each service, so handleMessage
 * runs on that thread while the test reads Calls() from another; that is why recorded calls sit
 * behind a mutex. FakeLogind hands out pipe write ends as inhibit locks and keeps the read ends to
 * watch for their release.
 */
#include "private_bus.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QMetaObject>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace huzo::test {

PrivateBus::PrivateBus() {
    // --fork: the daemon prints its address and pid and runs on in the background.
    FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    // On failure address_ stays empty and pid_ stays -1, so Address() reports it and the
    // destructor signals nothing.
    if (out == nullptr) return;
    char address[512] = {};
    char pid[32] = {};
    // Both lines must arrive; if either is missing the address stays empty and the bus counts as
    // not started.
    if (std::fgets(address, sizeof address, out) != nullptr && std::fgets(pid, sizeof pid, out) != nullptr) {
        address_ = address;
        while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
        // A pid line that doesn't parse gives 0, which the destructor's pid_ > 0 check skips.
        pid_ = std::atol(pid);
    }
    ::pclose(out);
}

PrivateBus::~PrivateBus() {
    // Only a positive pid is signalled, since kill with 0 would reach the whole process group.
    if (pid_ > 0) ::kill(static_cast<pid_t>(pid_), SIGTERM);
}

FakeLogind::~FakeLogind() {
    for (int fd : readEnds_) ::close(fd);
}

bool FakeLogind::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    // Anything other than Manager.Inhibit is reported as not handled here.
    if (message.interface() != QLatin1String("org.freedesktop.login1.Manager") ||
        message.member() != QLatin1String("Inhibit"))
        return false;
    const QList<QVariant> args = message.arguments();
    InhibitCall call{};
    // A call with any other argument count is still recorded and answered, with empty strings.
    if (args.size() == 4) {
        call.what = args[0].toString().toStdString();
        call.who = args[1].toString().toStdString();
        call.why = args[2].toString().toStdString();
        call.mode = args[3].toString().toStdString();
    }
    // If set, commandsNow snapshots a count from the code under test at the moment of the call; if
    // unset, 0 is recorded.
    call.commandsThen = commandsNow ? commandsNow() : 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    QDBusConnection bus(connection);
    // A refused call has already been recorded, so a test still sees the attempt.
    if (refuse) {
        bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                          QStringLiteral("Permission denied")));
        return true;
    }
    int ends[2];
    if (::pipe(ends) != 0) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readEnds_.push_back(ends[0]);
    }
    QDBusUnixFileDescriptor handed(ends[1]);  // a copy goes with the reply
    ::close(ends[1]);
    bus.send(message.createReply(QVariant::fromValue(handed)));
    return true;
}

std::vector<InhibitCall> FakeLogind::Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

namespace {

// Whether the read end reports a hang-up (every copy of the write end closed), waiting up
// to waitMs for one.
bool HungUp(int fd, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    // POLLHUP is reported without being requested; a timeout or error counts as not hung up, and a
    // waitMs of 0 never blocks.
    return ::poll(&p, 1, waitMs) == 1 && (p.revents & POLLHUP) != 0;
}

// Long enough for any machine: the wait ends as soon as the hang-up comes.
constexpr int GivenBackWithinMs = 60 * 1000;

}  // namespace

int FakeLogind::LastReadEnd() {
    std::lock_guard<std::mutex> lock(mutex_);
    return readEnds_.empty() ? -1 : readEnds_.back();
}

bool FakeLogind::LastLockHeld() {
    const int fd = LastReadEnd();
    // With a zero wait this is a snapshot: no hang-up yet means some copy of the write end is
    // still open.
    return fd >= 0 && !HungUp(fd, 0);
}

bool FakeLogind::LastLockGivenBack() {
    const int fd = LastReadEnd();
    // The reply's own copy of the write end is closed by the sending thread once the reply
    // is out, which a busy machine may leave for later: wait for the hang-up itself.
    return fd >= 0 && HungUp(fd, GivenBackWithinMs);
}

bool FakeUpower::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties") ||
        message.member() != QLatin1String("Get") || message.arguments().size() != 2)
        return false;
    const QString interface = message.arguments()[0].toString();
    const QString name = message.arguments()[1].toString();
    // SubPath registration routes the DisplayDevice path here too; any other path is treated as
    // the manager object.
    const bool display = message.path() == QLatin1String("/org/freedesktop/UPower/devices/DisplayDevice");
    QVariant value;
    if (!display && interface == QLatin1String("org.freedesktop.UPower") && name == QLatin1String("OnBattery"))
        value = QVariant(onBattery.load());
    else if (display && interface == QLatin1String("org.freedesktop.UPower.Device") &&
             name == QLatin1String("IsPresent"))
        value = QVariant(present.load());
    else if (display && interface == QLatin1String("org.freedesktop.UPower.Device") &&
             name == QLatin1String("Percentage"))
        value = QVariant(percentage.load());
    QDBusConnection bus(connection);
    // An unknown interface, property or path gets UnknownProperty, with the property name as its
    // text.
    if (!value.isValid()) {
        bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), name));
        return true;
    }
    // Wrapping in QDBusVariant sends the value as a D-Bus variant, the type Properties.Get
    // returns.
    bus.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
    return true;
}

bool FakeGnomeSession::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.interface() != QLatin1String("org.gnome.SessionManager")) return false;
    const QList<QVariant> args = message.arguments();
    SessionCall call;
    call.member = message.member().toStdString();
    QDBusMessage reply;
    if (call.member == "Inhibit" && args.size() == 4) {
        call.appId = args[0].toString().toStdString();
        call.windowId = args[1].toUInt();
        call.reason = args[2].toString().toStdString();
        call.flags = args[3].toUInt();
        // Every Inhibit gets the same Cookie, so a test knows what the following Uninhibit should
        // carry.
        reply = message.createReply(QVariant::fromValue(static_cast<quint32>(Cookie)));
    } else if (call.member == "Uninhibit" && args.size() == 1) {
        call.cookie = args[0].toUInt();
        reply = message.createReply();
    } else {
        // Other members, or known ones with the wrong argument count, are neither recorded nor
        // answered here.
        return false;
    }
    // Noted before the answer goes out: a caller that has its answer finds its call here,
    // however late this thread runs again after sending.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    QDBusConnection(connection).send(reply);
    return true;
}

std::vector<SessionCall> FakeGnomeSession::Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

BusServices::BusServices(const std::string& address, FakeLogind* logind, FakeUpower* upower,
                         FakeGnomeSession* session) {
    // A fresh counter value per instance keeps each named connection distinct within the process.
    static int serial = 0;
    name_ = QStringLiteral("huzo-fake-services-%1").arg(++serial);
    anchor_ = new QObject;
    // anchor_ exists only as an invokeMethod target living in the serving thread; the finished
    // signal deletes it there.
    anchor_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, anchor_, &QObject::deleteLater);
    // The fakes are moved before the thread starts, so their messages are handled on the serving
    // thread.
    if (logind) logind->moveToThread(&thread_);
    if (upower) upower->moveToThread(&thread_);
    if (session) session->moveToThread(&thread_);
    thread_.start();
    // The connection and its objects are set up in the serving thread.
    const QString addressText = QString::fromStdString(address);
    const QString name = name_;
    bool ready = false;
    // BlockingQueuedConnection holds the constructor until the lambda has run, which keeps the
    // by-reference captures valid.
    QMetaObject::invokeMethod(
        anchor_,
        [&] {
            QDBusConnection bus = QDBusConnection::connectToBus(addressText, name);
            if (!bus.isConnected()) return;
            // ready turns true only once connected, and each && stops at the first failed
            // registration, so one failure leaves Ready() false.
            ready = true;
            if (logind) {
                ready = ready && bus.registerService(QStringLiteral("org.freedesktop.login1")) &&
                        bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), logind);
            }
            if (upower) {
                ready = ready && bus.registerService(QStringLiteral("org.freedesktop.UPower")) &&
                        bus.registerVirtualObject(QStringLiteral("/org/freedesktop/UPower"), upower,
                                                  QDBusConnection::SubPath);
            }
            if (session) {
                ready = ready && bus.registerService(QStringLiteral("org.gnome.SessionManager")) &&
                        bus.registerVirtualObject(QStringLiteral("/org/gnome/SessionManager"), session);
            }
        },
        Qt::BlockingQueuedConnection);
    ready_ = ready;
}

BusServices::~BusServices() {
    const QString name = name_;
    // Disconnecting inside the serving thread, and waiting for it, ends message delivery before
    // the thread quits and deletes anchor_.
    QMetaObject::invokeMethod(anchor_, [name] { QDBusConnection::disconnectFromBus(name); },
                              Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

}  // namespace huzo::test
