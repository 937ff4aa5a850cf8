// The file services on POSIX systems.
#include "platform/file_access.h"
#include "platform/file_steps.h"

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

// 0, or the error of opening or flushing the folder.
int SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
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

bool PathAbsent(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

namespace file_steps {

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

bool WriteTemporary(const FileToWrite& file, std::string& temp, std::string& why) {
    IgnoreFileSizeSignal();
    if (!TemporaryName(file.path, temp, why)) return false;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = "cannot create a temporary file beside it: " + ErrorText(errno);
        return false;
    }
    // An existing target keeps its permissions.
    struct stat old {};
    if (::lstat(file.path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
    const char* what = "a write failed";
    int error = WriteAll(fd, file.data, file.size);
    if (error == 0 && ::fsync(fd) != 0) {
        what = "flushing it to the disk failed";
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        what = "closing it failed";
        error = errno;
    }
    if (error == 0) return true;
    ::unlink(temp.c_str());
    why = std::string(what) + ": " + ErrorText(error);
    return false;
}

bool Replace(const std::string& temp, const std::string& target, std::string& why) {
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        why = ErrorText(errno);
        return false;
    }
    SyncFolder(FolderOf(target));
    return true;
}

void Remove(const std::string& temp) { ::unlink(temp.c_str()); }

}  // namespace file_steps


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
    folder_ = FolderOf(path);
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

bool AppendFile::Sync() {
    if (handle_ < 0 || Failed()) return false;
    if (::fsync(static_cast<int>(handle_)) != 0) {
        Fail("cannot flush it to the disk: " + ErrorText(errno));
        return false;
    }
    if (const int error = SyncFolder(folder_)) {
        Fail("cannot flush its folder to the disk: " + ErrorText(error));
        return false;
    }
    return true;
}

void AppendFile::Close() {
    if (handle_ < 0) return;
    if (::close(static_cast<int>(handle_)) != 0) Fail("cannot close: " + ErrorText(errno));
    handle_ = -1;
}

}  // namespace huzo
