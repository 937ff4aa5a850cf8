/*
 * Shows the program's messages and the firmware file chooser as Qt dialogs. Each box is parented
 * to owner_, which SetOwner supplies, and shows its text as plain text. MessageBox turns Qt's
 * exec() result into the form's BoxAnswer.
 */
#include "ui/qt/qt_dialogs.h"

#include "ui/qt/qt_text.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace huzo::ui {

namespace {

QMessageBox::Icon BoxIconOf(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Error: return QMessageBox::Critical;
        case BoxIcon::Warning:
        case BoxIcon::Exclamation: return QMessageBox::Warning;  // one picture on Windows too
        case BoxIcon::Information: return QMessageBox::Information;
    }
    // Reached only for a value outside the listed enumerators.
    return QMessageBox::NoIcon;
}

}  // namespace

void QtDialogs::ShowMessage(std::string_view text) {
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), ToQString(text),
                    QMessageBox::Ok, owner_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

BoxAnswer QtDialogs::MessageBox(std::string_view text, std::string_view caption,
                                BoxButtons buttons, BoxIcon icon, bool systemModal) {
    // Any value other than OkCancel gives an OK-only box.
    const bool withCancel = buttons == BoxButtons::OkCancel;
    QMessageBox box(BoxIconOf(icon), ToQString(caption), ToQString(text),
                    withCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok, owner_);
    box.setTextFormat(Qt::PlainText);  // drive and package texts are shown as they are
    box.setDefaultButton(QMessageBox::Ok);
    // Escape and the title bar's close press this button, so they answer Cancel only where Cancel
    // exists.
    box.setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::Ok);
    if (systemModal) {
        // The nearest a desktop session offers: modal to the whole program, kept on top.
        box.setWindowModality(Qt::ApplicationModal);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    const int result = box.exec();
    // An OK-only box answers Ok however it was closed.
    if (!withCancel) return BoxAnswer::Ok;
    return result == QMessageBox::Ok ? BoxAnswer::Ok : BoxAnswer::Cancel;
}

std::string ChooseFirmwareFileDialog(QWidget* parent) {
    const QString path =
        QFileDialog::getOpenFileName(parent, QStringLiteral("Select File"), QString(),
                                     QStringLiteral("Firmware (*.pkg *.exe huzoflash);;All files (*)"));
    // Converts to the file system's 8-bit encoding, so the path can be handed to the operating
    // system's file calls.
    const QByteArray name = QFile::encodeName(path);
    return std::string(name.constData(), static_cast<std::size_t>(name.size()));
}

}  // namespace huzo::ui
