// Writing a set of files whole, over the per-system steps of file_steps.h.
#include "platform/file_access.h"
#include "platform/file_steps.h"

namespace huzo {

namespace {

// Checks every target in order and stops at the first one refused, with why naming that file.
bool CheckAll(const std::vector<FileToWrite>& files, std::string& why) {
    for (const FileToWrite& file : files) {
        std::string reason;
        if (!file_steps::CheckTarget(file.path, reason)) {
            why = "cannot write '" + file.path + "': " + reason;
            return false;
        }
    }
    return true;
}

}  // namespace

bool WriteFilesWhole(const std::vector<FileToWrite>& files, std::string& why) {
    std::vector<std::string> temps;
    // Removes temporaries from index from onward. After i renames, the first i temporaries already
    // stand as their targets, so only the rest are removed.
    auto removeTemps = [&temps](std::size_t from) {
        for (std::size_t i = from; i < temps.size(); ++i) file_steps::Remove(temps[i]);
    };
    if (!CheckAll(files, why)) return false;
    for (const FileToWrite& file : files) {
        std::string temp, reason;
        if (!file_steps::WriteTemporary(file, temp, reason)) {
            why = "cannot write '" + file.path + "': " + reason;
            removeTemps(0);
            return false;
        }
        temps.push_back(temp);
    }
    // Checked again now that all are written: nothing is replaced before every target is
    // known to be replaceable.
    if (!CheckAll(files, why)) {
        removeTemps(0);
        return false;
    }
    // temps[i] belongs to files[i] because temporaries were pushed in file order.
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string reason;
        if (!file_steps::Replace(temps[i], files[i].path, reason)) {
            why = "cannot rename a temporary file to '" + files[i].path + "': " + reason;
            // For example, if the third of five renames fails, why ends with "(2 of 5 files were
            // replaced)". Those two stay replaced.
            if (i > 0) why += " (" + std::to_string(i) + " of " + std::to_string(files.size()) + " files were replaced)";
            removeTemps(i);
            return false;
        }
    }
    return true;
}

bool WriteFileWhole(const std::string& path, const std::uint8_t* data, std::size_t size, std::string& why) {
    // A set of one file: same checks, temporary, flush and rename.
    return WriteFilesWhole({FileToWrite{path, data, size}}, why);
}

bool CheckFileWritable(const std::string& path, std::string& why) {
    // A probe with no bytes: the temporary file written for it is empty and is removed at once, so
    // the target never changes.
    const FileToWrite probe{path, nullptr, 0};
    if (!CheckAll({probe}, why)) return false;
    std::string temp, reason;
    if (!file_steps::WriteTemporary(probe, temp, reason)) {
        why = "cannot write '" + path + "': " + reason;
        return false;
    }
    file_steps::Remove(temp);
    return true;
}

AppendFile::~AppendFile() { Close(); }

void AppendFile::Fail(const std::string& why) {
    // Only the first failure is kept; later ones leave failure_ unchanged.
    if (failure_.empty()) failure_ = why;
}

}  // namespace huzo
