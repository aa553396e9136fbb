// Token streams as D3D9 assembly text, one instruction per line, in the syntax
// the conventional assembler reads back to the same tokens. Fields that have
// no assembly spelling (reserved bits, NaN literals, unknown comparisons) are
// named in a trailing `// ` comment on their line, so such a line assembles
// but not to the same tokens.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bytecode/decoder.hpp"
#include "bytecode/names.hpp"

namespace zeb9::bytecode {

struct DisassemblyOptions {
    // Adds a `// comment of N words` line where each comment block stood.
    bool comments = false;
};

// One instruction without its line break, e.g. `(!p0) add r2, r2, r3`.
std::string FormatInstruction(const Version& version, const Instruction& instruction);

// A float literal that parses back to exactly these bits.
std::string FormatFloat(std::uint32_t bits);

std::string Disassemble(const Program& program, const DisassemblyOptions& options = {});
Result<std::string> Disassemble(std::span<const std::uint32_t> tokens, const DisassemblyOptions& options = {});

}  // namespace zeb9::bytecode
