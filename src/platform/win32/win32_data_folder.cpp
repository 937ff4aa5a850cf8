// The user's data folder on Windows: the application-data folder (CSIDL_APPDATA) where the
// system has one, otherwise the program's own folder, with "HUZOFlash" below it.
// SHGetFolderPathA is looked up at run time (shell32 of newer systems, SHFOLDER.DLL where
// it was added to an older one): a system without it still starts the program.
#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"

namespace huzo {

namespace {

constexpr int CsidlAppData = 0x001A;
constexpr DWORD CsidlFlagCreate = 0x8000;
using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);

bool AppDataFolder(std::string& folder) {
    for (const char* module : {"shell32.dll", "shfolder.dll"}) {
        const HMODULE library = ::LoadLibraryA(module);
        if (library == nullptr) continue;
        const auto function =
            reinterpret_cast<GetFolderPath>(reinterpret_cast<void*>(::GetProcAddress(library, "SHGetFolderPathA")));
        char path[MAX_PATH] = {};
        const bool found = function != nullptr && function(nullptr, CsidlAppData | CsidlFlagCreate, nullptr, 0, path) == 0;
        ::FreeLibrary(library);
        if (found && path[0] != '\0') {
            folder = path;
            return true;
        }
    }
    return false;
}

bool ProgramFolder(std::string& folder) {
    char path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return false;
    folder.assign(path, length);
    const std::size_t slash = folder.find_last_of("\\/");
    if (slash == std::string::npos) return false;
    folder.resize(slash);
    return true;
}

bool MakeFolder(const std::string& path, std::string& why) {
    if (::CreateDirectoryA(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = ::GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    }
    why = "cannot make the folder " + path;
    return false;
}

}  // namespace

bool Win32Platform::UserDataFolder(const char* sub, std::string& folder, std::string& why) {
    folder.clear();
    std::string base;
    if (!AppDataFolder(base) && !ProgramFolder(base)) {
        why = "neither the application-data folder nor the program's folder could be found";
        return false;
    }
    std::string path = base + "\\HUZOFlash";
    if (!MakeFolder(path, why)) return false;
    if (sub != nullptr && sub[0] != '\0') {
        path += std::string("\\") + sub;
        if (!MakeFolder(path, why)) return false;
    }
    folder = path + "\\";
    return true;
}

}  // namespace huzo
