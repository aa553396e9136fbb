// Checks a token stream against the rules of its model (vs_1_1, vs_2_0,
// vs_3_0, ps_3_0). Every finding names the token it is about; no findings
// means the program is valid as far as these rules go.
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

// The model of a version, if it is one of the four we validate.
std::optional<Model> ModelOf(const Version& version);

struct ModelLimits {
    std::uint32_t temps;
    std::uint32_t inputs;
    std::uint32_t floatConstants;  // default size of the float constant file
    std::uint32_t intConstants;
    std::uint32_t boolConstants;
    std::uint32_t samplers;
    std::uint32_t outputs;  // oT# below vs_3_0, o# in vs_3_0, oC# in ps_3_0
    std::uint32_t instructionSlots;
    std::uint32_t staticIfDepth;   // if b#
    std::uint32_t dynamicIfDepth;  // if_comp, if p0
    std::uint32_t loopDepth;       // rep and loop together
    std::uint32_t callDepth;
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
    Version,         // a model we do not validate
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
};

std::string_view RuleName(Rule rule);

struct Finding {
    std::size_t offset = 0;  // token offset
    Rule rule = Rule::Decode;
    std::string message;
};

// The instruction slots the program takes in the model, by the per-opcode counts.
std::uint32_t InstructionSlots(const Program& program, Model model);

std::vector<Finding> Validate(const Program& program, const ValidatorOptions& options = {});
std::vector<Finding> Validate(std::span<const std::uint32_t> tokens, const ValidatorOptions& options = {});

// "token 12: r0.y is read before it is written [uninitialized]"
std::string FormatFinding(const Finding& finding);

}  // namespace zeb9::bytecode
