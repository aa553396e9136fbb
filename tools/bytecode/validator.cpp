// The validator: its public face, the model limits and the order the checks run in.
#include "bytecode/validator.hpp"

#include <algorithm>
#include <utility>

#include "bytecode/validator_checks.hpp"

namespace zeb9::bytecode {
namespace {

// The caps a shader-model-3 device reports that the limits of vs_1_1, vs_2_x and ps_2_x
// follow; their values here are that device's.
constexpr std::string_view kConstCap = "MaxVertexShaderConst";
// Goes with the temps of vs_2_x and ps_2_x only; the other models have a fixed count.
constexpr std::string_view kTempsCap = "NumTemps";
constexpr std::string_view kDynamicCap = "DynamicFlowControlDepth";
// Bounds both the loop and the call depth of vs_2_x and ps_2_x. Their static if depth is a plain
// 16 and names no cap.
constexpr std::string_view kStaticCap = "StaticFlowControlDepth";
constexpr std::string_view kRenderTargetsCap = "NumSimultaneousRTs";

// ps_1_1, ps_1_2, ps_1_3: eight arithmetic and four texture slots.
constexpr ModelLimits kPs11To13{.temps = {2},
                                .inputs = 2,
                                .floatConstants = {8},
                                .intConstants = 0,
                                .boolConstants = 0,
                                .samplers = 0,
                                .textures = 4,
                                .outputs = {0},
                                .instructionSlots = {8},
                                .textureSlots = 4,
                                .staticIfDepth = 0,
                                .dynamicIfDepth = {0},
                                .loopDepth = {0},
                                .callDepth = {0}};

// Register counts and slots: the per-model register and instruction tables. Nesting: the
// ASM reference's flow-control limits (vs_2_0: static if 16, rep/loop 1, call 1; vs_3_0 and
// ps_3_0: 24 / 24 / 4 / 4).
constexpr ModelLimits kLimits[] = {
    // vs_1_1
    {.temps = {12},
     .inputs = 16,
     .floatConstants = {256, kConstCap},
     .intConstants = 0,
     .boolConstants = 0,
     .samplers = 0,
     .textures = 0,
     .outputs = {8},
     .instructionSlots = {128},
     .textureSlots = 0,
     .staticIfDepth = 0,
     .dynamicIfDepth = {0},
     .loopDepth = {0},
     .callDepth = {0}},
    // vs_2_0
    {.temps = {12},
     .inputs = 16,
     .floatConstants = {256, kConstCap},
     .intConstants = 16,
     .boolConstants = 16,
     .samplers = 0,
     .textures = 0,
     .outputs = {8},
     .instructionSlots = {256},
     .textureSlots = 0,
     .staticIfDepth = 16,
     .dynamicIfDepth = {0},
     .loopDepth = {1},
     .callDepth = {1}},
    // vs_2_x
    {.temps = {32, kTempsCap},
     .inputs = 16,
     .floatConstants = {256, kConstCap},
     .intConstants = 16,
     .boolConstants = 16,
     .samplers = 0,
     .textures = 0,
     .outputs = {8},
     .instructionSlots = {256},
     .textureSlots = 0,
     .staticIfDepth = 16,
     .dynamicIfDepth = {24, kDynamicCap},
     .loopDepth = {4, kStaticCap},
     .callDepth = {4, kStaticCap}},
    // vs_3_0
    {.temps = {32},
     .inputs = 16,
     .floatConstants = {256, kConstCap},
     .intConstants = 16,
     .boolConstants = 16,
     .samplers = 4,
     .textures = 0,
     .outputs = {12},
     .instructionSlots = {512, "MaxVertexShader30InstructionSlots"},
     .textureSlots = 0,
     .staticIfDepth = 24,
     .dynamicIfDepth = {24},
     .loopDepth = {4},
     .callDepth = {4}},
    kPs11To13,
    kPs11To13,
    kPs11To13,
    // ps_1_4: eight arithmetic and six texture slots in each phase
    {.temps = {6},
     .inputs = 2,
     .floatConstants = {8},
     .intConstants = 0,
     .boolConstants = 0,
     .samplers = 0,
     .textures = 6,
     .outputs = {0},
     .instructionSlots = {8},
     .textureSlots = 6,
     .staticIfDepth = 0,
     .dynamicIfDepth = {0},
     .loopDepth = {0},
     .callDepth = {0}},
    // ps_2_0: 64 arithmetic and 32 texture slots
    {.temps = {12},
     .inputs = 2,
     .floatConstants = {32},
     .intConstants = 0,
     .boolConstants = 0,
     .samplers = 16,
     .textures = 8,
     .outputs = {4, kRenderTargetsCap},
     .instructionSlots = {64},
     .textureSlots = 32,
     .staticIfDepth = 0,
     .dynamicIfDepth = {0},
     .loopDepth = {0},
     .callDepth = {0},
     .textureReadLevels = 4},
    // ps_2_x
    {.temps = {32, kTempsCap},
     .inputs = 2,
     .floatConstants = {32},
     .intConstants = 16,
     .boolConstants = 16,
     .samplers = 16,
     .textures = 8,
     .outputs = {4, kRenderTargetsCap},
     .instructionSlots = {512, "NumInstructionSlots"},
     .textureSlots = 0,
     .staticIfDepth = 16,
     .dynamicIfDepth = {24, kDynamicCap},
     .loopDepth = {4, kStaticCap},
     .callDepth = {4, kStaticCap}},
    // ps_3_0
    {.temps = {32},
     .inputs = 10,
     .floatConstants = {224},
     .intConstants = 16,
     .boolConstants = 16,
     .samplers = 16,
     .textures = 0,
     .outputs = {4, kRenderTargetsCap},
     .instructionSlots = {512, "MaxPixelShader30InstructionSlots"},
     .textureSlots = 0,
     .staticIfDepth = 24,
     .dynamicIfDepth = {24},
     .loopDepth = {4},
     .callDepth = {4}},
};
// Catches a missing or extra row, but not two rows in the wrong order. LimitsOf indexes by the
// value of Model, so the rows must follow the enum: the three kPs11To13 entries are indices 4 to
// 6, Ps11 to Ps13.
static_assert(std::size(kLimits) == std::size(kModels));

}  // namespace

namespace validation {

Validator::Validator(const Program& program, Model model, const ValidatorOptions& options)
    : program_(program), version_(program.version), model_(model), limits_(LimitsOf(model)), options_(options) {
    // A count given by the caller replaces the model's own, and its text takes the place of the
    // cap name in messages. CapNote recognises that text by its first words, "the given", so the
    // two must change together.
    floatConstants_ =
        options.floatConstants ? Limit{*options.floatConstants, "the given constant file"} : limits_.floatConstants;
    // Replaces the instruction slots only; the separate texture budget of ps_1_x and ps_2_0 still
    // comes from the model's limits.
    slotBudget_ =
        options.instructionSlots ? Limit{*options.instructionSlots, "the given budget"} : limits_.instructionSlots;
}

std::string Validator::CapNote(const Limit& limit) {
    if (limit.cap.empty()) return {};
    if (limit.cap.starts_with("the given")) return " (" + std::string(limit.cap) + ")";
    return " (" + std::string(limit.cap) + ", a shader-model-3 device's value)";
}

// CapNote brings its own leading space and is empty for a fixed limit, so the sentence reads well
// either way. For 256 float constants under kConstCap it ends "has 256 float constants
// (MaxVertexShaderConst, a shader-model-3 device's value)".
std::string Validator::Allows(const Limit& limit, std::string_view what) const {
    return ModelText() + " has " + std::to_string(limit.count) + " " + std::string(what) + CapNote(limit);
}

// Goes over the instructions once, then runs the checks that look at the program as a whole, all
// adding to findings_. An early finding does not stop the later checks, except that failed flow
// control skips the initialization check. The findings are moved out at the end, so a Validator
// serves for one run.
std::vector<Finding> Validator::Run() {
    if (program_.trailingTokens != 0) {
        Report(program_.endOffset + 1, Rule::TrailingTokens,
               std::to_string(program_.trailingTokens) + " tokens follow the end token");
    }
    CollectDeclarations();
    // The instruction count stands for "none seen yet": no index is greater than it, so the order
    // test below cannot fire before the first executable instruction.
    std::size_t firstExecutable = program_.instructions.size();
    for (std::size_t i = 0; i < program_.instructions.size(); ++i) {
        const Instruction& inst = program_.instructions[i];
        if (!IsExecutable(inst.opcode) && i > firstExecutable) {
            Report(inst.offset, Rule::Order,
                   std::string(Mnemonic(inst)) + " follows the first executable instruction at token " +
                       std::to_string(program_.instructions[firstExecutable].offset));
        }
        // Set once, at the first executable instruction, and kept. With executable instructions at
        // 2 and 4 and a declaration at 3, the declaration is reported against the one at 2.
        if (IsExecutable(inst.opcode) && firstExecutable == program_.instructions.size()) firstExecutable = i;
        CheckInstruction(inst);
    }
    if (In(models::ps_1_x)) CheckPs1xProgram();
    CheckSlots();
    if (In(models::ps_2_up)) CheckPixelOutputs();
    CheckTextureReadLevels();
    const bool structured = CheckFlowControl();
    // Skipped when CheckFlowControl returns false, so a program with broken flow control may show
    // further findings once that is mended.
    if (structured) CheckInitialization();
    // The whole-program checks add their findings after those of the loop, and the trailing-token
    // finding comes first though its offset lies past the end token. Sorting puts them in program
    // order; being stable, it keeps findings at one token in the order the checks made them.
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
    // findings_ is a member, so without std::move the return would copy it.
    return std::move(findings_);
}

}  // namespace validation

std::optional<Model> ModelOf(const Version& version) {
    if (version.kind == ShaderKind::Vertex) {
        // Takes vs_1_0 along with vs_1_1. There is no such allowance for pixel shaders: ps_1_0
        // gives nullopt.
        if (version.major == 1 && version.minor <= 1) return Model::Vs11;
        if (version.Is(ShaderKind::Vertex, 2, 0)) return Model::Vs20;
        // Minor version 1 under major 2 is how the bytecode writes the _x models.
        if (version.Is(ShaderKind::Vertex, 2, 1)) return Model::Vs2x;
        if (version.Is(ShaderKind::Vertex, 3, 0)) return Model::Vs30;
        return std::nullopt;
    }
    if (version.Is(ShaderKind::Pixel, 1, 1)) return Model::Ps11;
    if (version.Is(ShaderKind::Pixel, 1, 2)) return Model::Ps12;
    if (version.Is(ShaderKind::Pixel, 1, 3)) return Model::Ps13;
    if (version.Is(ShaderKind::Pixel, 1, 4)) return Model::Ps14;
    if (version.Is(ShaderKind::Pixel, 2, 0)) return Model::Ps20;
    if (version.Is(ShaderKind::Pixel, 2, 1)) return Model::Ps2x;
    if (version.Is(ShaderKind::Pixel, 3, 0)) return Model::Ps30;
    return std::nullopt;
}

// The index is not checked, so the model must be one of the enumerators. The reference is to the
// constant table and stays valid.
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
        case Rule::Literal: return "literal";
        case Rule::Phase: return "phase";
        case Rule::CoIssue: return "co-issue";
        case Rule::TextureRegister: return "texture-register";
        case Rule::Output: return "output";
        case Rule::InstructionCount: return "instruction-count";
        // Leaves the switch for the return below it, so every path returns a value without a
        // default case, and a compiler can still warn when a new Rule has no name.
        case Rule::DependentRead: break;
    }
    return "dependent-read";
}

// Adds up the whole program, both phases of ps_1_4 together, while the limits of ps_1_4 are per
// phase: eight arithmetic instructions in each phase give 16 here against a limit of 8.
Slots SlotsOf(const Program& program, Model model) {
    Slots slots;
    for (const Instruction& inst : program.instructions) {
        // The instruction before it in the pair carries the cost. In ps_1_1, a mul, a co-issued
        // add and a tex come to {1, 1}.
        if (inst.coIssue) continue;  // the pair takes one slot
        const Slots one = InfoOf(inst.opcode).SlotsIn(model);
        slots.arithmetic += one.arithmetic;
        slots.texture += one.texture;
    }
    return slots;
}

// One number for all models. Where arithmetic and texture slots have separate budgets it cannot be
// held against either; SlotsOf keeps them apart.
std::uint32_t InstructionSlots(const Program& program, Model model) { return SlotsOf(program, model).Total(); }

std::vector<Finding> Validate(const Program& program, const ValidatorOptions& options) {
    const std::optional<Model> model = ModelOf(program.version);
    if (!model) {
        return {Finding{0, Rule::Version,
                        ModelName(program.version) +
                            " is unsupported: the tools know vs_1_1 (and vs_1_0), vs_2_0, vs_2_x, vs_3_0, ps_1_1 to "
                            "ps_1_4, ps_2_0, ps_2_x and ps_3_0"}};
    }
    return validation::Validator(program, *model, options).Run();
}

std::vector<Finding> Validate(std::span<const std::uint32_t> tokens, const ValidatorOptions& options) {
    const Result<Program> program = Decode(tokens);
    if (!program) {
        // An unsupported version gets the same rule whether the decoder refuses it here or ModelOf
        // does in the other overload. A failed decode gives exactly this one finding, as there is
        // no program to check.
        const Rule rule = program.error().kind == DecodeErrorKind::UnsupportedVersion ? Rule::Version : Rule::Decode;
        return {Finding{program.error().offset, rule, program.error().message}};
    }
    return Validate(program.value(), options);
}

std::string FormatFinding(const Finding& finding) {
    return "token " + std::to_string(finding.offset) + ": " + finding.message + " [" +
           std::string(RuleName(finding.rule)) + "]";
}

}  // namespace zeb9::bytecode
