/*
 * Builds a throwaway folder tree under /tmp, which its destructor deletes, with helpers that write
 * and read files below its root. RunInChild runs test code in a forked child and passes the
 * child's string result back through a pipe; RunUnprivileged first drops the child to an
 * unprivileged user. Folders get mode 0755 so that child can still reach them.
 */
#include "temp_tree.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace huzo::test {

TempTree::TempTree() {
    char pattern[] = "/tmp/huzo-platform-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    // If mkdtemp fails, root_ is empty and the destructor removes nothing.
    root_ = made != nullptr ? made : "";
    // Readable by the unprivileged user RunUnprivileged switches to.
    ::chmod(root_.c_str(), 0755);
}

TempTree::~TempTree() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

void TempTree::MakeFolder(const std::string& relative) {
    std::filesystem::create_directories(Path(relative));
    // Walks upward and stops at the root, so only new levels are chmod-ed: for "dev/sda",
    // root/dev/sda and then root/dev.
    for (std::filesystem::path p = Path(relative); p.string().size() > root_.size(); p = p.parent_path())
        ::chmod(p.c_str(), 0755);
}

std::string TempTree::Write(const std::string& relative, const std::string& content, unsigned mode) {
    const std::filesystem::path path = Path(relative);
    MakeFolder(std::filesystem::path(relative).parent_path().string());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path.c_str(), mode);
    return path.string();
}

std::string TempTree::Read(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string RunInChild(const std::function<bool()>& prepare, const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // Exit code 3 marks a failed prepare; 4 marks a result not fully written.
        if (!prepare()) ::_exit(3);
        const std::string result = body();
        const ssize_t written = ::write(channel[1], result.data(), result.size());
        ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 4);
    }
    ::close(channel[1]);
    // The parent has already closed its write end, so the read loop below ends when the child's
    // end closes at exit.
    std::string result;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A killed child yields "crashed" and a non-zero exit yields its code, either one in place of
    // any partial output.
    if (!WIFEXITED(status)) return "crashed";
    if (WEXITSTATUS(status) != 0) return "exit " + std::to_string(WEXITSTATUS(status));
    return result;
}

std::string RunUnprivileged(const std::function<std::string()>& body) {
    return RunInChild(
        [] {
            // Groups and gid are dropped before the uid, since after setuid the process could no
            // longer change them.
            return ::geteuid() != 0 ||
                   (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
        },
        body);
}

}  // namespace huzo::test
