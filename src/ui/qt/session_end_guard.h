// Keeping the user's session from ending while a drive is flashed (Linux window). Two ways,
// both taken where the desktop offers them: the session manager's own inhibit call on the
// session bus with the logout flag (org.gnome.SessionManager.Inhibit; GNOME, and desktops
// that serve the same interface), and Qt's session management, where the session asks the
// program before it ends (commitDataRequest) and is told to cancel. A desktop with neither,
// or one that ends the session without asking, is not held back (see the README).
#pragma once

#include <QObject>
#include <QString>

class QSessionManager;

namespace huzo::ui {

class SessionEndGuard : public QObject {
public:
    // How long a call to the session manager may take: one that does not answer must not
    // hold up Start, which goes on without it.
    static constexpr int CallTimeoutMs = 2000;

    explicit SessionEndGuard(int callTimeoutMs = CallTimeoutMs);
    ~SessionEndGuard() override;
    SessionEndGuard(const SessionEndGuard&) = delete;
    SessionEndGuard& operator=(const SessionEndGuard&) = delete;

    // Holds the session from ending until Release; reason is shown by the desktop.
    // windowId: the window's X id where there is one (0 otherwise). Nothing when held.
    void Hold(const QString& reason, quint32 windowId);
    void Release();
    bool Holding() const { return holding_; }
    // The session bus inhibit's cookie (0: none was granted).
    quint32 Cookie() const { return cookie_; }

    // The answer to the session's question before it ends: cancel while held.
    void AnswerCommitData(QSessionManager& manager);

private:
    int callTimeoutMs_;
    bool holding_ = false;
    quint32 cookie_ = 0;
};

}  // namespace huzo::ui
