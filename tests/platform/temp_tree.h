// Temporary folder trees standing in for /dev, /sys, /proc and /run, and a way to run a
// piece of a test as an unprivileged user (the tests may run as root, who is refused nothing).
#pragma once

#include <functional>
#include <string>

namespace huzo::test {

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
    // Writes a file (folders made as needed) and gives its full path.
    std::string Write(const std::string& relative, const std::string& content, unsigned mode = 0644);
    std::string Read(const std::string& relative) const;
    void MakeFolder(const std::string& relative);

private:
    std::string root_;
};

// Runs body in a child process once prepare (run there first) has succeeded, and gives back
// what body returned, or "crashed" / "exit N" (3: prepare failed).
std::string RunInChild(const std::function<bool()>& prepare, const std::function<std::string()>& body);

// Runs body in a child process as the user "nobody" (when run as root; otherwise as the
// current user) and gives back what body returned, or "crashed" / "exit N".
std::string RunUnprivileged(const std::function<std::string()>& body);

}  // namespace huzo::test
