// Which of the library's recognition tables a shader is in, asked of the tables the shims
// themselves search, with the rows it nearly matches.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bytecode/decoder.hpp"

namespace zeb9::sim {

struct Recognition {
    // "acad" (ShaderSubstitutionShim, row 0): replaced at creation by LightLoopProgram
    std::vector<std::string> matches;
    // "fifa" (DrawTimePixelShaderShim, row 0) has 392 bytes with fingerprint 0x3C8C2390334EE20A
    std::vector<std::string> nearMisses;
};

// `codeSize` is what the runtime passes, as the shims compare it.
Recognition Recognise(bytecode::ShaderKind kind, std::span<const std::uint32_t> tokens, std::uint32_t codeSize);

// The lines to paste into the tables to recognise this shader: a shim's row and its reference
// model's, each with PROGRAM for the replacement to name, the tables that take shaders of
// its kind with the programs they give, and for a pixel shader the known-shader table's value.
std::string TableRows(bytecode::ShaderKind kind, std::span<const std::uint32_t> tokens, std::uint32_t codeSize);

}  // namespace zeb9::sim
