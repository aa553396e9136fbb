// Wine's d3dcompiler_47.dll as an assembler and disassembler oracle for shader
// model 1 to 3 token streams, loaded at run time through its public exports.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/harness/shader_tokens.hpp"

namespace zeb9::runtime {

struct Assembled {
    Tokens tokens;         // empty when the text did not assemble
    std::string messages;  // the assembler's errors and warnings
    long result = 0;       // HRESULT
    bool ok() const { return result >= 0 && !tokens.empty(); }
};

struct Disassembled {
    std::string text;
    long result = 0;
    bool ok() const { return result >= 0; }
};

Assembled Assemble(std::string_view text);
Disassembled Disassemble(std::span<const std::uint32_t> tokens);

// Throws std::runtime_error with the assembler's messages and the text.
Tokens AssembleOrThrow(std::string_view text);

}  // namespace zeb9::runtime
