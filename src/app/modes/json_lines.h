// The event lines of --list, --unattended and --history as JSON, one object per line, for
// deployment tools (--json). Every object has "event"; the other keys are few and fixed:
//   {"event":"drive","device","identification","revision","identity":bool,"code":bool|null,"fits":bool}
//   {"event":"unfinished","device","identification","time","firmware"}
//   {"event":"already","device","identity"}
//   {"event":"update","time","device","identification","revision","firmware","backup":string|null,
//    "outcome","status":number|null[,"began"]}
//   {"event":"exit","status":number}
//   any other line "KIND: TEXT": {"event":KIND,"text":TEXT}; a line of no such form
//   (a history line added by hand): {"event":"text","text":LINE}
// Text from drives, files and the history is escaped as the text lines escape it
// (printable_text.h), so that a value is the text line's field, and a JSON string of
// printable ASCII.
#pragma once

#include "app/modes/drive_fit.h"
#include "app/records/update_journal.h"
#include "drive/tatapi.h"

#include <string>
#include <string_view>

namespace huzo {

std::string JsonDriveLine(const DeviceEntry& entry, const DriveFit& fit);
std::string JsonUnfinishedLine(const DriveRecord& drive);
std::string JsonAlreadyLine(std::string_view device, std::string_view identity);
// A line --history prints (update_journal.h's printedLines).
std::string JsonHistoryLine(std::string_view line);
std::string JsonExitLine(int status);
// Any other event line.
std::string JsonEventLine(std::string_view line);

}  // namespace huzo
