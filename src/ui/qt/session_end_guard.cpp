/*
 * Holds off the end of the desktop session while it is held, in two ways that run side by side: a
 * blocking Inhibit call to the session manager on the session bus, whose returned cookie Release
 * hands back through Uninhibit, and an answer to Qt's commitDataRequest that cancels the session's
 * end while holding_ is set. Hold sets holding_ before any bus check, so the commitDataRequest
 * answer still cancels when there is no bus or no cookie was granted. A second Hold while held, or
 * a Release while not held, does nothing.
 */
#include "ui/qt/session_end_guard.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSessionManager>

namespace huzo::ui {

namespace {

constexpr const char* SessionService = "org.gnome.SessionManager";
constexpr const char* SessionPath = "/org/gnome/SessionManager";
constexpr const char* SessionInterface = "org.gnome.SessionManager";
constexpr quint32 InhibitLogout = 1;

}  // namespace

SessionEndGuard::SessionEndGuard(int callTimeoutMs) : callTimeoutMs_(callTimeoutMs) {
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The direct connection runs the answer inside the signal's emission, while the manager
        // reference it is handed is in use.
        QObject::connect(application, &QGuiApplication::commitDataRequest, this,
                         [this](QSessionManager& manager) { AnswerCommitData(manager); }, Qt::DirectConnection);
    }
}

// Releasing here keeps a granted inhibit from outliving the object.
SessionEndGuard::~SessionEndGuard() { Release(); }

void SessionEndGuard::Hold(const QString& reason, quint32 windowId) {
    // Repeated Holds keep the first cookie and make no second Inhibit call.
    if (holding_) return;
    holding_ = true;
    // Only a session bus that is there: without one, libdbus would try to start one.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime.isEmpty() || !QFileInfo::exists(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus"))))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(SessionService),
                                                       QString::fromLatin1(SessionPath),
                                                       QString::fromLatin1(SessionInterface), QStringLiteral("Inhibit"));
    call << QStringLiteral("HUZOFlash") << windowId << reason << InhibitLogout;
    // A timeout or error reply leaves cookie_ at 0 while holding_ stays true.
    const QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs_);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        cookie_ = reply.arguments().at(0).toUInt();
}

void SessionEndGuard::Release() {
    if (!holding_) return;
    holding_ = false;
    // Cookie 0 means no inhibit was granted, so there is nothing to hand back.
    if (cookie_ == 0) return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(SessionService),
                                                       QString::fromLatin1(SessionPath),
                                                       QString::fromLatin1(SessionInterface),
                                                       QStringLiteral("Uninhibit"));
    call << cookie_;
    QDBusConnection::sessionBus().call(call, QDBus::Block, callTimeoutMs_);
    // Cleared so a later Hold starts without a stale cookie.
    cookie_ = 0;
}

void SessionEndGuard::AnswerCommitData(QSessionManager& manager) {
    // Cancelling needs the manager's leave to interact first.
    if (holding_ && manager.allowsInteraction()) {
        manager.cancel();
        // The interaction leave that allowsInteraction obtained is given back after cancelling.
        manager.release();
    }
}

}  // namespace huzo::ui
