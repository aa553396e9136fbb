// Shader token files: `# key: value` header lines, then the tokens as 0x-prefixed
// hexadecimal words separated by white space.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace zeb9::sim {

struct TokenFile {
    std::vector<std::uint32_t> tokens;
    // Every `# key: value` line.
    std::map<std::string, std::string> header;
};

// False with `error` naming the line when the stream is not such a file.
bool ParseTokenFile(std::istream& in, TokenFile& file, std::string& error);

// Reads the file at path; the code size is the header's sizeInBytes, or else every token.
bool ReadTokenFile(const std::string& path, std::vector<std::uint32_t>& tokens, std::uint32_t& sizeInBytes,
                   std::string& error);

}  // namespace zeb9::sim
