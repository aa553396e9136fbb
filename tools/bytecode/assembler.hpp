// D3D9 shader assembly text back to tokens: the conventional syntax the disassembler
// prints, a version line and then one instruction a line, with `//` and `;` comments. It
// encodes what the text says, valid or not for the model: judging is the validator's work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zeb9::bytecode {

struct AssemblyError {
    std::size_t line = 0;    // from 1
    std::size_t column = 0;  // from 1, of the first character the reason is about
    std::string message;
};

struct Assembly {
    std::vector<std::uint32_t> tokens;  // empty when the text has errors
    std::vector<AssemblyError> errors;  // the first of each line that has one
    bool ok() const { return errors.empty(); }
};

Assembly Assemble(std::string_view text);

// "FILE:LINE:COLUMN: reason"
std::string FormatAssemblyError(std::string_view file, const AssemblyError& error);

}  // namespace zeb9::bytecode
