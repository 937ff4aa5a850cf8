#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace huzo::pkg {

namespace fs = std::filesystem;

namespace {

fs::path TemporaryName(const fs::path& target, std::size_t index)
{
    // Same directory as the target, so the final rename stays on one file system.
    fs::path temp = target;
    temp += ".tmp" + std::to_string(index) + "-huzo-pkg";
    return temp;
}

bool WriteOne(const fs::path& path, const Bytes& content, std::string& error)
{
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) {
        error = "cannot create '" + path.string() + "': " + std::strerror(errno);
        return false;
    }
    const bool written =
        content.empty() || std::fwrite(content.data(), 1, content.size(), file) == content.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = "cannot write '" + path.string() + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool ReadWholeFile(const fs::path& path, Bytes& content, std::string& error)
{
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        error = "cannot read '" + path.string() + "': it is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read '" + path.string() + "': " + std::strerror(errno);
        return false;
    }
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read '" + path.string() + "'";
        return false;
    }
    return true;
}

bool WriteFilesAtomically(const std::vector<std::pair<fs::path, Bytes>>& files, std::string& error)
{
    std::vector<fs::path> temps;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path temp = TemporaryName(files[i].first, i);
        temps.push_back(temp);
        if (!WriteOne(temp, files[i].second, error)) {
            std::error_code ignored;
            for (const fs::path& t : temps)
                fs::remove(t, ignored);
            return false;
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        fs::rename(temps[i], files[i].first, ec);
        if (ec) {
            error = "cannot rename to '" + files[i].first.string() + "': " + ec.message();
            std::error_code ignored;
            for (std::size_t k = 0; k < files.size(); ++k)
                fs::remove(k < i ? files[k].first : temps[k], ignored);
            return false;
        }
    }
    return true;
}

}  // namespace huzo::pkg
