// Runs one decoded vertex or pixel program of any model the tools know (vs_1_1 to vs_3_0,
// ps_1_1 to ps_3_0) for a single vertex or pixel, with D3D9's arithmetic, and reports what
// it wrote. A reference to prove our replacement programs against; not a validator: it only
// refuses what it cannot give a defined meaning to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytecode/decoder.hpp"

namespace zeb9::bytecode::interp {

using Float4 = std::array<float, 4>;
using Int4 = std::array<std::int32_t, 4>;

// How the sampled texel is addressed.
enum class SampleKind : std::uint8_t {
    Implicit,   // texld: LOD from derivatives, which one pixel does not have
    Projected,  // texldp: `coords` already divided by the coordinate's w
    Biased,     // texldb: `lod` = bias (coordinate w)
    Level,      // texldl: `lod` = level (coordinate w)
    Gradients,  // texldd: `ddx`, `ddy`
};

struct SampleRequest {
    std::uint32_t sampler = 0;                       // s#
    TextureType textureType = TextureType::Unknown;  // from the program's dcl
    SampleKind kind = SampleKind::Implicit;
    Float4 coords{};
    float lod = 0.0f;
    Float4 ddx{};
    Float4 ddy{};
};

// The test's texture units. The sampler source's swizzle is applied to the result. Below
// ps_2_0 the unit is the texture stage, and its texture type unknown.
using Sampler = std::function<Float4(const SampleRequest&)>;

// A texture stage's bump-environment matrix and luminance, for ps_1_x's texbem, texbeml
// and bem: D3DTSS_BUMPENVMAT00 .. 11, BUMPENVLSCALE and BUMPENVLOFFSET, 0 unless given.
struct BumpEnvironment {
    float m00 = 0, m01 = 0, m10 = 0, m11 = 0;
    float scale = 0, offset = 0;
};

// What the application and the pipeline give one invocation. Registers not given
// read as 0 (the runtime's initial constant values); the program's def/defi/defb
// replace the given value of their register. Below ps_3_0 a pixel program's colours v0
// and v1 are inputs of the color usage and its texture coordinates t# of texcoord.
struct Environment {
    std::map<std::uint32_t, Float4> inputs;                          // v# by register number; wins over by-usage
    std::map<std::pair<Usage, std::uint8_t>, Float4> inputsByUsage;  // by dcl usage, index
    std::map<std::uint32_t, Float4> floatConstants;                  // c#
    std::map<std::uint32_t, Int4> intConstants;                      // i#
    std::map<std::uint32_t, bool> boolConstants;                     // b#
    Sampler sampler;
    std::map<std::uint32_t, BumpEnvironment> bump;  // by texture stage
    Float4 position{};                              // vPos (x, y of the pixel)
    float face = 1.0f;                              // vFace: > 0 front, < 0 back

    Environment& Input(std::uint32_t reg, Float4 value) {
        inputs[reg] = value;
        return *this;
    }
    Environment& Input(Usage usage, std::uint8_t index, Float4 value) {
        inputsByUsage[{usage, index}] = value;
        return *this;
    }
    Environment& Const(std::uint32_t reg, Float4 value) {
        floatConstants[reg] = value;
        return *this;
    }
    Environment& Int(std::uint32_t reg, Int4 value) {
        intConstants[reg] = value;
        return *this;
    }
    Environment& Bool(std::uint32_t reg, bool value) {
        boolConstants[reg] = value;
        return *this;
    }
};

// nrm of a zero-length vector. nrm is src * rsq(dot3(src)) and rsq(0) = +inf, so IEEE
// arithmetic gives NaN for the zero components and +/-inf for a non-zero w, as a GPU
// evaluating that formula does (Ieee, the default: a proof must not assume more). Zero
// guards the reciprocal and gives 0 in every component, as some drivers do.
enum class ZeroLengthNormalize : std::uint8_t { Ieee, Zero };

// The size of the c# file unless the options give one: the model's (256 in vertex programs,
// what a shader-model-3 device reports; 8 in ps_1_x, 32 in ps_2_0 and ps_2_x, 224 in ps_3_0).
std::uint32_t DefaultFloatConstantCount(const Version& version);

struct Options {
    std::uint64_t instructionLimit = 1'000'000;
    unsigned callDepthLimit = 4;  // the SM3 nesting limit of call/callnz
    unsigned loopDepthLimit = 4;  // nested rep/loop
    // Size of the c# file; DefaultFloatConstantCount when unset. Relative reads outside it
    // give (0, 0, 0, 0).
    std::optional<std::uint32_t> floatConstantCount;
    ZeroLengthNormalize zeroLengthNormalize = ZeroLengthNormalize::Ieee;
};

enum class ErrorKind : std::uint8_t {
    Decode,                  // the stream did not decode
    UnsupportedModel,        // a version the tools do not know
    UnsupportedInstruction,  // an opcode, control or modifier without a meaning here
    BadRegister,             // a register that cannot play that role in this model
    UndeclaredInput,         // v#, vPos or vFace read without dcl
    MissingInput,            // declared and read, but the environment has no value
    UndeclaredOutput,        // vs_3_0 o# written without dcl
    UndeclaredSampler,
    MissingSampler,   // the environment has no sampler function
    Uninitialized,    // r#, a0 or p0 read before any write; aL outside a loop
    IndexOutOfRange,  // relative index outside the v# or o# file
    BadControlFlow,   // unmatched blocks, break outside a loop, unknown label, ...
    LoopDepth,
    CallDepth,
    InstructionLimit,
};

std::string_view ErrorKindName(ErrorKind kind);

struct Error {
    ErrorKind kind = ErrorKind::Decode;
    std::size_t offset = 0;  // token offset of the instruction (or of the decode error)
    std::string message;
};

struct OutputRegister {
    RegisterType type = RegisterType::Output;
    std::uint32_t number = 0;
    std::string name;              // oPos, oFog, oPts, oD1, oT3, o5, oC0 (r0 of ps_1_x), oDepth
    std::uint8_t writtenMask = 0;  // components the program wrote (bit 0 = x)
    Float4 value{};                // components never written are 0
    // vs_3_0 o#: the declared semantic.
    std::optional<Usage> usage;
    std::uint8_t usageIndex = 0;
};

struct Execution {
    std::optional<Error> error;              // set when the run stopped early
    std::vector<OutputRegister> outputs;     // written outputs, by register type then number
    bool discarded = false;                  // texkill rejected the pixel
    std::uint64_t instructionsExecuted = 0;  // dcl and def* not counted

    bool ok() const { return !error.has_value(); }
    const OutputRegister* Find(std::string_view name) const;
    const OutputRegister* Find(RegisterType type, std::uint32_t number) const;
    const OutputRegister* Find(Usage usage, std::uint8_t index) const;  // vs_3_0
};

Execution Run(const Program& program, const Environment& env, const Options& options = {});
// Decodes first; a decode failure is an Error of kind Decode.
Execution Run(std::span<const std::uint32_t> tokens, const Environment& env, const Options& options = {});

}  // namespace zeb9::bytecode::interp
