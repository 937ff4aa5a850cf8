// What every update step works with: the drive-access object, the platform's waits and
// message processing, the window's controls, the package in use and the update flags.
// The main window (TForm1) is one of these; tests build their own.
#pragma once

#include "drive/tatapi.h"
#include "package/package.h"
#include "platform/platform_services.h"
#include "ui/main_window.h"
#include "update/update_flags.h"

#include <cstdint>
#include <string_view>

namespace huzo {

constexpr int ComboIndexMapSize = 10;

// Results of SwitchAutoInsert.
constexpr int SwitchChanged = 2;
constexpr int SwitchFailed = 3;
constexpr int SwitchAlreadySet = 4;

class UpdateProtection;

class UpdateContext {
public:
    UpdateContext(TAtapi& atapi, PlatformServices& platform, ui::MainWindow& window,
                  PackageSlots slots);
    virtual ~UpdateContext() = default;
    UpdateContext(const UpdateContext&) = delete;
    UpdateContext& operator=(const UpdateContext&) = delete;

    // Appends a line to the message log, repaints it and selects the last line.
    void AddLogLine(std::string_view text);
    // printf-style log line (the compilers used here check the format).
    void LogFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Sets the progress position within the bar's current range.
    void SetProgress(int value);
    // Shows FirmwareIdentity in Edit1.
    void ShowIdentity();
    // The DriveTable index of the drive selected in SelDevice, or -1 when no item is
    // selected or the map does not name a drive of the table.
    int SelectedDriveIndex() const;

    // Auto-insert switch and restarts (the application provides them).
    virtual int SwitchAutoInsert(std::uint8_t from, std::uint8_t wanted) = 0;
    virtual void RestartForSetting() = 0;
    virtual void OfferRestart() = 0;

    // Asked after the gates, before the first write (the parameter-area refresh): the
    // front end makes its copy of the drive's firmware here. False stops the update with
    // nothing written.
    virtual bool BeforeFirstWrite() { return true; }

    // Gives back what protects the update (the signals held, the shutdown block, the drive
    // held and its polling paused, the window held) once its last command has returned,
    // before a restart is asked for or a box waits for the user.
    void ReleaseProtection();

    TAtapi& atapi;
    PlatformServices& platform;
    ui::MainWindow& window;
    PackageState package;
    UpdateFlags flags;
    int ComboIndexMap[ComboIndexMapSize] = {};
    // The protection of the update that runs now (null between updates).
    UpdateProtection* protection = nullptr;
    // Set when the last update's completion wait ran out while the drive was gone from the
    // bus after the commit: the firmware was written and could not be checked.
    bool driveDidNotReturn = false;
};

}  // namespace huzo
