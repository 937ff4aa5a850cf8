/*
 * Finds the user's data folder and makes sure it exists. An absolute XDG_DATA_HOME is used first,
 * otherwise an absolute HOME with "/.local/share" added. "huzoflash" and an optional sub are put
 * below that base, each missing level is made, and the path is returned with a trailing slash.
 */
#include "platform/posix/data_folder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace huzo {

namespace {

// Makes path (absolute) and every missing level above it.
bool MakeFolders(const std::string& path, std::string& why) {
    // The search starts at 1 so the root's slash makes no empty level: for "/a/b" the levels are
    // "/a", then the whole path once find gives npos.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string level = path.substr(0, slash);
        if (!level.empty() && ::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            why = "cannot make the folder " + level + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    // EEXIST is also returned when a file has the name, so the end must be checked with stat,
    // which follows links, to be a folder.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = path + " is not a folder";
        return false;
    }
    return true;
}

}  // namespace

bool PosixUserDataFolder(const char* xdgDataHome, const char* home, const char* sub, std::string& folder,
                         std::string& why) {
    // folder stays empty on every failure, so a caller cannot use a stale path.
    folder.clear();
    std::string base;
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/') base = xdgDataHome;
    else if (home != nullptr && home[0] == '/') base = std::string(home) + "/.local/share";
    else {
        why = "neither XDG_DATA_HOME nor HOME names a folder";
        return false;
    }
    std::string path = base + "/huzoflash";
    if (sub != nullptr && sub[0] != '\0') path += std::string("/") + sub;
    if (!MakeFolders(path, why)) return false;
    // The trailing slash lets callers add a file name directly.
    folder = path + "/";
    return true;
}

}  // namespace huzo
