#include "bytecode/validator.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>

#include "bytecode/disassembler.hpp"

namespace zeb9::bytecode {
namespace {

// Register counts and slots: the per-model register and instruction tables.
// Nesting: the ASM reference's flow-control limits (vs_2_0: static if 16,
// rep/loop 1, call 1; vs_3_0 and ps_3_0: 24 / 24 / 4 / 4).
constexpr ModelLimits kLimits[] = {
    // temps inputs c#   i#  b#  s#  out slots sIf dIf loop call
    {12, 16, 96, 0, 0, 0, 8, 128, 0, 0, 0, 0},       // vs_1_1
    {12, 16, 256, 16, 16, 0, 8, 256, 16, 0, 1, 1},   // vs_2_0
    {32, 16, 256, 16, 16, 4, 12, 512, 24, 24, 4, 4},  // vs_3_0
    {32, 10, 224, 16, 16, 16, 4, 512, 24, 24, 4, 4},  // ps_3_0
};

std::uint32_t Bit(RegisterType t) { return 1u << static_cast<unsigned>(t); }

// One set bit per component.
std::uint8_t ComponentBit(std::uint8_t c) { return static_cast<std::uint8_t>(1u << (c & 3u)); }

std::string MaskText(std::uint8_t mask) {
    static constexpr char kNames[] = "xyzw";
    std::string text;
    for (unsigned i = 0; i < 4; ++i) {
        if ((static_cast<unsigned>(mask) >> i) & 1u) text += kNames[i];
    }
    return text;
}

bool IsReplicate(const Source& s) { return s.swizzle[0] == s.swizzle[1] && s.swizzle[1] == s.swizzle[2] && s.swizzle[2] == s.swizzle[3]; }
bool IsIdentity(const Source& s) { return s.swizzle == std::array<std::uint8_t, 4>{0, 1, 2, 3}; }

bool IsExecutable(Opcode op) { return op != Opcode::Dcl && op != Opcode::Def && op != Opcode::DefI && op != Opcode::DefB; }

bool IsFloatConst(RegisterType t) {
    return t == RegisterType::Const || t == RegisterType::Const2 || t == RegisterType::Const3 || t == RegisterType::Const4;
}

// Float constants continue through CONST2..CONST4 in blocks of 2048.
std::uint32_t ConstNumber(RegisterType t, std::uint32_t number) {
    switch (t) {
    case RegisterType::Const2: return number + 2048;
    case RegisterType::Const3: return number + 4096;
    case RegisterType::Const4: return number + 6144;
    default: return number;
    }
}

// Registers of a 4x4 .. 3x2 matrix operand, and the components each row reads.
int MatrixRows(Opcode op) {
    switch (op) {
    case Opcode::M4x4: case Opcode::M3x4: return 4;
    case Opcode::M4x3: case Opcode::M3x3: return 3;
    case Opcode::M3x2: return 2;
    default: return 0;
    }
}
std::uint8_t MatrixColumns(Opcode op) { return (op == Opcode::M4x4 || op == Opcode::M4x3) ? 0xF : 0x7; }

bool IsScalarOp(Opcode op) {
    switch (op) {
    case Opcode::Rcp: case Opcode::Rsq: case Opcode::Exp: case Opcode::Log: case Opcode::ExpP:
    case Opcode::LogP: case Opcode::Pow: case Opcode::IfC: case Opcode::BreakC:
        return true;
    default:
        return false;
    }
}

bool IsTextureOp(Opcode op) { return op == Opcode::Tex || op == Opcode::TexLdl || op == Opcode::TexLdd; }

// Where the dataflow keeps a0 and p0, after the 32 temporaries.
constexpr std::size_t kAddrSlot = 32;
constexpr std::size_t kPredicateSlot = 33;
using State = std::array<std::uint8_t, 34>;

State Intersect(const State& a, const State& b) {
    State r{};
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(a[i] & b[i]);
    return r;
}

State Everything() {
    State s;
    s.fill(0xF);
    return s;
}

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

class Validator {
public:
    Validator(const Program& program, Model model, const ValidatorOptions& options)
        : program_(program), version_(program.version), model_(model), limits_(LimitsOf(model)),
          options_(options) {
        floatConstants_ = options.floatConstants.value_or(limits_.floatConstants);
        slotBudget_ = options.instructionSlots.value_or(limits_.instructionSlots);
    }

    std::vector<Finding> Run() {
        if (program_.trailingTokens != 0) {
            Report(program_.endOffset + 1, Rule::TrailingTokens,
                   std::to_string(program_.trailingTokens) + " tokens follow the end token");
        }
        CollectDeclarations();
        std::size_t firstExecutable = program_.instructions.size();
        const std::uint32_t slots = InstructionSlots(program_, model_);
        for (std::size_t i = 0; i < program_.instructions.size(); ++i) {
            const Instruction& inst = program_.instructions[i];
            if (!IsExecutable(inst.opcode) && i > firstExecutable) {
                Report(inst.offset, Rule::Order,
                       std::string(Mnemonic(inst)) + " follows the first executable instruction at token " +
                           std::to_string(program_.instructions[firstExecutable].offset));
            }
            if (IsExecutable(inst.opcode) && firstExecutable == program_.instructions.size()) firstExecutable = i;
            CheckInstruction(inst);
        }
        if (slots > slotBudget_) {
            Report(program_.instructions.back().offset, Rule::Slots,
                   "the program takes " + std::to_string(slots) + " instruction slots, " + ModelName(version_) +
                       " allows " + std::to_string(slotBudget_));
        }
        const bool structured = CheckFlowControl();
        if (structured) CheckInitialization();
        std::stable_sort(findings_.begin(), findings_.end(),
                         [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
        return std::move(findings_);
    }

private:
    void Report(std::size_t offset, Rule rule, std::string message) {
        findings_.push_back(Finding{offset, rule, std::move(message)});
    }

    std::string_view Mnemonic(const Instruction& inst) const {
        return InfoOf(inst.opcode).mnemonic;
    }

    std::string Name(RegisterType type, std::uint32_t number) const { return RegisterName(version_, type, number); }

    // --- declarations ---

    void CollectDeclarations() {
        for (const Instruction& inst : program_.instructions) {
            if (inst.opcode == Opcode::Dcl) CheckDeclaration(inst);
            if (inst.opcode == Opcode::DefI) defined_ints_[inst.dst->number] = inst.literal;
        }
    }

    void CheckDeclaration(const Instruction& inst) {
        const Destination& dst = *inst.dst;
        const Declaration& dcl = *inst.dcl;
        std::uint32_t allowed = Bit(RegisterType::Input);
        if (model_ == Model::Vs30) allowed |= Bit(RegisterType::Output) | Bit(RegisterType::Sampler);
        if (model_ == Model::Ps30) allowed |= Bit(RegisterType::MiscType) | Bit(RegisterType::Sampler);
        if ((allowed & Bit(dst.type)) == 0) {
            Report(dst.offset, Rule::RegisterType, Name(dst.type, dst.number) + " cannot be declared in " + ModelName(version_));
            return;
        }
        if (dst.type == RegisterType::Sampler) {
            const auto type = static_cast<TextureType>(dcl.textureType);
            if (type != TextureType::Tex2D && type != TextureType::Cube && type != TextureType::Volume) {
                Report(dcl.offset, Rule::Declaration,
                       "sampler " + Name(dst.type, dst.number) + " needs a 2d, cube or volume texture type");
            }
            if (dcl.token & 0x07FFFFFFu) Report(dcl.offset, Rule::ReservedBits, "reserved bits set in the sampler token");
            if (dst.writeMask != 0xF) Report(dst.offset, Rule::WriteMask, "a sampler is declared with its full mask");
        } else {
            if (dcl.usage > static_cast<std::uint8_t>(Usage::Sample)) {
                Report(dcl.offset, Rule::Declaration, "unknown usage " + std::to_string(dcl.usage));
            }
            if (dcl.token & 0x7FF0FFE0u) Report(dcl.offset, Rule::ReservedBits, "reserved bits set in the usage token");
            if (dst.writeMask == 0) Report(dst.offset, Rule::WriteMask, "empty write mask");
        }
        auto& table = declared_[static_cast<std::size_t>(dst.type)];
        auto [it, fresh] = table.try_emplace(dst.number, DeclaredRegister{dst.writeMask, dcl.textureType, inst.offset});
        if (!fresh) {
            // vs_3_0 outputs and ps_3_0 inputs may pack several semantics into one register.
            if ((it->second.mask & dst.writeMask) != 0) {
                Report(inst.offset, Rule::Declaration,
                       Name(dst.type, dst.number) + "." + MaskText(it->second.mask & dst.writeMask) +
                           " is already declared at token " + std::to_string(it->second.offset));
            }
            it->second.mask = static_cast<std::uint8_t>(it->second.mask | dst.writeMask);
        }
        if (dst.type == RegisterType::Input || dst.type == RegisterType::Output) {
            const auto key = std::make_pair(dst.type, (static_cast<unsigned>(dcl.usage) << 4) | dcl.usageIndex);
            auto [sem, semFresh] = semantics_.try_emplace(key, inst.offset);
            if (!semFresh) {
                Report(inst.offset, Rule::Declaration,
                       "usage " + std::to_string(dcl.usage) + " index " + std::to_string(dcl.usageIndex) +
                           " is already declared at token " + std::to_string(sem->second));
            }
        }
    }

    const DeclaredRegister* Declared(RegisterType type, std::uint32_t number) const {
        const auto& table = declared_[static_cast<std::size_t>(type)];
        const auto it = table.find(number);
        return it == table.end() ? nullptr : &it->second;
    }

    // The components each source of `inst` reads.
    std::uint8_t ReadMask(const Instruction& inst, std::size_t index) const {
        const Source& src = inst.src[index];
        const std::uint8_t written = inst.dst ? inst.dst->writeMask : std::uint8_t{0xF};
        auto through = [&](unsigned components) {
            std::uint8_t mask = 0;
            for (std::uint8_t c = 0; c < 4; ++c) {
                if ((components >> c) & 1u) mask = static_cast<std::uint8_t>(mask | ComponentBit(src.swizzle[c]));
            }
            return mask;
        };
        switch (inst.opcode) {
        case Opcode::Dp3: case Opcode::Crs: case Opcode::Nrm: return through(0x7);
        case Opcode::Dp4: return through(0xF);
        case Opcode::Dp2Add: return through(index < 2 ? 0x3u : 0xFu);
        case Opcode::SinCos: return through(0xF);
        case Opcode::Lit: return through(((written & 0x6) ? 0x1u : 0u) | ((written & 0x4) ? 0xAu : 0u));
        case Opcode::Dst:
            if (index == 0) return through(((written & 0x2) ? 0x2u : 0u) | ((written & 0x4) ? 0x4u : 0u));
            return through(((written & 0x2) ? 0x2u : 0u) | ((written & 0x8) ? 0x8u : 0u));
        case Opcode::M4x4: case Opcode::M4x3: case Opcode::M3x4: case Opcode::M3x3: case Opcode::M3x2:
            return through(MatrixColumns(inst.opcode));
        case Opcode::Tex: case Opcode::TexLdl: case Opcode::TexLdd: {
            if (index == 1) return 0;
            unsigned dims = 0x3;
            if (inst.src.size() > 1 && inst.src[1].type == RegisterType::Sampler) {
                const DeclaredRegister* s = Declared(RegisterType::Sampler, inst.src[1].number);
                if (s && (s->textureType == static_cast<std::uint8_t>(TextureType::Cube) ||
                          s->textureType == static_cast<std::uint8_t>(TextureType::Volume))) {
                    dims = 0x7;
                }
            }
            const bool usesW = inst.opcode == Opcode::TexLdl ||
                               (inst.opcode == Opcode::Tex && inst.texldVariant() != TexldVariant::Plain);
            return through(index == 0 && usesW ? dims | 0x8u : dims);
        }
        default:
            if (IsScalarOp(inst.opcode)) return through(0xF);
            return through(written);
        }
    }

    // --- one instruction ---

    void CheckInstruction(const Instruction& inst) {
        if (!InfoOf(inst.opcode).In(model_)) {
            Report(inst.offset, Rule::Opcode, std::string(Mnemonic(inst)) + " is not an instruction of " + ModelName(version_));
        }
        CheckInstructionToken(inst);
        if (inst.opcode == Opcode::Dcl) {
            CheckNumber(inst.dst->type, inst.dst->number, inst.dst->offset);
            CheckDestinationBits(inst, *inst.dst);
            return;
        }
        if (inst.opcode == Opcode::Def || inst.opcode == Opcode::DefI || inst.opcode == Opcode::DefB) {
            CheckDefinition(inst);
            return;
        }
        if (inst.predicate) CheckPredicate(inst, *inst.predicate);
        if (inst.dst) CheckDestination(inst, *inst.dst);
        for (std::size_t i = 0; i < inst.src.size(); ++i) CheckSource(inst, i);
        CheckPorts(inst);
    }

    void CheckInstructionToken(const Instruction& inst) {
        if (model_ == Model::Vs11) {
            if (inst.token & 0xFFFF0000u) {
                Report(inst.offset, Rule::ReservedBits,
                       "vs_1_1 instruction tokens have no length, control or flag bits");
            }
            return;
        }
        if (inst.token & 0x40000000u) Report(inst.offset, Rule::ReservedBits, "co-issue is not allowed in " + ModelName(version_));
        if (inst.token & 0xA0000000u) Report(inst.offset, Rule::ReservedBits, "reserved bits set in the instruction token");
        if (inst.predicated && model_ == Model::Vs20) {
            Report(inst.offset, Rule::Opcode, "vs_2_0 has no predication");
        }
        switch (inst.opcode) {
        case Opcode::IfC: case Opcode::BreakC: case Opcode::SetP:
            if (inst.comparison() == Comparison::Reserved0 || inst.comparison() == Comparison::Reserved7 || (inst.controls & 0xF8)) {
                Report(inst.offset, Rule::ReservedBits, "comparison control " + std::to_string(inst.controls) + " is not one of gt, eq, ge, lt, ne, le");
            }
            break;
        case Opcode::Tex:
            if (inst.texldVariant() == TexldVariant::Reserved3 || (inst.controls & 0xFC)) {
                Report(inst.offset, Rule::ReservedBits, "texld control " + std::to_string(inst.controls) + " is not texld, texldp or texldb");
            }
            break;
        default:
            if (inst.controls != 0) {
                Report(inst.offset, Rule::ReservedBits, std::string(Mnemonic(inst)) + " takes no control bits");
            }
        }
    }

    // Register number within the model's file; the type is known to be allowed.
    void CheckNumber(RegisterType type, std::uint32_t number, std::size_t offset, std::uint32_t count = 1) {
        std::uint32_t limit = 0;
        switch (type) {
        case RegisterType::Temp: limit = limits_.temps; break;
        case RegisterType::Input: limit = limits_.inputs; break;
        case RegisterType::Const: case RegisterType::Const2: case RegisterType::Const3: case RegisterType::Const4:
            limit = floatConstants_;
            number = ConstNumber(type, number);
            break;
        case RegisterType::ConstInt: limit = limits_.intConstants; break;
        case RegisterType::ConstBool: limit = limits_.boolConstants; break;
        case RegisterType::Sampler: limit = limits_.samplers; break;
        case RegisterType::Output: case RegisterType::ColorOut: limit = limits_.outputs; break;
        case RegisterType::RastOut: limit = 3; break;
        case RegisterType::AttrOut: limit = 2; break;
        case RegisterType::MiscType: limit = 2; break;
        case RegisterType::Label: limit = 2048; break;
        default: limit = 1; break;  // a0, aL, p0, oDepth
        }
        if (number + count > limit) {
            std::string what = Name(type, number);
            if (count > 1) what += ".." + Name(type, number + count - 1);
            Report(offset, Rule::RegisterNumber,
                   what + " is out of range: " + ModelName(version_) + " has " + std::to_string(limit) +
                       (type == RegisterType::Label ? " labels" : " of them"));
        }
    }

    void CheckDestinationBits(const Instruction& inst, const Destination& dst) {
        if (dst.token & 0xC000u) Report(dst.offset, Rule::ReservedBits, "reserved bits set in the destination token");
        if (dst.shift != 0) Report(dst.offset, Rule::Modifier, "shift scales exist only in ps_1_x");
        const std::uint8_t mods = dst.resultModifiers;
        if (mods & 0x8) Report(dst.offset, Rule::Modifier, "unknown result modifier 0x8");
        const bool vertex = version_.kind == ShaderKind::Vertex;
        if (vertex && (mods & (kResultPartialPrecision | kResultCentroid))) {
            Report(dst.offset, Rule::Modifier, "_pp and _centroid exist only in pixel shaders");
        }
        if ((mods & kResultSaturate) && (model_ == Model::Vs11 || model_ == Model::Vs20)) {
            Report(dst.offset, Rule::Modifier, "_sat needs vs_3_0 in vertex shaders");
        }
        if (!vertex && (mods & kResultCentroid) && inst.opcode != Opcode::Dcl && !IsTextureOp(inst.opcode)) {
            Report(dst.offset, Rule::Modifier, "_centroid applies to declarations and texture instructions only");
        }
        if (inst.opcode == Opcode::Dcl && (mods & kResultSaturate)) {
            Report(dst.offset, Rule::Modifier, "_sat on a declaration");
        }
        if (dst.relative) {
            const RelativeAddress& rel = *dst.relative;
            if (model_ != Model::Vs30 || dst.type != RegisterType::Output || inst.opcode == Opcode::Dcl) {
                Report(dst.offset, Rule::RelativeAddress, Name(dst.type, dst.number) + " cannot be written through an index in " + ModelName(version_));
            } else if (rel.type != RegisterType::Loop) {
                Report(rel.offset, Rule::RelativeAddress, "o# is indexed by aL");
            }
        }
    }

    void CheckDestination(const Instruction& inst, const Destination& dst) {
        CheckDestinationBits(inst, dst);
        const Opcode op = inst.opcode;
        std::uint32_t allowed = 0;
        if (op == Opcode::MovA) {
            allowed = Bit(RegisterType::Addr);
        } else if (op == Opcode::SetP) {
            allowed = Bit(RegisterType::Predicate);
        } else if (op == Opcode::TexKill) {
            allowed = Bit(RegisterType::Temp) | Bit(RegisterType::Input);
        } else if (IsTextureOp(op) || op == Opcode::SinCos || op == Opcode::Crs) {
            allowed = Bit(RegisterType::Temp);
        } else {
            switch (model_) {
            case Model::Vs11:
                allowed = Bit(RegisterType::Temp) | Bit(RegisterType::RastOut) | Bit(RegisterType::AttrOut) | Bit(RegisterType::Output);
                if (op == Opcode::Mov) allowed |= Bit(RegisterType::Addr);
                break;
            case Model::Vs20:
                allowed = Bit(RegisterType::Temp) | Bit(RegisterType::RastOut) | Bit(RegisterType::AttrOut) | Bit(RegisterType::Output);
                break;
            case Model::Vs30: allowed = Bit(RegisterType::Temp) | Bit(RegisterType::Output); break;
            case Model::Ps30: allowed = Bit(RegisterType::Temp) | Bit(RegisterType::ColorOut) | Bit(RegisterType::DepthOut); break;
            }
        }
        if ((allowed & Bit(dst.type)) == 0) {
            std::string message = Name(dst.type, dst.number) + " cannot be the destination of " + std::string(Mnemonic(inst)) + " in " + ModelName(version_);
            if (dst.type == RegisterType::Addr && model_ != Model::Vs11 && version_.kind == ShaderKind::Vertex) message += " (a0 is written with mova)";
            Report(dst.offset, Rule::RegisterType, message);
            return;
        }
        CheckNumber(dst.type, dst.number, dst.offset);

        const std::uint8_t mask = dst.writeMask;
        auto requireMask = [&](bool ok, const char* what) {
            if (!ok) Report(dst.offset, Rule::WriteMask, std::string(Mnemonic(inst)) + " needs " + what + ", not ." + MaskText(mask));
        };
        if (mask == 0) {
            Report(dst.offset, Rule::WriteMask, "empty write mask");
        } else if (dst.type == RegisterType::Addr && model_ == Model::Vs11) {
            requireMask(mask == 0x1, "the mask .x on a0");
        } else if (dst.type == RegisterType::RastOut && dst.number != 0 && mask != 0xF && mask != 0x1) {
            Report(dst.offset, Rule::WriteMask, Name(dst.type, dst.number) + " is a scalar: write .x or the full mask");
        }
        switch (op) {
        case Opcode::SinCos: requireMask(mask == 0x1 || mask == 0x2 || mask == 0x3, "the mask .x, .y or .xy"); break;
        case Opcode::M3x2: requireMask(mask == 0x3, "the mask .xy"); break;
        case Opcode::M3x3: case Opcode::M4x3: requireMask(mask == 0x7, "the mask .xyz"); break;
        case Opcode::Crs: requireMask((mask & 0x8) == 0, "a mask without .w"); break;
        case Opcode::Frc:
            if (model_ == Model::Vs11) requireMask(mask == 0x1 || mask == 0x2 || mask == 0x3, "the mask .x, .y or .xy in vs_1_1");
            break;
        default: break;
        }

        // A texkill operand is read; other destinations are written.
        if (op == Opcode::TexKill) {
            if (dst.type == RegisterType::Input) CheckDeclaredRead(RegisterType::Input, dst.number, mask, dst.offset);
        } else if (dst.type == RegisterType::Output && model_ == Model::Vs30) {
            const DeclaredRegister* d = Declared(RegisterType::Output, dst.number);
            if (d == nullptr) {
                Report(dst.offset, Rule::Declaration, Name(dst.type, dst.number) + " is written but not declared");
            } else if (!dst.relative && (mask & ~d->mask) != 0) {
                Report(dst.offset, Rule::Declaration,
                       Name(dst.type, dst.number) + "." + MaskText(static_cast<std::uint8_t>(mask & ~d->mask)) +
                           " is written but only ." + MaskText(d->mask) + " is declared");
            }
        }
    }

    void CheckDeclaredRead(RegisterType type, std::uint32_t number, std::uint8_t components, std::size_t offset) {
        const DeclaredRegister* d = Declared(type, number);
        if (d == nullptr) {
            Report(offset, Rule::Declaration, Name(type, number) + " is read but not declared");
        } else if ((components & ~d->mask) != 0) {
            Report(offset, Rule::Declaration,
                   Name(type, number) + "." + MaskText(static_cast<std::uint8_t>(components & ~d->mask)) +
                       " is read but only ." + MaskText(d->mask) + " is declared");
        }
    }

    void CheckPredicate(const Instruction& inst, const Source& p) {
        (void)inst;
        if (p.type != RegisterType::Predicate || p.number != 0) {
            Report(p.offset, Rule::RegisterType, "the predicate token names " + Name(p.type, p.number) + ", not p0");
        }
        if (p.modifier != SourceModifier::None && p.modifier != SourceModifier::Not) {
            Report(p.offset, Rule::Modifier, "a predicate takes only the ! modifier");
        }
        if (p.relative) Report(p.offset, Rule::RelativeAddress, "p0 cannot be indexed");
        if (p.token & 0xC000u) Report(p.offset, Rule::ReservedBits, "reserved bits set in the predicate token");
    }

    // Types a source of `inst` at `index` may name.
    std::uint32_t AllowedSources(const Instruction& inst, std::size_t index) const {
        std::uint32_t arith = Bit(RegisterType::Temp) | Bit(RegisterType::Input) | Bit(RegisterType::Const) |
                              Bit(RegisterType::Const2) | Bit(RegisterType::Const3) | Bit(RegisterType::Const4);
        if (model_ == Model::Ps30) arith |= Bit(RegisterType::MiscType);
        const bool sm3 = model_ == Model::Vs30 || model_ == Model::Ps30;
        const std::uint32_t condition = Bit(RegisterType::ConstBool) | (sm3 ? Bit(RegisterType::Predicate) : 0u);
        switch (inst.opcode) {
        case Opcode::Rep: return Bit(RegisterType::ConstInt);
        case Opcode::Loop: return index == 0 ? Bit(RegisterType::Loop) : Bit(RegisterType::ConstInt);
        case Opcode::If: return condition;
        case Opcode::CallNz: return index == 0 ? Bit(RegisterType::Label) : condition;
        case Opcode::Call: case Opcode::Label: return Bit(RegisterType::Label);
        case Opcode::BreakP: return Bit(RegisterType::Predicate);
        case Opcode::Tex: case Opcode::TexLdl: case Opcode::TexLdd: return index == 1 ? Bit(RegisterType::Sampler) : arith;
        // SM2 sincos takes its series constants in c#; SM2 sgn clobbers two r#.
        case Opcode::SinCos:
            return index == 0 ? arith : Bit(RegisterType::Const) | Bit(RegisterType::Const2) | Bit(RegisterType::Const3) | Bit(RegisterType::Const4);
        case Opcode::Sgn: return index == 0 ? arith : Bit(RegisterType::Temp);
        default: return arith;
        }
    }

    void CheckSource(const Instruction& inst, std::size_t index) {
        const Source& src = inst.src[index];
        const Opcode op = inst.opcode;
        if (src.token & 0xC000u) Report(src.offset, Rule::ReservedBits, "reserved bits set in the source token");
        if ((AllowedSources(inst, index) & Bit(src.type)) == 0) {
            Report(src.offset, Rule::RegisterType,
                   Name(src.type, src.number) + " cannot be source " + std::to_string(index) + " of " +
                       std::string(Mnemonic(inst)) + " in " + ModelName(version_));
            return;
        }
        const int rows = index == 1 ? MatrixRows(op) : 0;
        CheckNumber(src.type, src.number, src.offset, rows > 0 ? static_cast<std::uint32_t>(rows) : 1u);

        // Modifiers.
        const SourceModifier mod = src.modifier;
        const bool flag = src.type == RegisterType::ConstBool || src.type == RegisterType::Predicate;
        const bool sm3 = model_ == Model::Vs30 || model_ == Model::Ps30;
        bool modOk = mod == SourceModifier::None;
        if (flag) {
            modOk = modOk || mod == SourceModifier::Not;
        } else {
            modOk = modOk || mod == SourceModifier::Negate ||
                    (sm3 && (mod == SourceModifier::Abs || mod == SourceModifier::AbsNegate));
        }
        const bool plainOnly = rows > 0 || src.type == RegisterType::Sampler || src.type == RegisterType::Label ||
                               src.type == RegisterType::ConstInt || src.type == RegisterType::Loop;
        if (plainOnly && mod != SourceModifier::None) modOk = false;
        if (!modOk) {
            Report(src.offset, Rule::Modifier,
                   "source modifier " + std::to_string(static_cast<unsigned>(mod)) + " is not allowed on " +
                       Name(src.type, src.number) + " here in " + ModelName(version_));
        }

        // Swizzles.
        const bool scalar = IsScalarOp(op) || (op == Opcode::SinCos && index == 0) ||
                            (op == Opcode::Dp2Add && index == 2) || src.type == RegisterType::Predicate;
        if (scalar && !IsReplicate(src)) {
            Report(src.offset, Rule::Swizzle, std::string(Mnemonic(inst)) + " reads a scalar here: use .x, .y, .z or .w");
        }
        if ((rows > 0 || src.type == RegisterType::Sampler) && !IsIdentity(src)) {
            Report(src.offset, Rule::Swizzle, "no swizzle is allowed on " + Name(src.type, src.number) + " here");
        }

        if (src.relative) CheckRelativeSource(inst, src);

        // Declared inputs, samplers, vPos / vFace.
        if (!src.relative && (src.type == RegisterType::Input || src.type == RegisterType::MiscType)) {
            for (int row = 0; row < std::max(rows, 1); ++row) {
                CheckDeclaredRead(src.type, src.number + static_cast<std::uint32_t>(row), ReadMask(inst, index), src.offset);
            }
        }
        if (src.relative && src.type == RegisterType::Input && Declared(RegisterType::Input, src.number) == nullptr) {
            Report(src.offset, Rule::Declaration, Name(src.type, src.number) + " is indexed but not declared");
        }
        if (src.type == RegisterType::Sampler && (model_ == Model::Vs30 || model_ == Model::Ps30) &&
            Declared(RegisterType::Sampler, src.number) == nullptr) {
            Report(src.offset, Rule::Declaration, Name(src.type, src.number) + " is sampled but not declared");
        }
    }

    void CheckRelativeSource(const Instruction& inst, const Source& src) {
        (void)inst;
        const RelativeAddress& rel = *src.relative;
        bool indexable = false;
        switch (model_) {
        case Model::Vs11: case Model::Vs20: indexable = IsFloatConst(src.type); break;
        case Model::Vs30: indexable = IsFloatConst(src.type) || src.type == RegisterType::Input; break;
        case Model::Ps30: indexable = src.type == RegisterType::Input; break;
        }
        if (!indexable) {
            Report(src.offset, Rule::RelativeAddress, Name(src.type, src.number) + " cannot be indexed in " + ModelName(version_));
            return;
        }
        if (rel.implicit) return;
        const bool addr = rel.type == RegisterType::Addr && version_.kind == ShaderKind::Vertex;
        const bool loop = rel.type == RegisterType::Loop;
        if ((!addr && !loop) || rel.number != 0) {
            Report(rel.offset, Rule::RelativeAddress, "the index register must be a0 or aL, not " + Name(rel.type, rel.number));
        } else if (model_ == Model::Ps30 && !loop) {
            Report(rel.offset, Rule::RelativeAddress, "ps_3_0 indexes v# by aL only");
        }
        if (rel.token & 0x0F00E000u) Report(rel.offset, Rule::ReservedBits, "reserved bits set in the relative-address token");
    }

    // vs_1_1 reads one distinct c# and one distinct v# per instruction; vs_3_0
    // puts _abs on all of an instruction's c# or on none.
    void CheckPorts(const Instruction& inst) {
        std::vector<std::pair<std::uint32_t, bool>> consts;
        std::vector<std::uint32_t> inputs;
        int withAbs = 0;
        int withoutAbs = 0;
        for (const Source& s : inst.src) {
            if (IsFloatConst(s.type)) {
                const auto key = std::make_pair(ConstNumber(s.type, s.number), s.relative.has_value());
                if (std::find(consts.begin(), consts.end(), key) == consts.end()) consts.push_back(key);
                const bool abs = s.modifier == SourceModifier::Abs || s.modifier == SourceModifier::AbsNegate;
                (abs ? withAbs : withoutAbs) += 1;
            }
            if (s.type == RegisterType::Input && std::find(inputs.begin(), inputs.end(), s.number) == inputs.end()) {
                inputs.push_back(s.number);
            }
        }
        if (model_ == Model::Vs11 && consts.size() > 1) {
            Report(inst.offset, Rule::ReadPort, "vs_1_1 reads one c# register per instruction; this one reads " + std::to_string(consts.size()));
        }
        if (model_ == Model::Vs11 && inputs.size() > 1) {
            Report(inst.offset, Rule::ReadPort, "vs_1_1 reads one v# register per instruction; this one reads " + std::to_string(inputs.size()));
        }
        if (model_ == Model::Vs30 && withAbs > 0 && withoutAbs > 0) {
            Report(inst.offset, Rule::Modifier, "vs_3_0 needs _abs on all c# sources of an instruction or on none");
        }
    }

    void CheckDefinition(const Instruction& inst) {
        const Destination& dst = *inst.dst;
        const RegisterType wanted = inst.opcode == Opcode::Def    ? RegisterType::Const
                                    : inst.opcode == Opcode::DefI ? RegisterType::ConstInt
                                                                  : RegisterType::ConstBool;
        const bool ok = dst.type == wanted || (wanted == RegisterType::Const && IsFloatConst(dst.type));
        if (dst.token & 0xC000u) Report(dst.offset, Rule::ReservedBits, "reserved bits set in the destination token");
        if (!ok) {
            Report(dst.offset, Rule::RegisterType, std::string(Mnemonic(inst)) + " cannot define " + Name(dst.type, dst.number));
            return;
        }
        CheckNumber(dst.type, dst.number, dst.offset);
        if (dst.writeMask != 0xF || dst.resultModifiers != 0 || dst.shift != 0 || dst.relative) {
            Report(dst.offset, Rule::WriteMask, std::string(Mnemonic(inst)) + " defines a whole register: no mask or modifier");
        }
        if (wanted == RegisterType::Const) {
            const std::uint32_t number = ConstNumber(dst.type, dst.number);
            if (options_.reservedConstants.count(number) != 0) {
                Report(dst.offset, Rule::ReservedConstant, "c" + std::to_string(number) + " belongs to the application and cannot be defined");
            }
        }
    }

    // --- flow control ---

    struct Block {
        Opcode opcode;
        std::size_t offset;
        bool dynamic;  // if_comp / if p0
        bool hasElse = false;
    };

    bool CheckFlowControl() {
        const std::size_t before = findings_.size();
        sections_.clear();
        sections_.push_back(Section{0, 0, std::nullopt, {}});
        std::vector<Block> blocks;
        bool afterRet = false;
        std::map<std::uint32_t, std::size_t> labelAt;  // label -> its token offset
        std::vector<std::pair<std::uint32_t, std::size_t>> calls;

        auto depth = [&](auto pred) {
            std::uint32_t n = 0;
            for (const Block& b : blocks) n += pred(b) ? 1u : 0u;
            return n;
        };
        auto closeSection = [&](std::size_t index) {
            for (const Block& b : blocks) {
                Report(b.offset, Rule::FlowControl, std::string(InfoOf(b.opcode).mnemonic) + " at token " + std::to_string(b.offset) + " is not closed");
            }
            blocks.clear();
            Section& s = sections_.back();
            s.end = index;
            if (s.label && !afterRet) {
                Report(program_.instructions[index - 1].offset, Rule::FlowControl,
                       "subroutine l" + std::to_string(*s.label) + " does not end with ret");
            }
        };

        for (std::size_t i = 0; i < program_.instructions.size(); ++i) {
            const Instruction& inst = program_.instructions[i];
            const Opcode op = inst.opcode;
            if (op == Opcode::Label) {
                const std::optional<std::uint32_t> label = inst.labelNumber();
                if (!sections_.back().label && !afterRet) {
                    Report(inst.offset, Rule::FlowControl, "label before the main program's ret");
                }
                closeSection(i);
                if (label) {
                    auto [it, fresh] = labelAt.try_emplace(*label, inst.offset);
                    if (!fresh) Report(inst.offset, Rule::FlowControl, "l" + std::to_string(*label) + " is already defined at token " + std::to_string(it->second));
                }
                sections_.push_back(Section{i, 0, label, {}});
                if (label) sectionOfLabel_.try_emplace(*label, sections_.size() - 1);
                afterRet = false;
                continue;
            }
            if (afterRet && IsExecutable(op)) {
                Report(inst.offset, Rule::FlowControl, "unreachable: follows ret outside any subroutine body");
                afterRet = false;
            }
            const bool inLoop = std::any_of(blocks.begin(), blocks.end(), [](const Block& b) { return b.opcode == Opcode::Loop; });
            const bool inSubroutine = sections_.back().label.has_value();
            auto usesLoopCounter = [&](const Source& s) {
                return s.relative && !s.relative->implicit && s.relative->type == RegisterType::Loop;
            };
            bool readsAl = inst.dst && inst.dst->relative && !inst.dst->relative->implicit && inst.dst->relative->type == RegisterType::Loop;
            for (const Source& s : inst.src) readsAl = readsAl || usesLoopCounter(s);
            if (readsAl && !inLoop && !inSubroutine) {
                Report(inst.offset, Rule::FlowControl, "aL is used outside loop ... endloop");
            }
            switch (op) {
            case Opcode::If: case Opcode::IfC: {
                const bool dynamic = op == Opcode::IfC || (!inst.src.empty() && inst.src[0].type == RegisterType::Predicate);
                blocks.push_back(Block{op, inst.offset, dynamic});
                const std::uint32_t n = depth([&](const Block& b) { return (b.opcode == Opcode::If || b.opcode == Opcode::IfC) && b.dynamic == dynamic; });
                const std::uint32_t limit = dynamic ? limits_.dynamicIfDepth : limits_.staticIfDepth;
                if (limit > 0 && n > limit) {
                    Report(inst.offset, Rule::Nesting, std::string(dynamic ? "dynamic" : "static") + " if nesting depth " + std::to_string(n) + " exceeds " + std::to_string(limit) + " in " + ModelName(version_));
                }
                break;
            }
            case Opcode::Else:
                if (blocks.empty() || (blocks.back().opcode != Opcode::If && blocks.back().opcode != Opcode::IfC) || blocks.back().hasElse) {
                    Report(inst.offset, Rule::FlowControl, "else without its if");
                } else {
                    blocks.back().hasElse = true;
                }
                break;
            case Opcode::EndIf:
                if (blocks.empty() || (blocks.back().opcode != Opcode::If && blocks.back().opcode != Opcode::IfC)) {
                    Report(inst.offset, Rule::FlowControl, "endif without its if");
                } else {
                    blocks.pop_back();
                }
                break;
            case Opcode::Rep: case Opcode::Loop: {
                blocks.push_back(Block{op, inst.offset, false});
                const std::uint32_t n = depth([](const Block& b) { return b.opcode == Opcode::Rep || b.opcode == Opcode::Loop; });
                if (limits_.loopDepth > 0 && n > limits_.loopDepth) {
                    Report(inst.offset, Rule::Nesting, "rep/loop nesting depth " + std::to_string(n) + " exceeds " + std::to_string(limits_.loopDepth) + " in " + ModelName(version_));
                }
                CheckLoopCount(inst);
                break;
            }
            case Opcode::EndRep: case Opcode::EndLoop: {
                const Opcode opener = op == Opcode::EndRep ? Opcode::Rep : Opcode::Loop;
                if (blocks.empty() || blocks.back().opcode != opener) {
                    Report(inst.offset, Rule::FlowControl, std::string(Mnemonic(inst)) + " without its " + (op == Opcode::EndRep ? "rep" : "loop"));
                } else {
                    blocks.pop_back();
                }
                break;
            }
            case Opcode::Break: case Opcode::BreakC: case Opcode::BreakP:
                if (depth([](const Block& b) { return b.opcode == Opcode::Rep || b.opcode == Opcode::Loop; }) == 0) {
                    Report(inst.offset, Rule::FlowControl, std::string(Mnemonic(inst)) + " outside rep or loop");
                }
                break;
            case Opcode::Ret:
                if (!blocks.empty()) {
                    Report(inst.offset, Rule::FlowControl, "ret inside a flow-control block");
                } else {
                    afterRet = true;
                }
                break;
            case Opcode::Call: case Opcode::CallNz:
                if (const std::optional<std::uint32_t> label = inst.labelNumber()) {
                    calls.emplace_back(*label, inst.offset);
                    sections_.back().callees.push_back(*label);
                }
                break;
            default:
                break;
            }
        }
        closeSection(program_.instructions.size());

        for (const auto& [label, offset] : calls) {
            if (labelAt.count(label) == 0) Report(offset, Rule::FlowControl, "call of l" + std::to_string(label) + ", which is not defined");
        }
        const bool structured = std::none_of(findings_.begin() + static_cast<std::ptrdiff_t>(before), findings_.end(),
                                             [](const Finding& f) { return f.rule == Rule::FlowControl; });
        CheckCallDepth(calls);
        return structured;
    }

    void CheckLoopCount(const Instruction& inst) {
        const std::size_t which = inst.opcode == Opcode::Rep ? 0 : 1;
        if (inst.src.size() <= which || inst.src[which].type != RegisterType::ConstInt) return;
        const auto it = defined_ints_.find(inst.src[which].number);
        if (it == defined_ints_.end()) return;
        const auto value = [&](std::size_t c) { return static_cast<std::int32_t>(it->second[c]); };
        const std::string name = "i" + std::to_string(inst.src[which].number);
        if (value(0) < 0 || value(0) > 255) {
            Report(inst.offset, Rule::Literal, name + ".x = " + std::to_string(value(0)) + " is not a count of 0..255");
        }
        if (inst.opcode == Opcode::Loop) {
            if (value(1) < 0 || value(1) > 255) Report(inst.offset, Rule::Literal, name + ".y = " + std::to_string(value(1)) + " is not a start of 0..255");
            if (value(2) < -128 || value(2) > 127) Report(inst.offset, Rule::Literal, name + ".z = " + std::to_string(value(2)) + " is not a step of -128..127");
        }
    }

    std::optional<std::size_t> SectionOf(std::uint32_t label) const {
        const auto it = sectionOfLabel_.find(label);
        if (it == sectionOfLabel_.end()) return std::nullopt;
        return it->second;
    }

    // The longest chain of calls from the main program; recursion is an error.
    void CheckCallDepth(const std::vector<std::pair<std::uint32_t, std::size_t>>& calls) {
        std::vector<int> state(sections_.size(), 0);  // 0 new, 1 on the path, 2 done
        std::vector<std::uint32_t> height(sections_.size(), 0);
        bool recursive = false;
        std::function<std::uint32_t(std::size_t)> visit = [&](std::size_t s) -> std::uint32_t {
            if (state[s] == 1) {
                recursive = true;
                return 0;
            }
            if (state[s] == 2) return height[s];
            state[s] = 1;
            std::uint32_t h = 0;
            for (const std::uint32_t label : sections_[s].callees) {
                if (const auto callee = SectionOf(label)) h = std::max(h, 1 + visit(*callee));
            }
            state[s] = 2;
            height[s] = h;
            return h;
        };
        const std::uint32_t deepest = visit(0);
        for (std::size_t s = 1; s < sections_.size(); ++s) visit(s);
        if (recursive) {
            Report(calls.empty() ? 0 : calls.front().second, Rule::FlowControl, "subroutines call themselves");
        } else if (limits_.callDepth > 0 && deepest > limits_.callDepth) {
            Report(calls.front().second, Rule::Nesting, "call nesting depth " + std::to_string(deepest) + " exceeds " + std::to_string(limits_.callDepth) + " in " + ModelName(version_));
        }
        recursive_ = recursive;
    }

    // --- initialisation dataflow ---

    struct IfFrame {
        State atIf;
        std::optional<State> thenEnd;
    };

    // Runs a section from `entry`; returns the state at its end. With `report`,
    // records findings and the entry states of the subroutines it calls.
    State RunSection(std::size_t section, State state, bool report) {
        const Section& s = sections_[section];
        std::vector<IfFrame> ifs;
        std::vector<State> loops;
        for (std::size_t i = s.begin; i < s.end; ++i) {
            const Instruction& inst = program_.instructions[i];
            Reads(inst, state, report);
            switch (inst.opcode) {
            case Opcode::If: case Opcode::IfC: ifs.push_back(IfFrame{state, std::nullopt}); break;
            case Opcode::Else:
                ifs.back().thenEnd = state;
                state = ifs.back().atIf;
                break;
            case Opcode::EndIf:
                state = Intersect(state, ifs.back().thenEnd ? *ifs.back().thenEnd : ifs.back().atIf);
                ifs.pop_back();
                break;
            // The body may run no times.
            case Opcode::Rep: case Opcode::Loop: loops.push_back(state); break;
            case Opcode::EndRep: case Opcode::EndLoop:
                state = Intersect(state, loops.back());
                loops.pop_back();
                break;
            case Opcode::Call: case Opcode::CallNz:
                if (const auto callee = inst.labelNumber() ? SectionOf(*inst.labelNumber()) : std::nullopt) {
                    if (report) entries_[*callee] = entries_[*callee] ? Intersect(*entries_[*callee], state) : state;
                    if (inst.opcode == Opcode::Call) {
                        const State& written = Summary(*callee);
                        for (std::size_t r = 0; r < state.size(); ++r) state[r] = static_cast<std::uint8_t>(state[r] | written[r]);
                    }
                }
                break;
            default:
                Writes(inst, state);
                break;
            }
        }
        return state;
    }

    // What a subroutine writes on every path, whatever it starts from.
    const State& Summary(std::size_t section) {
        if (!summaries_[section]) {
            summaries_[section] = State{};  // a cycle sees nothing written
            summaries_[section] = RunSection(section, State{}, false);
        }
        return *summaries_[section];
    }

    void Reads(const Instruction& inst, State& state, bool report) {
        auto need = [&](std::size_t slot, std::uint8_t components, std::size_t offset, const std::string& name) {
            const auto missing = static_cast<std::uint8_t>(components & ~state[slot]);
            if (missing == 0) return;
            if (report) Report(offset, Rule::Uninitialized, name + "." + MaskText(missing) + " is read before it is written");
            state[slot] = static_cast<std::uint8_t>(state[slot] | missing);  // once per register
        };
        auto index = [&](const std::optional<RelativeAddress>& rel, std::size_t offset) {
            if (rel && rel->type == RegisterType::Addr && version_.kind == ShaderKind::Vertex) {
                need(kAddrSlot, ComponentBit(rel->component), rel->implicit ? offset : rel->offset, "a0");
            }
        };
        const bool hasPredicate = model_ == Model::Vs30 || model_ == Model::Ps30;
        if (inst.predicate && hasPredicate) {
            std::uint8_t components = 0;
            const std::uint8_t written = inst.dst ? inst.dst->writeMask : std::uint8_t{0xF};
            for (std::uint8_t c = 0; c < 4; ++c) {
                if ((written >> c) & 1u) components = static_cast<std::uint8_t>(components | ComponentBit(inst.predicate->swizzle[c]));
            }
            need(kPredicateSlot, components, inst.predicate->offset, "p0");
        }
        if (inst.dst) index(inst.dst->relative, inst.dst->offset);
        if (inst.opcode == Opcode::TexKill && inst.dst && inst.dst->type == RegisterType::Temp && inst.dst->number < limits_.temps) {
            need(inst.dst->number, inst.dst->writeMask, inst.dst->offset, "r" + std::to_string(inst.dst->number));
        }
        const bool sgnScratch = inst.opcode == Opcode::Sgn && inst.src.size() == 3;
        for (std::size_t i = 0; i < inst.src.size(); ++i) {
            const Source& src = inst.src[i];
            index(src.relative, src.offset);
            if (sgnScratch && i > 0) continue;
            if (src.type == RegisterType::Predicate) {
                std::uint8_t components = 0;
                for (std::uint8_t c : src.swizzle) components = static_cast<std::uint8_t>(components | ComponentBit(c));
                need(kPredicateSlot, components, src.offset, "p0");
                continue;
            }
            if (src.type != RegisterType::Temp) continue;
            const int rows = i == 1 ? MatrixRows(inst.opcode) : 0;
            const std::uint8_t written = inst.dst ? inst.dst->writeMask : std::uint8_t{0xF};
            for (int row = 0; row < std::max(rows, 1); ++row) {
                if (rows > 0 && ((written >> row) & 1u) == 0) continue;
                const std::uint32_t number = src.number + static_cast<std::uint32_t>(row);
                if (number >= limits_.temps) continue;
                need(number, ReadMask(inst, i), src.offset, "r" + std::to_string(number));
            }
        }
    }

    void Writes(const Instruction& inst, State& state) const {
        if (!inst.dst || inst.predicated || !IsExecutable(inst.opcode) || inst.opcode == Opcode::TexKill) return;
        const Destination& dst = *inst.dst;
        std::size_t slot = state.size();
        if (dst.type == RegisterType::Temp && dst.number < limits_.temps) slot = dst.number;
        if (dst.type == RegisterType::Addr && version_.kind == ShaderKind::Vertex) slot = kAddrSlot;
        if (dst.type == RegisterType::Predicate) slot = kPredicateSlot;
        if (slot < state.size()) state[slot] = static_cast<std::uint8_t>(state[slot] | dst.writeMask);
        // sgn in SM2 clobbers its two scratch temporaries.
        if (inst.opcode == Opcode::Sgn && inst.src.size() == 3) {
            for (std::size_t i = 1; i < 3; ++i) {
                if (inst.src[i].type == RegisterType::Temp && inst.src[i].number < limits_.temps) state[inst.src[i].number] = 0xF;
            }
        }
    }

    void CheckInitialization() {
        if (recursive_) return;
        summaries_.assign(sections_.size(), std::nullopt);
        entries_.assign(sections_.size(), std::nullopt);
        RunSection(0, State{}, true);
        // Callers before callees: a subroutine's entry is known once every caller ran.
        std::vector<std::size_t> order;
        std::vector<bool> seen(sections_.size(), false);
        std::function<void(std::size_t)> post = [&](std::size_t s) {
            seen[s] = true;
            for (const std::uint32_t label : sections_[s].callees) {
                if (const auto c = SectionOf(label); c && !seen[*c]) post(*c);
            }
            order.push_back(s);
        };
        post(0);
        std::reverse(order.begin(), order.end());
        for (const std::size_t s : order) {
            if (s == 0) continue;
            RunSection(s, entries_[s].value_or(Everything()), true);
        }
    }

    const Program& program_;
    const Version& version_;
    Model model_;
    const ModelLimits& limits_;
    const ValidatorOptions& options_;
    std::uint32_t floatConstants_ = 0;
    std::uint32_t slotBudget_ = 0;
    std::vector<Finding> findings_;
    std::array<std::map<std::uint32_t, DeclaredRegister>, 20> declared_;
    std::map<std::pair<RegisterType, unsigned>, std::size_t> semantics_;
    std::map<std::uint32_t, std::array<std::uint32_t, 4>> defined_ints_;
    std::vector<Section> sections_;
    std::map<std::uint32_t, std::size_t> sectionOfLabel_;  // the first section of each label
    std::vector<std::optional<State>> summaries_;
    std::vector<std::optional<State>> entries_;
    bool recursive_ = false;
};

}  // namespace

std::optional<Model> ModelOf(const Version& version) {
    if (version.Is(ShaderKind::Vertex, 1, 1)) return Model::Vs11;
    if (version.Is(ShaderKind::Vertex, 2, 0)) return Model::Vs20;
    if (version.Is(ShaderKind::Vertex, 3, 0)) return Model::Vs30;
    if (version.Is(ShaderKind::Pixel, 3, 0)) return Model::Ps30;
    return std::nullopt;
}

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
    case Rule::Literal: break;
    }
    return "literal";
}

std::uint32_t InstructionSlots(const Program& program, Model model) {
    std::uint32_t slots = 0;
    for (const Instruction& inst : program.instructions) {
        slots += InfoOf(inst.opcode).SlotsIn(model);
    }
    return slots;
}

std::vector<Finding> Validate(const Program& program, const ValidatorOptions& options) {
    const std::optional<Model> model = ModelOf(program.version);
    if (!model) {
        return {Finding{0, Rule::Version, ModelName(program.version) + " is not one of vs_1_1, vs_2_0, vs_3_0, ps_3_0"}};
    }
    return Validator(program, *model, options).Run();
}

std::vector<Finding> Validate(std::span<const std::uint32_t> tokens, const ValidatorOptions& options) {
    const Result<Program> program = Decode(tokens);
    if (!program) return {Finding{program.error().offset, Rule::Decode, program.error().message}};
    return Validate(program.value(), options);
}

std::string FormatFinding(const Finding& finding) {
    return "token " + std::to_string(finding.offset) + ": " + finding.message + " [" + std::string(RuleName(finding.rule)) + "]";
}

}  // namespace zeb9::bytecode
