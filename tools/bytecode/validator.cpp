// The validator: its public face, the model limits and the order the checks run in.
#include "bytecode/validator.hpp"

#include <algorithm>
#include <utility>

#include "bytecode/validator_checks.hpp"

namespace zeb9::bytecode {
namespace {

// Register counts and slots: the per-model register and instruction tables.
// Nesting: the ASM reference's flow-control limits (vs_2_0: static if 16,
// rep/loop 1, call 1; vs_3_0 and ps_3_0: 24 / 24 / 4 / 4).
constexpr ModelLimits kLimits[] = {
    // temps inputs c#   i#  b#  s#  out slots sIf dIf loop call
    {12, 16, 96, 0, 0, 0, 8, 128, 0, 0, 0, 0},        // vs_1_1
    {12, 16, 256, 16, 16, 0, 8, 256, 16, 0, 1, 1},    // vs_2_0
    {32, 16, 256, 16, 16, 4, 12, 512, 24, 24, 4, 4},  // vs_3_0
    {32, 10, 224, 16, 16, 16, 4, 512, 24, 24, 4, 4},  // ps_3_0
};

}  // namespace

namespace validation {

// Keeps references to the program and the options, so both must outlive the validator. The limits
// refer to a row of the static table.
Validator::Validator(const Program& program, Model model, const ValidatorOptions& options)
    : program_(program), version_(program.version), model_(model), limits_(LimitsOf(model)), options_(options) {
    // An override replaces the model's default outright, in either direction; an explicit 0 counts
    // as set.
    floatConstants_ = options.floatConstants.value_or(limits_.floatConstants);
    slotBudget_ = options.instructionSlots.value_or(limits_.instructionSlots);
}

// Works through the whole program and gathers findings instead of stopping at the first. It
// empties findings_ at the end, so a Validator is meant for one run.
std::vector<Finding> Validator::Run() {
    if (program_.trailingTokens != 0) {
        Report(program_.endOffset + 1, Rule::TrailingTokens,
               std::to_string(program_.trailingTokens) + " tokens follow the end token");
    }
    CollectDeclarations();
    // The instruction count stands for "none seen yet". No index exceeds it, so declarations
    // before the first executable instruction pass the order test.
    std::size_t firstExecutable = program_.instructions.size();
    const std::uint32_t slots = InstructionSlots(program_, model_);
    for (std::size_t i = 0; i < program_.instructions.size(); ++i) {
        const Instruction& inst = program_.instructions[i];
        if (!IsExecutable(inst.opcode) && i > firstExecutable) {
            Report(inst.offset, Rule::Order,
                   std::string(Mnemonic(inst)) + " follows the first executable instruction at token " +
                       std::to_string(program_.instructions[firstExecutable].offset));
        }
        // Set once, at the first executable instruction. With dcl, mov, def at indices 0, 1, 2 it
        // becomes 1, and the def at 2 is reported.
        if (IsExecutable(inst.opcode) && firstExecutable == program_.instructions.size()) firstExecutable = i;
        CheckInstruction(inst);
    }
    // back() needs at least one instruction. An empty program totals 0 slots, which can't exceed
    // an unsigned budget, so it never gets here.
    if (slots > slotBudget_) {
        Report(program_.instructions.back().offset, Rule::Slots,
               "the program takes " + std::to_string(slots) + " instruction slots, " + ModelName(version_) +
                   " allows " + std::to_string(slotBudget_));
    }
    // RunSection pops its if and loop stacks without testing for empty, so the initialization pass
    // runs only when the flow-control check returns true.
    const bool structured = CheckFlowControl();
    if (structured) CheckInitialization();
    // The passes report in their own order, so findings are sorted by token. The stable sort keeps
    // findings on the same token in the order they were made.
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
    return std::move(findings_);
}

}  // namespace validation

// Versions outside these four give nullopt, which Validate turns into a Rule::Version finding.
std::optional<Model> ModelOf(const Version& version) {
    if (version.Is(ShaderKind::Vertex, 1, 1)) return Model::Vs11;
    if (version.Is(ShaderKind::Vertex, 2, 0)) return Model::Vs20;
    if (version.Is(ShaderKind::Vertex, 3, 0)) return Model::Vs30;
    if (version.Is(ShaderKind::Pixel, 3, 0)) return Model::Ps30;
    return std::nullopt;
}

// The enum value is the row index, so kLimits must list its rows in the order of Model.
const ModelLimits& LimitsOf(Model model) { return kLimits[static_cast<std::size_t>(model)]; }

std::string_view RuleName(Rule rule) {
    switch (rule) {
        case Rule::Decode: return "decode";
        case Rule::Version: return "version";
        case Rule::TrailingTokens: return "trailing-tokens";
        case Rule::ReservedBits: return "reserved-bits";
        case Rule::Opcode: return "opcode";
        case Rule::RegisterType: return "register-type";
        case Rule::RegisterNumber: return "register-number";
        case Rule::WriteMask: return "write-mask";
        case Rule::Swizzle: return "swizzle";
        case Rule::Modifier: return "modifier";
        case Rule::RelativeAddress: return "relative-address";
        case Rule::ReadPort: return "read-port";
        case Rule::Declaration: return "declaration";
        case Rule::Order: return "order";
        case Rule::FlowControl: return "flow-control";
        case Rule::Nesting: return "nesting";
        case Rule::Uninitialized: return "uninitialized";
        case Rule::Slots: return "slots";
        case Rule::ReservedConstant: return "reserved-constant";
        // Leaves the switch for the final return, which also gives the function a result for a
        // value outside the enum.
        case Rule::Literal: break;
    }
    return "literal";
}

// A static count: each instruction is added once, however often a loop or call would run it. An
// exp, an m4x4 and a mov take 10 + 4 + 1 = 15 slots in vs_1_1 but 1 + 4 + 1 = 6 in vs_2_0.
std::uint32_t InstructionSlots(const Program& program, Model model) {
    std::uint32_t slots = 0;
    for (const Instruction& inst : program.instructions) {
        slots += InfoOf(inst.opcode).SlotsIn(model);
    }
    return slots;
}

// An unsupported version yields a single finding at token 0 and no further checks, since there are
// no limits to check against.
std::vector<Finding> Validate(const Program& program, const ValidatorOptions& options) {
    const std::optional<Model> model = ModelOf(program.version);
    if (!model) {
        return {
            Finding{0, Rule::Version, ModelName(program.version) + " is not one of vs_1_1, vs_2_0, vs_3_0, ps_3_0"}};
    }
    return validation::Validator(program, *model, options).Run();
}

std::vector<Finding> Validate(std::span<const std::uint32_t> tokens, const ValidatorOptions& options) {
    const Result<Program> program = Decode(tokens);
    // A decoding error is the sole finding, because there is no program to examine.
    if (!program) return {Finding{program.error().offset, Rule::Decode, program.error().message}};
    return Validate(program.value(), options);
}

std::string FormatFinding(const Finding& finding) {
    return "token " + std::to_string(finding.offset) + ": " + finding.message + " [" +
           std::string(RuleName(finding.rule)) + "]";
}

}  // namespace zeb9::bytecode
