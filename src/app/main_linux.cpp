// huzoflash on Linux: one copy per machine, the drives found at start, the Qt window.
#include "app/form1.h"
#include "platform/posix/posix_platform.h"
#include "ui/qt/logind_restart.h"
#include "ui/qt/qt_dialogs.h"
#include "ui/qt/qt_main_window.h"
#include "ui/qt/qt_message_pump.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

namespace {

constexpr const char* ApplicationTitle = "HUZOFlash";

void ShowException(const std::exception& error) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(ApplicationTitle),
                    QString::fromLocal8Bit(error.what()), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// An exception that leaves an event handler is shown, and the program ends.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            ShowException(error);
            QCoreApplication::exit(0);
            return true;
        }
    }
};

}  // namespace

// The program takes no arguments; whatever is given is left alone. It always ends with 0.
int main(int argc, char** argv) {
    huzo::PosixPlatform platform;
    // Only the program itself restarts the computer, through the session manager.
    platform.SetRestartHandler([] { huzo::ui::RequestLogindReboot(); });

    Application application(argc, argv);
    // The application's name, not its display name: Qt would append a display name to
    // every window title.
    QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));

    try {
        huzo::ui::QtDialogs dialogs;
        // Drive access starts before the window: the scan runs and entry 0 is current.
        huzo::TAtapi atapi(platform, dialogs);

        // A second copy ends here, silently.
        if (!platform.AcquireSingleInstance("MyAPP")) return 0;

        huzo::ui::QtMainWindow window;
        huzo::TForm1 form(atapi, platform, window, dialogs, huzo::EmbeddedPackageSlots());
        window.SetEvents(&form);
        huzo::ui::QtMessagePump pump;
        platform.SetMessagePump(&pump);

        form.FormCreate();
        window.Show();
        QApplication::exec();

        platform.SetMessagePump(nullptr);
        window.SetEvents(nullptr);
    } catch (const std::exception& error) {
        ShowException(error);
    }
    return 0;
}
