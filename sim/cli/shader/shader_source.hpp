// A shader to work on: a raw little-endian bytecode file as capture tools and compilers
// write it, a token text file (`.tokens`), or one of the library's replacement programs by
// name. Files are told apart by their content, not their name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bytecode/decoder.hpp"

namespace zeb9::sim {

enum class ShaderForm : std::uint8_t { Bytecode, TokenText, LibraryProgram };

struct ShaderSource {
    std::string label;  // the path or the program's name
    ShaderForm form = ShaderForm::Bytecode;
    std::vector<std::uint32_t> tokens;
    // What a runtime would pass as the code size: the whole file (a token file's
    // sizeInBytes, where it gives one).
    std::uint32_t codeSize = 0;
};

// Exit codes of the shader commands for a shader that cannot be read or is not a shader.
inline constexpr int kShaderUnreadable = 2;

// Reads `argument` as a file; with `programNames`, a replacement program's name first.
// On failure returns false with `error` set to one line naming the file, and for content
// that is neither form, the byte offset and the reason (never the bytes themselves).
bool LoadShader(const std::string& argument, bool programNames, ShaderSource& shader, std::string& error);

// "bytecode", "token text", "library program".
const char* ShaderFormName(ShaderForm form);

// The tokens within the code size: what the commands decode.
std::span<const std::uint32_t> CodeTokens(const ShaderSource& shader);

// "unknown opcode 0x0031 at token 7 (byte offset 28)": the decoder's words name the token.
std::string DecodeProblem(const bytecode::DecodeError& error);

}  // namespace zeb9::sim
