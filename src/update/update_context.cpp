/*
 * Turns the update steps' log, progress, identity and drive-selection requests into calls on the
 * window's controls, and lets any step give back the running update's protection through the
 * context.
 */
#include "update/update_context.h"

#include "update/update_protection.h"

#include <cstdarg>
#include <cstdio>

namespace huzo {

UpdateContext::UpdateContext(TAtapi& atapiIn, PlatformServices& platformIn,
                             ui::MainWindow& windowIn, PackageSlots slots)
    : atapi(atapiIn), platform(platformIn), window(windowIn) {
    package.slots = slots;
}

void UpdateContext::AddLogLine(std::string_view text) {
    window.LogAdd(text);
    window.RepaintLog();
    window.LogSelect(window.LogCount() - 1);
}

void UpdateContext::LogFormat(const char* format, ...) {
    // Formatted lines longer than 119 characters are cut short by vsnprintf, never overflowing.
    char line[120];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    AddLogLine(line);
}

void UpdateContext::SetProgress(int value) { window.SetProgressPosition(value); }

void UpdateContext::ShowIdentity() { window.SetEditText(package.identity.Text); }

int UpdateContext::SelectedDriveIndex() const {
    const int item = window.DeviceListIndex();
    // Item is checked against both the map's size and the list's count before indexing, so item 10
    // yields -1.
    if (item < 0 || item >= ComboIndexMapSize || item >= window.DeviceListCount()) return -1;
    const int index = ComboIndexMap[item];
    if (index < 0 || index >= atapi.DriveCount) return -1;
    return index;
}

void UpdateContext::ReleaseProtection() {
    // Between updates nothing is held, so this does nothing.
    if (protection != nullptr) protection->Release();
}

}  // namespace huzo
