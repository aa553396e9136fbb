// Reading and rewriting Direct3D 9 shader token streams for the runtime tests:
// just enough structure to compare assembler output, to work around Wine's
// faults and to let a pass-through program read a vertex program's outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zeb9::runtime {

using Tokens = std::vector<std::uint32_t>;

enum class RegisterType : unsigned {
    Temp = 0,
    Input = 1,
    Const = 2,
    Address = 3,
    RasterOut = 4,     // oPos, oFog, oPts
    AttributeOut = 5,  // oD0, oD1
    Output = 6,        // oT# before vs_3_0, o# in vs_3_0
    ConstInt = 7,
    ColorOut = 8,
    DepthOut = 9,
    Sampler = 10,
    ConstBool = 14,
    Loop = 15,
    Misc = 17,
    Label = 18,
    Predicate = 19,
};

// Declaration usages as the dcl token carries them.
enum class Usage : unsigned {
    Position = 0,
    BlendWeight = 1,
    BlendIndices = 2,
    Normal = 3,
    PointSize = 4,
    Texcoord = 5,
    Tangent = 6,
    Binormal = 7,
    TessFactor = 8,
    PositionT = 9,
    Color = 10,
    Fog = 11,
    Depth = 12,
    Sample = 13,
};

// Assembly name of a usage ("texcoord"), as in dcl_texcoord0.
const char* UsageName(Usage usage);

struct Instruction {
    std::size_t offset = 0;  // of the instruction token
    std::size_t size = 0;    // tokens, the instruction token included
    std::uint32_t opcode = 0;  // 0xFFFE for a comment block
};

struct StreamLayout {
    bool pixel = false;
    unsigned major = 0;
    unsigned minor = 0;
    std::vector<Instruction> instructions;  // comments included
    std::size_t endOffset = 0;               // of the end token
};

// Throws std::invalid_argument for a bad version token, a stream without an
// end token or an instruction running past the end.
StreamLayout ParseLayout(std::span<const std::uint32_t> tokens);

struct Declaration {
    RegisterType type = RegisterType::Temp;
    unsigned number = 0;
    Usage usage = Usage::Position;
    unsigned usageIndex = 0;
    unsigned mask = 0xF;         // write mask bits: 1 = x ... 8 = w
    unsigned samplerType = 0;    // for s#: 2 = 2D, 3 = cube, 4 = volume
};

std::vector<Declaration> Declarations(std::span<const std::uint32_t> tokens);

// The same stream with every def, defi and defb moved to the front, in their
// order. D3DAssemble emits all dcl before all def whatever the source order,
// so streams are compared in this form.
Tokens WithDefinitionsFirst(std::span<const std::uint32_t> tokens);

// Empty when the streams are equal with their definitions moved first;
// otherwise the first instruction that differs, in hex, from both.
std::string DescribeDifference(std::span<const std::uint32_t> expected,
                               std::span<const std::uint32_t> actual);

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
CopiedOutput WithOutputCopied(std::span<const std::uint32_t> tokens, RegisterType type,
                              unsigned number);

}  // namespace zeb9::runtime
