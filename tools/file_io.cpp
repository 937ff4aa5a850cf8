/*
 * Wraps the platform's bounded read and all-or-nothing write for std::filesystem paths. A failed
 * read gets the path and the platform's reason in error; a write set is converted entry by entry
 * and handed over in one call.
 */
#include "file_io.h"

#include "platform/file_access.h"

namespace huzo::pkg {

bool ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes, Bytes& content, std::string& error)
{
    std::string why;
    if (ReadFileBounded(path.string(), maxBytes, content, why))
        return true;
    // The platform's reason follows the quoted path, as in "cannot read 'b0.bin': " and then the
    // reason.
    error = "cannot read '" + path.string() + "': " + why;
    return false;
}

bool WriteFiles(const std::vector<std::pair<std::filesystem::path, Bytes>>& files, std::string& error)
{
    std::vector<FileToWrite> set;
    for (const auto& [path, content] : files)
        set.push_back(FileToWrite{path.string(), content.data(), content.size()});
    return WriteFilesWhole(set, error);
}

}  // namespace huzo::pkg
