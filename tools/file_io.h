// File helpers of the package tools: whole-file reads and writes that leave nothing
// behind when they fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace huzo::pkg {

using Bytes = std::vector<std::uint8_t>;

// Reads the whole file; on failure error names the file and the reason.
bool ReadWholeFile(const std::filesystem::path& path, Bytes& content, std::string& error);

// Writes every file under a temporary name in its own directory and renames them all
// once all were written. On any failure no file of the set is left behind (files that
// existed before under a target name are not touched unless the rename reached them).
bool WriteFilesAtomically(const std::vector<std::pair<std::filesystem::path, Bytes>>& files,
                          std::string& error);

}  // namespace huzo::pkg
