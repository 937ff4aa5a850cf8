// The user's data folder on Linux: $XDG_DATA_HOME/huzoflash, by default
// $HOME/.local/share/huzoflash.
#pragma once

#include <string>

namespace huzo {

// The folder for the environment given (xdgDataHome and home may be null or empty), sub
// below it, each missing level made (mode 0700 for the program's own). A path that is not
// absolute is refused, as the XDG rules say.
bool PosixUserDataFolder(const char* xdgDataHome, const char* home, const char* sub, std::string& folder,
                         std::string& why);

}  // namespace huzo
