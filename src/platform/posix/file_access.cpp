// The file services on POSIX systems.
#include "platform/file_access.h"
#include "platform/file_steps.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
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

// What is wrong with a file of this kind for reading or appending; empty for a regular file.
const char* KindProblem(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    return "";
}

// Opens, with flags, the regular file that a look found. Through the look's own descriptor
// (/proc/self/fd), so that nothing put at the path since the look can be opened instead;
// where /proc is not there, by the path, with no link followed. Either way the file opened
// must be the one looked at. -1 and why on failure.
int OpenLookedAt(int look, const struct stat& seen, const std::string& path, int flags, std::string& why) {
    const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    char own[40];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", look);
    int fd = ::open(own, flags | common);
    if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), flags | common | O_NOFOLLOW);
    if (fd < 0) {
        why = ErrorText(errno);
        return -1;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        why = ErrorText(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(opened.st_mode) || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
        why = "it was replaced while it was being opened";
        ::close(fd);
        return -1;
    }
    // Reads and writes wait as usual.
    ::fcntl(fd, F_SETFL, flags & O_APPEND);
    return fd;
}

// Looks at what path names before anything opens it: an O_PATH descriptor calls no
// driver (a drive's node sends the drive nothing), waits for no writer of a FIFO and
// follows no link. Only a regular file is then opened, with flags; st is its status. -1
// and why on failure; errno stays ENOENT when nothing is at path.
int OpenRegularFile(const std::string& path, int flags, struct stat& st, std::string& why) {
    const int look = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (look < 0) {
        const int error = errno;
        why = ErrorText(error);
        errno = error;
        return -1;
    }
    int fd = -1;
    if (::fstat(look, &st) != 0) why = ErrorText(errno);
    else if (const char* problem = KindProblem(st); *problem != '\0') why = problem;
    else fd = OpenLookedAt(look, st, path, flags, why);
    ::close(look);
    errno = 0;
    return fd;
}

}  // namespace

bool ReadFileBounded(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& content,
                     std::string& why) {
    content.clear();
    struct stat st {};
    const int fd = OpenRegularFile(path, O_RDONLY, st, why);
    if (fd < 0) return false;
    bool ok = true;
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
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
    // What is there is looked at first and opened only when it is a regular file; a name
    // with nothing at it is created, exclusively, so that nothing laid there meanwhile is
    // opened instead. (Someone else may create it in between: then it is looked at again.)
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st {};
        int fd = OpenRegularFile(path, O_WRONLY | O_APPEND, st, why);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd < 0) why = ErrorText(errno);
        }
        if (fd < 0) return false;
        handle_ = fd;
        folder_ = FolderOf(path);
        return true;
    }
    why = "it keeps changing while it is being opened";
    return false;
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
