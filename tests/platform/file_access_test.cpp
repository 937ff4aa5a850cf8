// The file services on temporary trees: bounded reads, whole-file writes through a
// temporary file, and the append-only log, against the kinds of target a user (or someone
// laying a trap for a program run as root) can name.
#include "platform/file_access.h"
#include "platform/printable_text.h"

#include "temp_tree.h"

#include "file_size_limit.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <set>

namespace huzo {
namespace {

using test::TempTree;

// Turns text into the byte vector that ReadFileBounded fills, so a read can be compared with the
// text written.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Lists the entries of a folder without "." and "..". A folder that cannot be opened gives an
// empty set. The write tests compare these sets before and after to show that no temporary file
// was left behind.
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

using test::FileSizeLimit;

// From here on in this process, every open that would really open something (an open
// without O_PATH) fails with ENOTNAM, an error no file service meets otherwise; a look
// (O_PATH) goes through. False when the filter could not be set.
bool ForbidOpensBeyondALook() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // The flags are the low 32 bits of a 64-bit syscall argument. On a big-endian machine those
    // bits sit 4 bytes into the argument, and on a little-endian one at its start.
    constexpr unsigned LowWord = 4;
#else
    constexpr unsigned LowWord = 0;
#endif
    // openat(dirfd, path, flags) carries its flags in args[2], and open(path, flags) carries them
    // in args[1].
    constexpr unsigned OpenatFlags = offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t) + LowWord;
#ifdef __NR_open
    constexpr unsigned OpenFlags = offsetof(seccomp_data, args) + 1 * sizeof(std::uint64_t) + LowWord;
    constexpr unsigned OpenNumber = __NR_open;
#else
    // With no open syscall, both branches point at openat. Instruction 1 already catches openat,
    // so instruction 4 never matches anything.
    constexpr unsigned OpenFlags = OpenatFlags;
    constexpr unsigned OpenNumber = __NR_openat;
#endif
    // The program loads the syscall number. For openat it loads args[2] and jumps to 10, for open
    // it loads args[1] and jumps to 10, openat2 is refused at 9, and any other syscall is allowed
    // at 8. At 10, flags with O_PATH set are allowed and all others get ENOTNAM. openat2 is
    // refused whatever its flags, because its flags sit in a struct the filter cannot read.
    sock_filter filter[] = {
        /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 2),
        /* 2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, OpenatFlags),
        /* 3 */ BPF_JUMP(BPF_JMP | BPF_JA | BPF_K, 6, 0, 0),
        /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, OpenNumber, 0, 2),
        /* 5 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, OpenFlags),
        /* 6 */ BPF_JUMP(BPF_JMP | BPF_JA | BPF_K, 3, 0, 0),
        /* 7 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 1, 0),
        /* 8 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* 9 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOTNAM),
        /* 10 */ BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_PATH, 0, 1),
        /* 11 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* 12 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOTNAM),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without no_new_privs, a process lacking CAP_SYS_ADMIN may not install a seccomp filter.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    // A seccomp filter cannot be removed once installed, which is why it is only ever set in a
    // child process.
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) return false;
    // The filter is in force: a real open is refused.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    // Checks that the filter works: opening /dev/null must fail with ENOTNAM itself, not with some
    // other error.
    return fd < 0 && errno == ENOTNAM;
}

// Runs body in a child process in which nothing can be opened beyond a look; what body
// returned, or why the child could not run it.
std::string WithoutOpensBeyondALook(const std::function<std::string()>& body) {
    // The test process keeps its own opens because the filter is installed only in the child.
    return test::RunInChild(ForbidOpensBeyondALook, body);
}

TEST(ReadFileBounded, ReadsARegularFileUpToTheBoundAndRefusesOneByteMore) {
    TempTree tree;
    const std::string path = tree.Write("f.bin", "12345678");
    std::vector<std::uint8_t> content;
    std::string why;
    // The bound is inclusive: an 8-byte file passes a bound of 8.
    ASSERT_TRUE(ReadFileBounded(path, 8, content, why)) << why;
    EXPECT_EQ(content, Bytes("12345678"));
    // The previous successful read left 8 bytes in content. A refusal must clear them, not leave
    // stale data behind.
    EXPECT_FALSE(ReadFileBounded(path, 7, content, why));
    EXPECT_EQ(why, "it is larger than 7 bytes");
    EXPECT_TRUE(content.empty());
    // An empty regular file is a successful read of zero bytes, not a failure.
    ASSERT_TRUE(ReadFileBounded(tree.Write("empty", ""), 8, content, why)) << why;
    EXPECT_TRUE(content.empty());
}

TEST(ReadFileBounded, RefusesWhatIsNoRegularFileAtOnce) {
    TempTree tree;
    tree.MakeFolder("folder");
    ASSERT_EQ(::mkfifo(tree.Path("fifo").c_str(), 0600), 0);
    // A sparse file of 2 GB: refused from its size, without reading it.
    const std::string sparse = tree.Path("sparse");
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // off_t{2} << 30 is 2147483648 bytes. ftruncate makes them a hole, so the file takes almost no
    // disk space, and only a check of its size can refuse it quickly.
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
    ::close(fd);
    struct Case {
        std::string path;
        std::string why;
    };
    // The missing path shows that an errno failure is reported as the system's error text, while
    // the other cases get fixed sentences.
    for (const Case& c : {Case{tree.Path("folder"), "it is a directory"},
                          Case{tree.Path("fifo"), "it is not a regular file"},
                          Case{"/dev/zero", "it is not a regular file"},
                          Case{sparse, "it is larger than 524352 bytes"},
                          Case{tree.Path("missing"), "No such file or directory"}}) {
        std::vector<std::uint8_t> content;
        std::string why;
        // Content starts empty and must stay empty on every refusal.
        EXPECT_FALSE(ReadFileBounded(c.path, 524352, content, why)) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
        EXPECT_TRUE(content.empty()) << c.path;
    }
}

// A device node, a FIFO, a folder or a link is refused from a look alone: not even opened
// (opening a drive's node makes the kernel send the drive commands; opening a FIFO waits
// for a writer), whether to read it or to append to it.
TEST(ReadFileBounded, RefusesWhatIsNoRegularFileWithoutOpeningIt) {
    TempTree tree;
    tree.MakeFolder("folder");
    tree.Write("regular", "content");
    ASSERT_EQ(::mkfifo(tree.Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", tree.Path("to-zero").c_str()), 0);
    ASSERT_EQ(::symlink(tree.Path("regular").c_str(), tree.Path("to-regular").c_str()), 0);
    struct Case {
        std::string path;
        std::string why;
    };
    for (const Case& c : {Case{tree.Path("fifo"), "it is not a regular file"},
                          Case{"/dev/null", "it is not a regular file"},
                          Case{"/dev/zero", "it is not a regular file"},
                          Case{tree.Path("folder"), "it is a directory"},
                          Case{tree.Path("to-zero"), "it is a symbolic link"},
                          Case{tree.Path("to-regular"), "it is a symbolic link"}}) {
        // Each case runs twice, each time in its own child. If the service opened the target for
        // real, the child's open would fail with ENOTNAM and the reason text would differ from the
        // expected one. "read" or "opened" would show the service accepted a target it must
        // refuse.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(WithoutOpensBeyondALook([&] {
                      std::vector<std::uint8_t> content;
                      std::string why;
                      return ReadFileBounded(c.path, 1024, content, why) ? std::string("read") : why;
                  }),
                  c.why)
            << "read";
        EXPECT_EQ(WithoutOpensBeyondALook([&] {
                      AppendFile file;
                      std::string why;
                      return file.Open(c.path, why) ? std::string("opened") : why;
                  }),
                  c.why)
            << "append";
    }
    // Neither run may have changed the regular file the link points to.
    EXPECT_EQ(tree.Read("regular"), "content");
}

TEST(WriteFilesWhole, WritesNewFilesAndReplacesOldOnesLeavingNoTemporaryFile) {
    TempTree tree;
    const std::string old = tree.Write("a.bin", "old content", 0640);
    const std::vector<std::uint8_t> a = Bytes("new a"), b = Bytes("new b");
    std::string why;
    // Each entry is a path, a data pointer and a byte count. One call replaces an existing file
    // and creates a new one.
    ASSERT_TRUE(WriteFilesWhole({{old, a.data(), a.size()}, {tree.Path("b.bin"), b.data(), b.size()}}, why)) << why;
    EXPECT_EQ(tree.Read("a.bin"), "new a");
    EXPECT_EQ(tree.Read("b.bin"), "new b");
    struct stat st {};
    ASSERT_EQ(::stat(old.c_str(), &st), 0);
    // Only the permission bits are compared; 07777 masks off the file type.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "an existing file keeps its permissions";
    // Exactly the two targets remain, so each temporary file was renamed or removed.
    EXPECT_EQ(Names(tree.Root()), (std::set<std::string>{"a.bin", "b.bin"}));
    // A null pointer with a size of 0 is accepted and gives an empty file.
    ASSERT_TRUE(WriteFileWhole(tree.Path("c.bin"), nullptr, 0, why)) << why;
    EXPECT_EQ(tree.Read("c.bin"), "");
}

// A set of three files of which the last cannot be written: nothing of the set changes,
// nothing is left behind, and the reason names the file.
TEST(WriteFilesWhole, RefusesEveryBadTargetBeforeAnyFileIsReplaced) {
    struct Case {
        const char* name;
        std::function<std::string(TempTree&)> makeTarget;  // gives the bad target's path
        const char* why;
    };
    const Case cases[] = {
        {"symbolic link",
         [](TempTree& tree) {
             tree.Write("secret", "secret");
             // The link sits in the same folder as the good targets, so any stray temporary file
             // would show up in the Names snapshot.
             const std::string link = tree.Path("out/link");
             EXPECT_EQ(::symlink(tree.Path("secret").c_str(), link.c_str()), 0);
             return link;
         },
         "it is a symbolic link"},
        {"directory",
         [](TempTree& tree) {
             tree.MakeFolder("out/dir");
             return tree.Path("out/dir");
         },
         "it is a directory"},
        {"device", [](TempTree&) { return std::string("/dev/full"); }, "it is not a regular file"},
        {"missing folder", [](TempTree& tree) { return tree.Path("out/none/x"); }, "No such file or directory"},
    };
    for (const Case& c : cases) {
        TempTree tree;
        tree.Write("out/one", "old one");
        tree.Write("out/two", "old two");
        // The bad target is made before the snapshot, so the comparison only catches what the
        // failed write left behind.
        const std::string bad = c.makeTarget(tree);
        const auto before = Names(tree.Path("out"));
        const std::vector<std::uint8_t> data = Bytes("new");
        std::string why;
        // The bad target comes last. The good ones are only kept unchanged if every target is
        // checked before any is replaced.
        EXPECT_FALSE(WriteFilesWhole({{tree.Path("out/one"), data.data(), data.size()},
                                      {tree.Path("out/two"), data.data(), data.size()},
                                      {bad, data.data(), data.size()}},
                                     why))
            << c.name;
        // The reason must name the failing path as well as the cause.
        EXPECT_NE(why.find(bad), std::string::npos) << c.name << ": " << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(tree.Read("out/one"), "old one") << c.name;
        EXPECT_EQ(tree.Read("out/two"), "old two") << c.name;
        EXPECT_EQ(Names(tree.Path("out")), before) << c.name;
        if (std::string(c.name) == "symbolic link") {
            // The write must not have gone through the link into the file it names.
            EXPECT_EQ(tree.Read("secret"), "secret");
        }
    }
}

TEST(WriteFilesWhole, AFileSizeLimitReachedMidwayKeepsTheOldFile) {
    TempTree tree;
    const std::string path = tree.Write("profile", "old profile");
    // 65536 bytes against a 4096-byte limit, so the temporary file fills up partway through the
    // write.
    const std::vector<std::uint8_t> big(64 * 1024, 0x5A);
    std::string why;
    {
        // The limit holds only inside this block; FileSizeLimit's destructor puts back the saved
        // limit.
        FileSizeLimit limit(4096);
        EXPECT_FALSE(WriteFileWhole(path, big.data(), big.size(), why));
    }
    // The reason wraps the errno text for EFBIG in "cannot write '<path>': a write failed: ".
    EXPECT_EQ(why, "cannot write '" + path + "': a write failed: File too large");
    EXPECT_EQ(tree.Read("profile"), "old profile");
    // The partly written temporary file is removed, and only the old file remains.
    EXPECT_EQ(Names(tree.Root()), std::set<std::string>{"profile"});
}

TEST(AppendFile, AppendsToARegularFileAndRefusesEverythingElse) {
    TempTree tree;
    const std::string log = tree.Write("log", "first\n");
    AppendFile file;
    std::string why;
    // Opening an existing file appends after "first\n" and does not truncate it.
    ASSERT_TRUE(file.Open(log, why)) << why;
    EXPECT_TRUE(file.Write("second\n"));
    file.Close();
    // A clean Close leaves no failure recorded.
    EXPECT_FALSE(file.Failed());
    EXPECT_EQ(tree.Read("log"), "first\nsecond\n");
    // The same object can be opened again after Close, and opening a missing path creates the
    // file.
    ASSERT_TRUE(file.Open(tree.Path("new"), why)) << why;
    EXPECT_TRUE(file.IsOpen());
    file.Close();
    EXPECT_FALSE(file.IsOpen());

    tree.Write("secret", "secret");
    ASSERT_EQ(::symlink(tree.Path("secret").c_str(), tree.Path("link").c_str()), 0);
    ASSERT_EQ(::symlink(tree.Path("nowhere").c_str(), tree.Path("dangling").c_str()), 0);
    tree.MakeFolder("folder");
    ASSERT_EQ(::mkfifo(tree.Path("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string why;
    };
    for (const Case& c : {Case{tree.Path("link"), "it is a symbolic link"},
                          Case{tree.Path("dangling"), "it is a symbolic link"},
                          Case{tree.Path("folder"), "it is a directory"},
                          Case{tree.Path("fifo"), "it is not a regular file"},
                          Case{"/dev/full", "it is not a regular file"}}) {
        // A fresh object for each case, so one case's state cannot hide another's refusal.
        AppendFile refused;
        std::string reason;
        EXPECT_FALSE(refused.Open(c.path, reason)) << c.path;
        EXPECT_EQ(reason, c.why) << c.path;
        EXPECT_FALSE(refused.IsOpen());
        // Write on an object that never opened returns false instead of writing anywhere.
        EXPECT_FALSE(refused.Write("x"));
    }
    EXPECT_EQ(tree.Read("secret"), "secret");
    EXPECT_EQ(::access(tree.Path("nowhere").c_str(), F_OK), -1) << "a dangling link's target was created";
}

TEST(AppendFile, KeepsTheFirstFailureAndWritesNothingAfterIt) {
    TempTree tree;
    AppendFile file;
    std::string why;
    ASSERT_TRUE(file.Open(tree.Path("log"), why)) << why;
    {
        // With a 10-byte limit, "12345" brings the file to 5 bytes. "67890abcdef" is 11 more bytes
        // and would reach 16, so that write fails with EFBIG.
        FileSizeLimit limit(10);
        EXPECT_TRUE(file.Write("12345"));
        EXPECT_FALSE(file.Write("67890abcdef"));
    }
    EXPECT_TRUE(file.Failed());
    // The first failure is stored as "cannot write: " followed by the errno text.
    EXPECT_EQ(file.FirstFailure(), "cannot write: File too large");
    // Once a write has failed, later writes are refused without trying.
    EXPECT_FALSE(file.Write("more")) << "a write after a failure";
    file.Close();
    // Close does not clear the recorded failure.
    EXPECT_EQ(file.FirstFailure(), "cannot write: File too large");
    const std::string written = tree.Read("log");
    // Only the first five bytes are checked, since the failed write may have put part of its bytes
    // in before the limit.
    EXPECT_EQ(written.substr(0, 5), "12345");
    EXPECT_EQ(written.find("more"), std::string::npos);
}

TEST(PrintableText, EscapesEveryByteThatIsNotPlainPrintableText) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Printable ASCII passes unchanged. Everything else, and also '|' and '\', becomes \x with two
    // lowercase hex digits; for example ESC becomes \x1b and 0xff becomes \xff.
    for (const Case& c : {Case{"HL-DT-ST DVD-RAM", "HL-DT-ST DVD-RAM"},
                          Case{"1.0\x1b" "c", "1.0\\x1bc"},
                          Case{"a\rb\nc\td", "a\\x0db\\x0ac\\x09d"},
                          Case{"a|b\\c", "a\\x7cb\\x5cc"},
                          Case{"\x7f\x80\xff", "\\x7f\\x80\\xff"},
                          Case{std::string("ID\0X", 4), "ID\\x00X"}}) {
        // The string_view form takes its length from the view, so an embedded NUL is escaped as
        // \x00 rather than ending the text.
        EXPECT_EQ(PrintableText(std::string_view(c.in)), c.out);
    }
    EXPECT_EQ(PrintableText("ID\0X"), "ID") << "the char* form ends at the NUL";
    // A null char pointer gives an empty string.
    EXPECT_EQ(PrintableText(static_cast<const char*>(nullptr)), "");
}

}  // namespace
}  // namespace huzo
