// A captured shader's file in either form, told apart by its content rather than its name:
// raw little-endian bytecode, as capture tools and compilers write it, or token text
// (token_file.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zeb9::sim {

enum class ShaderFileForm : std::uint8_t { Bytecode, TokenText };

struct ShaderFile {
    ShaderFileForm form = ShaderFileForm::Bytecode;
    // The file's tokens; where raw bytecode ends within a token, one more holds its last
    // bytes (zero above them), so that all of the code size can be read.
    std::vector<std::uint32_t> tokens;
    // What a runtime would pass: raw bytecode's size, or a token file's sizeInBytes.
    std::uint32_t codeSize = 0;
    // The most bytes a code size may say: raw bytecode's size, or every token of the text.
    std::uint64_t bytesHeld = 0;
};

// Reads the file at `path`. On failure returns false with `error` set to one line naming
// the file: the system's reason, or for content that is neither form, the byte offset and
// the reason, never the bytes themselves.
bool ReadShaderFile(const std::string& path, ShaderFile& file, std::string& error);

// The same, of bytes already read; `path` names them in the messages.
bool ParseShaderFile(const std::string& path, const std::vector<unsigned char>& bytes, ShaderFile& file,
                     std::string& error);

}  // namespace zeb9::sim
