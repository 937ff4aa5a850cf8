/*
 * Runs TForm1's window handlers against a headless window and scripted dialogs, and maps how they
 * ended to exit statuses. StartUp runs first. Select, Start and Backup then act on the form's list
 * and selection, and Exit closes the window last. List items are mapped to drive table entries
 * through the form's ComboIndexMap.
 */
#include "app/modes/headless_session.h"

#include "app/exit_status.h"

#include "platform/printable_text.h"

#include <cstring>

namespace huzo {

// window_ is declared before form_, so it is built first and the form can take it by reference.
HeadlessSession::HeadlessSession(TAtapi& atapi, PlatformServices& platform, ui::ScriptedDialogs& dialogs,
                                 const ui::EventSink& sink, PackageSlots slots, const CommandWatch& watch)
    : atapi_(atapi), dialogs_(dialogs), watch_(watch), sink_(sink), window_(sink),
      form_(atapi, platform, window_, dialogs, slots) {
    // The form holds a pointer to the caller's watch, which must therefore outlive the session.
    form_.commandWatch = &watch_;
}

int HeadlessSession::StartUp() {
    // Only boxes shown during this start-up are looked at for a Cancel.
    const std::size_t boxesBefore = dialogs_.boxes.size();
    form_.FormCreate();
    form_.FormActivate();
    form_.FormPaint();
    // A damaged or empty package, or an empty identity, decides the status before the window's
    // state does.
    if (form_.PackageDamaged || CountPackages(form_.package.slots) == 0 ||
        form_.package.identity.Text[0] == '\0')
        return ExitPackageDamaged;
    if (!window_.closed) return StillOpen;
    // The window closed; a Cancel answered during start-up means the warning was refused.
    for (std::size_t i = boxesBefore; i < dialogs_.boxes.size(); ++i)
        if (dialogs_.boxes[i].answer == ui::BoxAnswer::Cancel) return ExitRefused;
    return ExitNoFittingDrive;
}

int HeadlessSession::ItemOfDevice(const std::string& device) const {
    // Bounded by both the visible list and the map. Items mapped to a negative or out-of-range
    // drive are skipped. For example, if item 1 maps to drive 2 and drive 2's path equals device,
    // the result is 1.
    for (int item = 0; item < window_.DeviceListCount() && item < ComboIndexMapSize; ++item) {
        const int drive = form_.ComboIndexMap[item];
        if (drive >= 0 && drive < atapi_.DriveCount && device == atapi_.DriveTable[drive].DevicePath) return item;
    }
    return -1;
}

void HeadlessSession::Select(int item) {
    // A list item that is not there cannot be picked.
    if (window_.closed || item < 0 || item >= window_.DeviceListCount()) return;
    window_.SetDeviceListIndex(item);
    form_.SelDeviceChange();
}

int HeadlessSession::Start() {
    form_.BitBtn2Click();
    // The restart offer is made only after the read-back matched.
    return form_.StartStatus();
}

int HeadlessSession::Backup(const std::string& file) {
    const DeviceEntry* entry = SelectedDrive();
    if (entry == nullptr) return ExitNoFittingDrive;
    if (!form_.CopyFirmwareOnly(file)) {
        sink_("error: no copy of the firmware of " + PrintableText(entry->DevicePath) + ": " +
              PrintableText(form_.copyFailure.c_str()));
        return ExitRefused;
    }
    sink_("backup: " + PrintableText(entry->DevicePath) + " to " + PrintableText(form_.copyPath.c_str()));
    return ExitVerified;
}

void HeadlessSession::Exit() {
    // A window already closed, for example by start-up, is not pressed again.
    if (!window_.closed) form_.BitBtn3Click();
}

const DeviceEntry* HeadlessSession::SelectedDrive() const {
    const int drive = form_.SelectedDriveIndex();
    // Any index outside the table, including a negative one for no selection, yields null.
    if (drive < 0 || drive >= atapi_.DriveCount) return nullptr;
    return &atapi_.DriveTable[drive];
}

}  // namespace huzo
