// Files the programs read and write: a read with a size bound, whole-file writes through a
// temporary file beside the target, and an append-only log. One implementation per system
// (posix/file_access.cpp, win32/win32_file_access.cpp), picked by the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace huzo {

// Reads a regular file of at most maxBytes bytes. What is no regular file (a symbolic
// link, a directory, a device node, a FIFO; on Windows also a device name such as CON or a
// path such as \\.\CdRom0) is refused without being opened: opening a drive's node
// would make the system send the drive commands. What is opened is checked to be the file
// looked at. A file larger than maxBytes is refused without reading to the end (at most
// maxBytes + 1 bytes are read). why: the reason, without the path.
bool ReadFileBounded(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& content,
                     std::string& why);
// Whether nothing at all (no file, folder or link) is at path; false also when that cannot
// be told (a folder on the way that may not be searched).
bool PathAbsent(const std::string& path);

// One file of a set written whole.
struct FileToWrite {
    std::string path;
    const std::uint8_t* data;
    std::size_t size;
};

// Writes every file to a temporary file beside its target (created exclusively, no link
// followed, not inherited by child processes, a name nobody can predict), every write
// checked, flushed to the disk, then renames them into place once all were written; every
// target is checked (no link, a regular file or absent) before the first rename. On
// failure: false, why says which file and what failed, the temporary files are removed and
// the old files are intact.
bool WriteFilesWhole(const std::vector<FileToWrite>& files, std::string& why);
bool WriteFileWhole(const std::string& path, const std::uint8_t* data, std::size_t size, std::string& why);
// Whether WriteFileWhole could write path now, asked before the work that makes its
// content: the target is checked and a temporary file is made beside it and removed again.
// Nothing else changes. why as for WriteFilesWhole.
bool CheckFileWritable(const std::string& path, std::string& why);

// Appends lines to a log or history file: opened for appending, created when absent, no
// link followed, not inherited; a regular file only, and what is none is refused without
// being opened, as for ReadFileBounded. Every write is checked; the first
// failure is kept (FirstFailure()) so the caller can say it once; writing after a failure
// does nothing.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // why: the reason, without the path.
    bool Open(const std::string& path, std::string& why);
    bool IsOpen() const;
    // Writes all bytes; false when this or an earlier write failed.
    bool Write(std::string_view bytes);
    // Flushes what was written to the disk: the file, and the folder that holds its name
    // (a file this Open created is then found after a power cut). False when this or an
    // earlier step failed.
    bool Sync();
    bool Failed() const { return !failure_.empty(); }
    const std::string& FirstFailure() const { return failure_; }
    void Close();

private:
    void Fail(const std::string& why);

    std::intptr_t handle_ = -1;  // a file descriptor, or a HANDLE on Windows
    std::string folder_;         // the folder of the file opened
    std::string failure_;
};

}  // namespace huzo
