// The file services on POSIX systems.
#include "platform/file_access.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace huzo {

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// A write past the file-size limit is a failure to report like a full disk, not a signal
// that ends the process halfway through an update.
void IgnoreFileSizeSignal() {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, nullptr);
    }
}

// Writes all bytes; 0 or the error.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// What may be replaced: an absent name or a regular file (a link is not followed).
bool CheckTarget(const std::string& path, std::string& why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        why = ErrorText(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        why = "it is a symbolic link";
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "it is a directory";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        return false;
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// "<target>.<16 random hex digits>.tmp": beside the target, so that the rename stays on
// one file system, and unpredictable, so that nobody can lay a trap under the name.
bool TemporaryName(const std::string& target, std::string& name, std::string& why) {
    std::uint8_t random[8];
    std::size_t got = 0;
    while (got < sizeof random) {
        const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            why = "no random name: " + ErrorText(errno);
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    name = target + ".";
    for (const std::uint8_t byte : random) {
        name += digits[byte >> 4];
        name += digits[byte & 0x0F];
    }
    name += ".tmp";
    return true;
}

// Creates and fills one temporary file; 0 or the error, what names the failed step.
int WriteTemporary(const std::string& temp, const FileToWrite& file, int& fd, const char*& what) {
    what = "cannot create a temporary file";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    // An existing target keeps its permissions.
    struct stat old {};
    if (::lstat(file.path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
    what = "cannot write";
    if (const int error = WriteAll(fd, file.data, file.size)) return error;
    what = "cannot flush to the disk";
    if (::fsync(fd) != 0) return errno;
    what = "cannot close";
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return errno;
    return 0;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool ReadFileBounded(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& content,
                     std::string& why) {
    content.clear();
    // Not blocking: opening a FIFO must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = ErrorText(errno);
        return false;
    }
    struct stat st {};
    bool ok = true;
    if (::fstat(fd, &st) != 0) {
        why = ErrorText(errno);
        ok = false;
    } else if (S_ISDIR(st.st_mode)) {
        why = "it is a directory";
        ok = false;
    } else if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        ok = false;
    } else if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        why = "it is larger than " + std::to_string(maxBytes) + " bytes";
        ok = false;
    }
    if (ok) {
        // The size can change under us: read one byte past the bound at most.
        content.resize(static_cast<std::size_t>(st.st_size) + 1);
        std::size_t got = 0;
        while (got < content.size()) {
            const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                why = ErrorText(errno);
                ok = false;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
            if (got == content.size() && got <= maxBytes) content.resize(std::min(maxBytes + 1, got * 2));
        }
        if (ok && got > maxBytes) {
            why = "it is larger than " + std::to_string(maxBytes) + " bytes";
            ok = false;
        }
        content.resize(ok ? got : 0);
    }
    ::close(fd);
    return ok;
}

bool WriteFilesWhole(const std::vector<FileToWrite>& files, std::string& why) {
    IgnoreFileSizeSignal();
    std::vector<std::string> temps;
    auto removeTemps = [&temps](std::size_t from) {
        for (std::size_t i = from; i < temps.size(); ++i) ::unlink(temps[i].c_str());
    };
    for (const FileToWrite& file : files) {
        std::string reason;
        if (!CheckTarget(file.path, reason)) {
            why = "cannot write '" + file.path + "': " + reason;
            removeTemps(0);
            return false;
        }
        std::string temp;
        if (!TemporaryName(file.path, temp, reason)) {
            why = "cannot write '" + file.path + "': " + reason;
            removeTemps(0);
            return false;
        }
        int fd = -1;
        const char* what = "";
        const int error = WriteTemporary(temp, file, fd, what);
        const bool created = fd >= 0 || std::strcmp(what, "cannot create a temporary file") != 0;
        if (fd >= 0) ::close(fd);
        if (error != 0) {
            if (created) ::unlink(temp.c_str());
            why = std::string(what) + " for '" + file.path + "': " + ErrorText(error);
            removeTemps(0);
            return false;
        }
        temps.push_back(temp);
    }
    // Nothing is replaced before every target is known to be replaceable.
    for (const FileToWrite& file : files) {
        std::string reason;
        if (!CheckTarget(file.path, reason)) {
            why = "cannot write '" + file.path + "': " + reason;
            removeTemps(0);
            return false;
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::rename(temps[i].c_str(), files[i].path.c_str()) != 0) {
            const int error = errno;
            why = "cannot rename a temporary file to '" + files[i].path + "': " + ErrorText(error);
            if (i > 0) why += " (" + std::to_string(i) + " of " + std::to_string(files.size()) + " files were replaced)";
            removeTemps(i);
            return false;
        }
        SyncFolder(FolderOf(files[i].path));
    }
    return true;
}

bool WriteFileWhole(const std::string& path, const std::uint8_t* data, std::size_t size, std::string& why) {
    return WriteFilesWhole({FileToWrite{path, data, size}}, why);
}

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::string& path, std::string& why) {
    Close();
    failure_.clear();
    IgnoreFileSizeSignal();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                          0666);
    if (fd < 0) {
        // ENXIO: a FIFO that nobody reads.
        why = errno == ELOOP    ? "it is a symbolic link"
              : errno == EISDIR ? "it is a directory"
              : errno == ENXIO  ? "it is not a regular file"
                                : ErrorText(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, O_APPEND);
    handle_ = fd;
    return true;
}

bool AppendFile::IsOpen() const { return handle_ >= 0; }

bool AppendFile::Write(std::string_view bytes) {
    if (handle_ < 0 || Failed()) return false;
    if (const int error = WriteAll(static_cast<int>(handle_), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size())) {
        Fail("cannot write: " + ErrorText(error));
        return false;
    }
    return true;
}

void AppendFile::Fail(const std::string& why) {
    if (failure_.empty()) failure_ = why;
}

void AppendFile::Close() {
    if (handle_ < 0) return;
    if (::close(static_cast<int>(handle_)) != 0) Fail("cannot close: " + ErrorText(errno));
    handle_ = -1;
}

}  // namespace huzo
