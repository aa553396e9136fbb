// Whole files, read with the system's reason when they cannot be.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zeb9::sim {

// Reads the file at `path`. On failure returns false with `error` set to a sentence such as
// "cannot read a.tokens: No such file or directory" or "a.tokens is a folder, not a file".
bool ReadFileBytes(const std::string& path, std::vector<unsigned char>& bytes, std::string& error);

// Whether the file at `path` opens for reading, without reading it; on failure `error` is
// set as ReadFileBytes sets it.
bool CanReadFile(const std::string& path, std::string& error);

// The file at `path` as text without a leading UTF-8 byte order mark.
bool ReadFileText(const std::string& path, std::string& text, std::string& error);

// The mark some editors put before UTF-8 text.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace zeb9::sim
