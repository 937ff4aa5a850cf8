#include "ui/qt/qt_message_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>

#include <xcb/xcb.h>

namespace huzo::ui {

// Asking the system is a system call (poll) on every pass of Qt's event dispatcher, and
// costs more than a whole step of the marker scan, which passes here 65,534 times. Events
// posted inside the program (paint requests, queued calls, events from other threads) are
// delivered at every pass without asking the system; what only the system can report
// waits at most DispatchInterval, far below what a user can notice.
bool QtMessagePump::DisplayLost() {
    const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr) return false;
    // Only on X: other platforms (offscreen, Wayland) have no such connection here.
    const auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    return connection != nullptr && xcb_connection_has_error(connection) != 0;
}

void QtMessagePump::ProcessMessages() {
    if (DisplayLost()) return;
    QCoreApplication::sendPostedEvents();
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDispatch_ < DispatchInterval) return;
    lastDispatch_ = now;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtMessagePump::ProcessMessagesExceptInput() {
    if (DisplayLost()) return;
    QCoreApplication::sendPostedEvents();
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDispatch_ < DispatchInterval) return;
    lastDispatch_ = now;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool QtMessagePump::PumpOneMessage() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr || DisplayLost()) return false;
    return dispatcher->processEvents(QEventLoop::AllEvents);
}

}  // namespace huzo::ui
