// Comparing and rewriting Direct3D 9 shader token streams, read with the
// shader tools' decoder, for the runtime tests: to compare assembler output, to
// work around Wine's faults and to let a pass-through program read a vertex
// program's outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bytecode/decoder.hpp"

namespace zeb9::runtime {

using Tokens = std::vector<std::uint32_t>;
using bytecode::RegisterType;
using bytecode::Usage;

// The decoded stream; throws std::invalid_argument with the decoder's message
// for a stream it cannot read.
bytecode::Program DecodeOrThrow(std::span<const std::uint32_t> tokens);

struct Declaration {
    RegisterType type = RegisterType::Temp;
    unsigned number = 0;
    Usage usage = Usage::Position;
    unsigned usageIndex = 0;
    unsigned mask = 0xF;       // write mask bits: 1 = x ... 8 = w
    unsigned samplerType = 0;  // for s#: 2 = 2D, 3 = cube, 4 = volume
};

std::vector<Declaration> Declarations(std::span<const std::uint32_t> tokens);

// The same stream with every def, defi and defb moved to the front, in their
// order. D3DAssemble emits all dcl before all def whatever the source order,
// so streams are compared in this form.
Tokens WithDefinitionsFirst(std::span<const std::uint32_t> tokens);

// Empty when the streams are equal with their definitions moved first;
// otherwise the first instruction that differs, in hex, from both.
std::string DescribeDifference(std::span<const std::uint32_t> expected, std::span<const std::uint32_t> actual);

// Hex words, eight to a line.
std::string HexDump(std::span<const std::uint32_t> tokens);

bool HasSubroutines(std::span<const std::uint32_t> tokens);

// A copy whose main program ends with a call to an extra, empty subroutine
// placed last. Wine 8 puts a program's output epilogue at the end of the last
// subroutine, so only this copy of a program with subroutines renders right.
Tokens WithTrailingEmptySubroutine(std::span<const std::uint32_t> tokens);

// A vertex program whose every write to one output register is repeated into
// a spare one that a pixel program can read: oT# before vs_3_0, else a new o#
// declared as texcoord. For the position, fog and point size, which no pixel
// program reads as they are.
struct CopiedOutput {
    Tokens tokens;
    unsigned spare = 0;       // oT# (vs_1_1, vs_2_0) or o# (vs_3_0)
    unsigned usageIndex = 0;  // the spare's texcoord index (vs_3_0); = spare before
};
CopiedOutput WithOutputCopied(std::span<const std::uint32_t> tokens, RegisterType type, unsigned number);

}  // namespace zeb9::runtime
