// Checks a token stream against the rules of its model (vs_1_1 to vs_3_0, ps_1_1 to
// ps_3_0), the caps-dependent limits of vs_2_x and ps_2_x at a shader-model-3 device's
// values. Every finding names the token it is about; no findings means the program is
// valid as far as these rules go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytecode/decoder.hpp"

namespace zeb9::bytecode {

// The model of a version, if the tools know it (vs_1_0 is vs_1_1, as the runtime takes it).
std::optional<Model> ModelOf(const Version& version);

// A count a model allows. Where the device's caps set it, `cap` names the cap and the
// count is a shader-model-3 device's value of it.
struct Limit {
    std::uint32_t count = 0;
    std::string_view cap{};
};

struct ModelLimits {
    Limit temps;
    std::uint32_t inputs;  // v#
    Limit floatConstants;  // default size of the float constant file
    std::uint32_t intConstants;
    std::uint32_t boolConstants;
    std::uint32_t samplers;
    std::uint32_t textures;  // t#: ps_1_x texture registers, ps_2_x texture coordinates
    Limit outputs;           // oT# below vs_3_0, o# in vs_3_0, oC# from ps_2_0
    // Where a model counts texture slots apart (ps_1_x, ps_2_0), the arithmetic slots; ps_1_4
    // counts both per phase.
    Limit instructionSlots;
    std::uint32_t textureSlots;   // 0: texture instructions count with the others
    std::uint32_t staticIfDepth;  // if b#
    Limit dynamicIfDepth;         // if_comp, if p0
    Limit loopDepth;              // rep and loop together
    Limit callDepth;
    // How deep texture reads may depend on one another, 0 for no limit (ps_2_x: a shader-model-3
    // device sets D3DPS20CAPS_NODEPENDENTREADLIMIT).
    std::uint32_t textureReadLevels = 0;
};

const ModelLimits& LimitsOf(Model model);

struct ValidatorOptions {
    // Size of the float constant file; the model's default when unset.
    std::optional<std::uint32_t> floatConstants;
    // Instruction slot budget; the model's default when unset.
    std::optional<std::uint32_t> instructionSlots;
    // c# registers the application sets; the program must not `def` them.
    std::set<std::uint32_t> reservedConstants;
};

enum class Rule : std::uint8_t {
    Decode,          // the stream does not decode (the decoder's error)
    Version,         // a version the tools do not support
    TrailingTokens,  // tokens after the end token
    ReservedBits,    // reserved, co-issue, length (vs_1_1) or control bits
    Opcode,          // not in the model
    RegisterType,    // register type not allowed in that operand
    RegisterNumber,  // out of range for the model
    WriteMask,
    Swizzle,
    Modifier,  // source or result modifier not allowed
    RelativeAddress,
    ReadPort,          // too many distinct c# / v# in one vs_1_1 instruction
    Declaration,       // used but not declared, declared twice, bad dcl
    Order,             // dcl / def after the first executable instruction
    FlowControl,       // unbalanced or misplaced block, undefined label
    Nesting,           // deeper than the model allows
    Uninitialized,     // read before written on some path
    Slots,             // more instruction slots than the model allows
    ReservedConstant,  // def of a register the application owns
    Literal,           // defi value outside what rep / loop accept
    Phase,             // ps_1_4: the phase marker and what each phase may hold
    CoIssue,           // ps_1_x: an instruction pair that cannot run side by side
    TextureRegister,   // ps_1_x: texture-addressing register order, sequences and reuse
    Output,            // how ps_2_x and ps_3_0 may write oC# and oDepth
    InstructionCount,  // more of one instruction or modifier than a shader may hold
    DependentRead,     // texture reads chained deeper than the model allows
};

std::string_view RuleName(Rule rule);

struct Finding {
    std::size_t offset = 0;  // token offset
    Rule rule = Rule::Decode;
    std::string message;
};

// The instruction slots the program takes in the model, by the per-opcode counts; a
// co-issued ps_1_x instruction shares its partner's slot.
Slots SlotsOf(const Program& program, Model model);
// Arithmetic and texture slots together.
std::uint32_t InstructionSlots(const Program& program, Model model);

std::vector<Finding> Validate(const Program& program, const ValidatorOptions& options = {});
std::vector<Finding> Validate(std::span<const std::uint32_t> tokens, const ValidatorOptions& options = {});

// "token 12: r0.y is read before it is written [uninitialized]"
std::string FormatFinding(const Finding& finding);

}  // namespace zeb9::bytecode
