// The validator's checks of one program, shared by its sources: the operands of each
// instruction (validator_operands.cpp), the ps_1_x pixel programs' own rules
// (validator_ps1x.cpp), the pixel outputs, dependent reads and other program-wide counts
// (validator_program.cpp), flow control (validator_flow.cpp) and the initialisation of
// registers along every path (validator_dataflow.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytecode/names.hpp"
#include "bytecode/registers.hpp"
#include "bytecode/validator.hpp"

namespace zeb9::bytecode::validation {

inline std::uint32_t Bit(RegisterType type) { return 1u << static_cast<unsigned>(type); }

inline constexpr std::uint32_t kFloatConstantBits =
    (1u << static_cast<unsigned>(RegisterType::Const)) | (1u << static_cast<unsigned>(RegisterType::Const2)) |
    (1u << static_cast<unsigned>(RegisterType::Const3)) | (1u << static_cast<unsigned>(RegisterType::Const4));

// One set bit per component.
inline std::uint8_t ComponentBit(std::uint8_t c) { return static_cast<std::uint8_t>(1u << (c & 3u)); }

// Not a dcl, def, defi or defb.
inline bool IsExecutable(Opcode op) {
    const OperandLayout layout = InfoOf(op).layout;
    return layout != OperandLayout::Dcl && layout != OperandLayout::Def;
}

// The components a source reads for the result components in `components`.
std::uint8_t ComponentsRead(const std::array<std::uint8_t, 4>& swizzle, unsigned components);

// The swizzle field's value of a source: 0xE4 for .xyzw.
std::uint32_t SwizzleValue(const std::array<std::uint8_t, 4>& swizzle);

// The components written so far of r0..r31, then a0, p0 and the ps_1_x texture registers.
constexpr std::size_t kAddrSlot = 32;
constexpr std::size_t kPredicateSlot = 33;
constexpr std::size_t kTextureSlot = 34;  // t0..t7
using State = std::array<std::uint8_t, 42>;

struct DeclaredRegister {
    std::uint8_t mask = 0;
    std::uint8_t textureType = 0;
    std::size_t offset = 0;
};

// A stretch of code: the main program, or one subroutine from its label to its ret.
struct Section {
    std::size_t begin = 0;  // instruction indices
    std::size_t end = 0;
    std::optional<std::uint32_t> label;
    std::vector<std::uint32_t> callees;
};

// An open if, rep or loop while flow control is checked.
struct Block {
    Opcode opcode;
    std::size_t offset;
    bool dynamic;  // if_comp / if p0
    bool hasElse = false;
};

using Calls = std::vector<std::pair<std::uint32_t, std::size_t>>;  // label, token offset of the call

class Validator {
public:
    Validator(const Program& program, Model model, const ValidatorOptions& options);
    std::vector<Finding> Run();

private:
    void Report(std::size_t offset, Rule rule, std::string message) {
        findings_.push_back(Finding{offset, rule, std::move(message)});
    }
    std::string_view Mnemonic(const Instruction& inst) const { return InfoOf(inst.opcode).MnemonicIn(model_); }
    std::string Name(RegisterType type, std::uint32_t number) const { return RegisterName(version_, type, number); }
    std::string ModelText() const { return ModelName(version_); }
    bool In(ModelSet set) const { return set.Has(model_); }
    bool Vertex() const { return version_.kind == ShaderKind::Vertex; }
    // ps_1_x texture addressing: tex, texcoord, texbem ... texdepth, texkill.
    bool TextureAddressing(const Instruction& inst) const { return In(models::ps_1_x) && InfoOf(inst.opcode).texture; }
    // "vs_2_x has 32 of them (NumTemps, a shader-model-3 device's value)"
    std::string Allows(const Limit& limit, std::string_view what) const;
    // " (NumTemps, a shader-model-3 device's value)", or nothing for a limit the model fixes.
    static std::string CapNote(const Limit& limit);

    // Declarations and operands.
    void CollectDeclarations();
    void CheckDeclaration(const Instruction& inst);
    void CheckDeclaredSemantic(const Instruction& inst);
    const DeclaredRegister* Declared(RegisterType type, std::uint32_t number) const;
    std::uint8_t ReadMask(const Instruction& inst, std::size_t index) const;
    std::uint8_t TextureCoordinatesRead(const Instruction& inst, std::size_t index) const;
    void CheckInstruction(const Instruction& inst);
    void CheckInstructionToken(const Instruction& inst);
    void CheckControls(const Instruction& inst);
    void CheckNumber(RegisterType type, std::uint32_t number, std::size_t offset, std::uint32_t count = 1);
    void CheckDestinationBits(const Instruction& inst, const Destination& dst);
    void CheckShift(const Instruction& inst, const Destination& dst);
    std::uint32_t AllowedDestinations(const Instruction& inst) const;
    void CheckDestination(const Instruction& inst, const Destination& dst);
    void CheckWriteMask(const Instruction& inst, const Destination& dst);
    void CheckDeclaredWrite(const Instruction& inst, const Destination& dst);
    void CheckDeclaredRead(RegisterType type, std::uint32_t number, std::uint8_t components, std::size_t offset);
    void CheckPredicate(const Source& p);
    std::uint32_t ArithmeticSources() const;
    std::uint32_t AllowedSources(const Instruction& inst, std::size_t index) const;
    void CheckSource(const Instruction& inst, std::size_t index);
    void CheckSourceModifier(const Instruction& inst, const Source& src, int rows);
    void CheckSwizzle(const Instruction& inst, std::size_t index, int rows);
    void CheckSourceDeclared(const Instruction& inst, std::size_t index, int rows);
    void CheckRelativeSource(const Source& src);
    void CheckPorts(const Instruction& inst);
    void CheckDefinition(const Instruction& inst);

    // ps_1_x: texture addressing, its selectors and masks, phases and co-issue.
    bool CheckPs1xSourceModifier(const Instruction& inst, const Source& src) const;
    bool Ps1xSwizzleAllowed(const Instruction& inst, const Source& src) const;
    std::optional<std::string> Ps1xWriteMaskProblem(const Instruction& inst, const Destination& dst) const;
    void CheckPs1xProgram();
    void CheckPs1xOrder();
    void CheckPs14Texture(const Instruction& inst, bool secondPhase);
    void CheckPs1xTextureRegisters();
    void CheckCoIssue();
    void CheckPs1xCounts();
    void CheckPs1xColour();

    // Program-wide: slots, pixel outputs, counted instructions.
    void CheckSlots();
    void CheckPixelOutputs();
    void CheckTextureReadLevels();

    // Flow control.
    bool CheckFlowControl();
    void OpenSection(std::size_t index, const Instruction& inst);
    void CloseSection(std::size_t index);
    void CheckFlow(const Instruction& inst);
    void CheckLoopRegisterUse(const Instruction& inst);
    void CheckDynamicFlowUse(const Instruction& inst);
    void OpenIf(const Instruction& inst);
    void CheckElse(const Instruction& inst);
    void CloseIf(const Instruction& inst);
    void OpenLoop(const Instruction& inst);
    void CloseLoop(const Instruction& inst);
    std::uint32_t LoopDepth() const;
    void CheckLoopCount(const Instruction& inst);
    std::optional<std::size_t> SectionOf(std::uint32_t label) const;
    void CheckCallDepth();

    // Initialisation along every path.
    State RunSection(std::size_t section, State state, bool report);
    void Call(const Instruction& inst, State& state, bool report);
    const State& Summary(std::size_t section);
    void Reads(const Instruction& inst, State& state, bool report);
    void ReadSources(const Instruction& inst, State& state, bool report);
    void Need(State& state, std::size_t slot, std::uint8_t components, std::size_t offset, const std::string& name,
              bool report);
    void NeedIndex(State& state, const std::optional<RelativeAddress>& rel, std::size_t offset, bool report);
    std::optional<std::size_t> TrackedSlot(RegisterType type, std::uint32_t number) const;
    void Writes(const Instruction& inst, State& state) const;
    void CheckInitialization();

    const Program& program_;
    const Version& version_;
    Model model_;
    const ModelLimits& limits_;
    const ValidatorOptions& options_;
    Limit floatConstants_;
    Limit slotBudget_;
    std::vector<Finding> findings_;
    std::array<std::map<std::uint32_t, DeclaredRegister>, 20> declared_;
    std::map<std::pair<RegisterType, unsigned>, std::size_t> semantics_;
    std::map<std::uint32_t, std::array<std::uint32_t, 4>> defined_ints_;

    // The flow-control scan.
    std::vector<Block> blocks_;
    bool afterRet_ = false;
    std::map<std::uint32_t, std::size_t> labelAt_;  // label -> its token offset
    Calls calls_;
    std::vector<Section> sections_;
    std::map<std::uint32_t, std::size_t> sectionOfLabel_;  // the first section of each label

    std::vector<std::optional<State>> summaries_;
    std::vector<std::optional<State>> entries_;
    bool recursive_ = false;
};

}  // namespace zeb9::bytecode::validation
