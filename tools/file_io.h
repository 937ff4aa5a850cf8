// File helpers of the package tools over the platform's file services: reads with a size
// bound, and sets of files written whole (nothing of the set changes when one fails).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace huzo::pkg {

using Bytes = std::vector<std::uint8_t>;

// Reads a regular file of at most maxBytes; on failure error names the file and the reason.
bool ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes, Bytes& content, std::string& error);

// Writes every file whole (huzo::WriteFilesWhole): on failure no target has changed and
// nothing is left behind; error names the file and the reason.
bool WriteFiles(const std::vector<std::pair<std::filesystem::path, Bytes>>& files, std::string& error);

}  // namespace huzo::pkg
