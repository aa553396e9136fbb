// Shader token files: `# key: value` header lines (other `#` lines are notes for
// people), then the tokens as 0x-prefixed hexadecimal words separated by white space.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace zeb9::sim {

struct TokenFile {
    std::vector<std::uint32_t> tokens;
    std::map<std::string, std::string> header;
};

struct TokenFileError {
    std::size_t line = 0;  // 0: the file as a whole
    std::string message;
};

// Whole words only: a stray character makes a broken file, not a shorter number.
bool ParseTokenFile(std::istream& in, TokenFile& file, TokenFileError& error);

// The code size of a parsed file: its sizeInBytes, which its tokens must hold, or else every
// token. On failure `error` says why, without the file's name.
bool TokenFileCodeSize(const TokenFile& file, std::uint32_t& codeSize, std::string& error);

// Reads the token file at path, with TokenFileCodeSize's code size. Captures that may be raw
// bytecode are read with ReadShaderFile (shader_file.hpp).
bool ReadTokenFile(const std::string& path, std::vector<std::uint32_t>& tokens, std::uint32_t& sizeInBytes,
                   std::string& error);

}  // namespace zeb9::sim
