// The steps of a whole-file write that differ between systems, for file_set_writer.cpp
// (which writes a set of files through them) and the two implementations.
#pragma once

#include "platform/file_access.h"

#include <string>

namespace huzo::file_steps {

// Whether target may be replaced: absent, or a regular file that is no link; why: the
// reason, without the path.
bool CheckTarget(const std::string& target, std::string& why);
// Writes file's bytes to a new temporary file beside file.path, every write checked and
// flushed to the disk; gives its name. On failure the temporary file is removed and why
// says the step and the reason ("cannot write: No space left on device").
bool WriteTemporary(const FileToWrite& file, std::string& temp, std::string& why);
// Puts temp in place of target; why: the reason.
bool Replace(const std::string& temp, const std::string& target, std::string& why);
void Remove(const std::string& temp);

}  // namespace huzo::file_steps
