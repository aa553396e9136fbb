#include <algorithm>
#include <string>

#include "bytecode/validator_checks.hpp"

namespace zeb9::bytecode::validation {
namespace {

// The relative-address token's bits that its source form leaves unused.
constexpr std::uint32_t kRelativeTokenReservedBits =
    fields::kSourceModifier.Bits() | fields::kRelativeAddressing.Bits() | fields::kParameterReserved.Bits();

}  // namespace

std::uint8_t ComponentsRead(const std::array<std::uint8_t, 4>& swizzle, unsigned components) {
    std::uint8_t mask = 0;
    for (std::uint8_t c = 0; c < 4; ++c) {
        if ((components >> c) & 1u) mask = static_cast<std::uint8_t>(mask | ComponentBit(swizzle[c]));
    }
    return mask;
}

void Validator::CollectDeclarations() {
    for (const Instruction& inst : program_.instructions) {
        if (inst.opcode == Opcode::Dcl) CheckDeclaration(inst);
        if (inst.opcode == Opcode::DefI) defined_ints_[inst.dst->number] = inst.literal;
    }
}

void Validator::CheckDeclaration(const Instruction& inst) {
    const Destination& dst = *inst.dst;
    const Declaration& dcl = *inst.dcl;
    std::uint32_t allowed = Bit(RegisterType::Input);
    if (model_ == Model::Vs30) allowed |= Bit(RegisterType::Output) | Bit(RegisterType::Sampler);
    if (model_ == Model::Ps30) allowed |= Bit(RegisterType::MiscType) | Bit(RegisterType::Sampler);
    if ((allowed & Bit(dst.type)) == 0) {
        Report(dst.offset, Rule::RegisterType,
               Name(dst.type, dst.number) + " cannot be declared in " + ModelName(version_));
        return;
    }
    if (dst.type == RegisterType::Sampler) {
        const auto type = static_cast<TextureType>(dcl.textureType);
        if (type != TextureType::Tex2D && type != TextureType::Cube && type != TextureType::Volume) {
            Report(dcl.offset, Rule::Declaration,
                   "sampler " + Name(dst.type, dst.number) + " needs a 2d, cube or volume texture type");
        }
        if (dcl.token & kSamplerTokenReservedBits) {
            Report(dcl.offset, Rule::ReservedBits, "reserved bits set in the sampler token");
        }
        if (dst.writeMask != 0xF) Report(dst.offset, Rule::WriteMask, "a sampler is declared with its full mask");
    } else {
        if (dcl.usage > static_cast<std::uint8_t>(Usage::Sample)) {
            Report(dcl.offset, Rule::Declaration, "unknown usage " + std::to_string(dcl.usage));
        }
        if (dcl.token & kUsageTokenReservedBits) {
            Report(dcl.offset, Rule::ReservedBits, "reserved bits set in the usage token");
        }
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
    if (dst.type == RegisterType::Input || dst.type == RegisterType::Output) CheckDeclaredSemantic(inst);
}

void Validator::CheckDeclaredSemantic(const Instruction& inst) {
    const Declaration& dcl = *inst.dcl;
    const auto key = std::make_pair(inst.dst->type, (static_cast<unsigned>(dcl.usage) << 4) | dcl.usageIndex);
    auto [sem, semFresh] = semantics_.try_emplace(key, inst.offset);
    if (!semFresh) {
        Report(inst.offset, Rule::Declaration,
               "usage " + std::to_string(dcl.usage) + " index " + std::to_string(dcl.usageIndex) +
                   " is already declared at token " + std::to_string(sem->second));
    }
}

const DeclaredRegister* Validator::Declared(RegisterType type, std::uint32_t number) const {
    const auto& table = declared_[static_cast<std::size_t>(type)];
    const auto it = table.find(number);
    return it == table.end() ? nullptr : &it->second;
}

// The components each source of `inst` reads.
std::uint8_t Validator::ReadMask(const Instruction& inst, std::size_t index) const {
    const std::uint8_t written = inst.dst ? inst.dst->writeMask : std::uint8_t{0xF};
    auto through = [&](unsigned components) { return ComponentsRead(inst.src[index].swizzle, components); };
    const OpcodeInfo& info = InfoOf(inst.opcode);
    if (info.ReadsScalar(index)) return through(0xF);
    if (info.matrix.rows > 0) return through(FirstComponents(info.matrix.columns));
    if (info.samples) return index == 1 ? 0 : through(TextureCoordinatesRead(inst, index));
    switch (inst.opcode) {
        case Opcode::Dp3:
        case Opcode::Crs:
        case Opcode::Nrm: return through(0x7);
        case Opcode::Dp4: return through(0xF);
        case Opcode::Dp2Add: return through(0x3);
        case Opcode::SinCos: return through(0xF);
        case Opcode::Lit: return through(((written & 0x6) ? 0x1u : 0u) | ((written & 0x4) ? 0xAu : 0u));
        case Opcode::Dst:
            if (index == 0) return through(((written & 0x2) ? 0x2u : 0u) | ((written & 0x4) ? 0x4u : 0u));
            return through(((written & 0x2) ? 0x2u : 0u) | ((written & 0x8) ? 0x8u : 0u));
        default: return through(written);
    }
}

// The coordinate components a texture instruction's source reads: as many as the
// sampler's dimensions, and w where it is the level, bias or projection.
std::uint8_t Validator::TextureCoordinatesRead(const Instruction& inst, std::size_t index) const {
    std::uint8_t dims = 0x3;
    if (inst.src.size() > 1 && inst.src[1].type == RegisterType::Sampler) {
        const DeclaredRegister* s = Declared(RegisterType::Sampler, inst.src[1].number);
        if (s && (s->textureType == static_cast<std::uint8_t>(TextureType::Cube) ||
                  s->textureType == static_cast<std::uint8_t>(TextureType::Volume))) {
            dims = 0x7;
        }
    }
    const bool usesW =
        inst.opcode == Opcode::TexLdl || (inst.opcode == Opcode::Tex && inst.texldVariant() != TexldVariant::Plain);
    return index == 0 && usesW ? static_cast<std::uint8_t>(dims | 0x8u) : dims;
}

void Validator::CheckInstruction(const Instruction& inst) {
    if (!InfoOf(inst.opcode).In(model_)) {
        Report(inst.offset, Rule::Opcode,
               std::string(Mnemonic(inst)) + " is not an instruction of " + ModelName(version_));
    }
    CheckInstructionToken(inst);
    if (inst.opcode == Opcode::Dcl) {
        CheckNumber(inst.dst->type, inst.dst->number, inst.dst->offset);
        CheckDestinationBits(inst, *inst.dst);
        return;
    }
    if (InfoOf(inst.opcode).layout == OperandLayout::Def) {
        CheckDefinition(inst);
        return;
    }
    if (inst.predicate) CheckPredicate(*inst.predicate);
    if (inst.dst) CheckDestination(inst, *inst.dst);
    for (std::size_t i = 0; i < inst.src.size(); ++i) CheckSource(inst, i);
    CheckPorts(inst);
}

void Validator::CheckInstructionToken(const Instruction& inst) {
    if (model_ == Model::Vs11) {
        if (inst.token & ~fields::kInstructionOpcode.Bits()) {
            Report(inst.offset, Rule::ReservedBits, "vs_1_1 instruction tokens have no length, control or flag bits");
        }
        return;
    }
    if (fields::kInstructionCoIssue.Get(inst.token) != 0) {
        Report(inst.offset, Rule::ReservedBits, "co-issue is not allowed in " + ModelName(version_));
    }
    if (inst.token & kInstructionReservedBits) {
        Report(inst.offset, Rule::ReservedBits, "reserved bits set in the instruction token");
    }
    if (inst.predicated && model_ == Model::Vs20) {
        Report(inst.offset, Rule::Opcode, "vs_2_0 has no predication");
    }
    CheckControls(inst);
}

// Bits 16-23: a comparison, a texld variant, or nothing.
void Validator::CheckControls(const Instruction& inst) {
    switch (inst.opcode) {
        case Opcode::IfC:
        case Opcode::BreakC:
        case Opcode::SetP:
            if (inst.comparison() == Comparison::Reserved0 || inst.comparison() == Comparison::Reserved7 ||
                inst.hasControlsOutside(fields::kComparisonControl.Bits())) {
                Report(inst.offset, Rule::ReservedBits,
                       "comparison control " + std::to_string(inst.controls) + " is not one of gt, eq, ge, lt, ne, le");
            }
            break;
        case Opcode::Tex:
            if (inst.texldVariant() == TexldVariant::Reserved3 ||
                inst.hasControlsOutside(fields::kTexldControl.Bits())) {
                Report(inst.offset, Rule::ReservedBits,
                       "texld control " + std::to_string(inst.controls) + " is not texld, texldp or texldb");
            }
            break;
        default:
            if (inst.controls != 0) {
                Report(inst.offset, Rule::ReservedBits, std::string(Mnemonic(inst)) + " takes no control bits");
            }
    }
}

// Register number within the model's file; the type is known to be allowed.
void Validator::CheckNumber(RegisterType type, std::uint32_t number, std::size_t offset, std::uint32_t count) {
    std::uint32_t limit = 0;
    switch (type) {
        case RegisterType::Temp: limit = limits_.temps; break;
        case RegisterType::Input: limit = limits_.inputs; break;
        case RegisterType::Const:
        case RegisterType::Const2:
        case RegisterType::Const3:
        case RegisterType::Const4:
            limit = floatConstants_;
            number = ConstNumber(type, number);
            break;
        case RegisterType::ConstInt: limit = limits_.intConstants; break;
        case RegisterType::ConstBool: limit = limits_.boolConstants; break;
        case RegisterType::Sampler: limit = limits_.samplers; break;
        case RegisterType::Output:
        case RegisterType::ColorOut: limit = limits_.outputs; break;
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

void Validator::CheckDestinationBits(const Instruction& inst, const Destination& dst) {
    if (dst.token & fields::kParameterReserved.Bits()) {
        Report(dst.offset, Rule::ReservedBits, "reserved bits set in the destination token");
    }
    if (dst.shift != 0) Report(dst.offset, Rule::Modifier, "shift scales exist only in ps_1_x");
    const std::uint8_t mods = dst.resultModifiers;
    if (mods & kResultModifiersReserved) Report(dst.offset, Rule::Modifier, "unknown result modifier 0x8");
    const bool vertex = version_.kind == ShaderKind::Vertex;
    if (vertex && (mods & (kResultPartialPrecision | kResultCentroid))) {
        Report(dst.offset, Rule::Modifier, "_pp and _centroid exist only in pixel shaders");
    }
    if ((mods & kResultSaturate) && (model_ == Model::Vs11 || model_ == Model::Vs20)) {
        Report(dst.offset, Rule::Modifier, "_sat needs vs_3_0 in vertex shaders");
    }
    if (!vertex && (mods & kResultCentroid) && inst.opcode != Opcode::Dcl && !InfoOf(inst.opcode).samples) {
        Report(dst.offset, Rule::Modifier, "_centroid applies to declarations and texture instructions only");
    }
    if (inst.opcode == Opcode::Dcl && (mods & kResultSaturate)) {
        Report(dst.offset, Rule::Modifier, "_sat on a declaration");
    }
    if (dst.relative) {
        const RelativeAddress& rel = *dst.relative;
        if (model_ != Model::Vs30 || dst.type != RegisterType::Output || inst.opcode == Opcode::Dcl) {
            Report(dst.offset, Rule::RelativeAddress,
                   Name(dst.type, dst.number) + " cannot be written through an index in " + ModelName(version_));
        } else if (rel.type != RegisterType::Loop) {
            Report(rel.offset, Rule::RelativeAddress, "o# is indexed by aL");
        }
    }
}

// Types the destination of `inst` may name.
std::uint32_t Validator::AllowedDestinations(const Instruction& inst) const {
    const Opcode op = inst.opcode;
    if (op == Opcode::MovA) return Bit(RegisterType::Addr);
    if (op == Opcode::SetP) return Bit(RegisterType::Predicate);
    if (op == Opcode::TexKill) return Bit(RegisterType::Temp) | Bit(RegisterType::Input);
    if (InfoOf(op).samples || op == Opcode::SinCos || op == Opcode::Crs) return Bit(RegisterType::Temp);
    const std::uint32_t sm2Outputs =
        Bit(RegisterType::Temp) | Bit(RegisterType::RastOut) | Bit(RegisterType::AttrOut) | Bit(RegisterType::Output);
    switch (model_) {
        case Model::Vs11: return op == Opcode::Mov ? sm2Outputs | Bit(RegisterType::Addr) : sm2Outputs;
        case Model::Vs20: return sm2Outputs;
        case Model::Vs30: return Bit(RegisterType::Temp) | Bit(RegisterType::Output);
        case Model::Ps30: return Bit(RegisterType::Temp) | Bit(RegisterType::ColorOut) | Bit(RegisterType::DepthOut);
    }
    return 0;
}

void Validator::CheckDestination(const Instruction& inst, const Destination& dst) {
    CheckDestinationBits(inst, dst);
    if ((AllowedDestinations(inst) & Bit(dst.type)) == 0) {
        std::string message = Name(dst.type, dst.number) + " cannot be the destination of " +
                              std::string(Mnemonic(inst)) + " in " + ModelName(version_);
        if (dst.type == RegisterType::Addr && model_ != Model::Vs11 && version_.kind == ShaderKind::Vertex) {
            message += " (a0 is written with mova)";
        }
        Report(dst.offset, Rule::RegisterType, message);
        return;
    }
    CheckNumber(dst.type, dst.number, dst.offset);
    CheckWriteMask(inst, dst);
    CheckDeclaredWrite(inst, dst);
}

void Validator::CheckWriteMask(const Instruction& inst, const Destination& dst) {
    const std::uint8_t mask = dst.writeMask;
    auto requireMask = [&](bool ok, const std::string& what) {
        if (!ok) {
            Report(dst.offset, Rule::WriteMask,
                   std::string(Mnemonic(inst)) + " needs " + what + ", not ." + MaskText(mask));
        }
    };
    if (mask == 0) {
        Report(dst.offset, Rule::WriteMask, "empty write mask");
    } else if (dst.type == RegisterType::Addr && model_ == Model::Vs11) {
        requireMask(mask == 0x1, "the mask .x on a0");
    } else if (dst.type == RegisterType::RastOut && dst.number != 0 && mask != 0xF && mask != 0x1) {
        Report(dst.offset, Rule::WriteMask, Name(dst.type, dst.number) + " is a scalar: write .x or the full mask");
    }
    // A matrix product writes one component per row; four rows leave the mask free.
    const MatrixShape& matrix = InfoOf(inst.opcode).matrix;
    if (matrix.rows > 0 && matrix.rows < 4) {
        const std::uint8_t rows = FirstComponents(matrix.rows);
        requireMask(mask == rows, "the mask ." + MaskText(rows));
    }
    switch (inst.opcode) {
        case Opcode::SinCos: requireMask(mask == 0x1 || mask == 0x2 || mask == 0x3, "the mask .x, .y or .xy"); break;
        case Opcode::Crs: requireMask((mask & 0x8) == 0, "a mask without .w"); break;
        case Opcode::Frc:
            if (model_ == Model::Vs11) {
                requireMask(mask == 0x1 || mask == 0x2 || mask == 0x3, "the mask .x, .y or .xy in vs_1_1");
            }
            break;
        default: break;
    }
}

// A texkill operand is read; other destinations are written.
void Validator::CheckDeclaredWrite(const Instruction& inst, const Destination& dst) {
    const std::uint8_t mask = dst.writeMask;
    if (inst.opcode == Opcode::TexKill) {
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

void Validator::CheckDeclaredRead(RegisterType type, std::uint32_t number, std::uint8_t components,
                                  std::size_t offset) {
    const DeclaredRegister* d = Declared(type, number);
    if (d == nullptr) {
        Report(offset, Rule::Declaration, Name(type, number) + " is read but not declared");
    } else if ((components & ~d->mask) != 0) {
        Report(offset, Rule::Declaration,
               Name(type, number) + "." + MaskText(static_cast<std::uint8_t>(components & ~d->mask)) +
                   " is read but only ." + MaskText(d->mask) + " is declared");
    }
}

void Validator::CheckPredicate(const Source& p) {
    if (p.type != RegisterType::Predicate || p.number != 0) {
        Report(p.offset, Rule::RegisterType, "the predicate token names " + Name(p.type, p.number) + ", not p0");
    }
    if (p.modifier != SourceModifier::None && p.modifier != SourceModifier::Not) {
        Report(p.offset, Rule::Modifier, "a predicate takes only the ! modifier");
    }
    if (p.relative) Report(p.offset, Rule::RelativeAddress, "p0 cannot be indexed");
    if (p.token & fields::kParameterReserved.Bits()) {
        Report(p.offset, Rule::ReservedBits, "reserved bits set in the predicate token");
    }
}

// Types a source of `inst` at `index` may name.
std::uint32_t Validator::AllowedSources(const Instruction& inst, std::size_t index) const {
    const std::uint32_t floatConstants =
        Bit(RegisterType::Const) | Bit(RegisterType::Const2) | Bit(RegisterType::Const3) | Bit(RegisterType::Const4);
    std::uint32_t arith = Bit(RegisterType::Temp) | Bit(RegisterType::Input) | floatConstants;
    if (model_ == Model::Ps30) arith |= Bit(RegisterType::MiscType);
    const std::uint32_t condition = Bit(RegisterType::ConstBool) | (Sm3() ? Bit(RegisterType::Predicate) : 0u);
    if (InfoOf(inst.opcode).samples) return index == 1 ? Bit(RegisterType::Sampler) : arith;
    switch (inst.opcode) {
        case Opcode::Rep: return Bit(RegisterType::ConstInt);
        case Opcode::Loop: return index == 0 ? Bit(RegisterType::Loop) : Bit(RegisterType::ConstInt);
        case Opcode::If: return condition;
        case Opcode::CallNz: return index == 0 ? Bit(RegisterType::Label) : condition;
        case Opcode::Call:
        case Opcode::Label: return Bit(RegisterType::Label);
        case Opcode::BreakP: return Bit(RegisterType::Predicate);
        // SM2 sincos takes its series constants in c#; SM2 sgn clobbers two r#.
        case Opcode::SinCos: return index == 0 ? arith : floatConstants;
        case Opcode::Sgn: return index == 0 ? arith : Bit(RegisterType::Temp);
        default: return arith;
    }
}

void Validator::CheckSource(const Instruction& inst, std::size_t index) {
    const Source& src = inst.src[index];
    if (src.token & fields::kParameterReserved.Bits()) {
        Report(src.offset, Rule::ReservedBits, "reserved bits set in the source token");
    }
    if ((AllowedSources(inst, index) & Bit(src.type)) == 0) {
        Report(src.offset, Rule::RegisterType,
               Name(src.type, src.number) + " cannot be source " + std::to_string(index) + " of " +
                   std::string(Mnemonic(inst)) + " in " + ModelName(version_));
        return;
    }
    const int rows = index == 1 ? InfoOf(inst.opcode).matrix.rows : 0;
    CheckNumber(src.type, src.number, src.offset, rows > 0 ? static_cast<std::uint32_t>(rows) : 1u);
    CheckSourceModifier(src, rows);
    CheckSwizzle(inst, index, rows);
    if (src.relative) CheckRelativeSource(src);
    CheckSourceDeclared(inst, index, rows);
}

void Validator::CheckSourceModifier(const Source& src, int rows) {
    const SourceModifier mod = src.modifier;
    const bool flag = src.type == RegisterType::ConstBool || src.type == RegisterType::Predicate;
    bool modOk = mod == SourceModifier::None;
    if (flag) {
        modOk = modOk || mod == SourceModifier::Not;
    } else {
        modOk = modOk || mod == SourceModifier::Negate ||
                (Sm3() && (mod == SourceModifier::Abs || mod == SourceModifier::AbsNegate));
    }
    const bool plainOnly = rows > 0 || src.type == RegisterType::Sampler || src.type == RegisterType::Label ||
                           src.type == RegisterType::ConstInt || src.type == RegisterType::Loop;
    if (plainOnly && mod != SourceModifier::None) modOk = false;
    if (!modOk) {
        Report(src.offset, Rule::Modifier,
               "source modifier " + std::to_string(static_cast<unsigned>(mod)) + " is not allowed on " +
                   Name(src.type, src.number) + " here in " + ModelName(version_));
    }
}

void Validator::CheckSwizzle(const Instruction& inst, std::size_t index, int rows) {
    const Source& src = inst.src[index];
    const Opcode op = inst.opcode;
    const bool scalar = InfoOf(op).ReadsScalar(index) || src.type == RegisterType::Predicate;
    if (scalar && !IsReplicate(src.swizzle)) {
        Report(src.offset, Rule::Swizzle, std::string(Mnemonic(inst)) + " reads a scalar here: use .x, .y, .z or .w");
    }
    const bool identity = src.swizzle == std::array<std::uint8_t, 4>{0, 1, 2, 3};
    if ((rows > 0 || src.type == RegisterType::Sampler) && !identity) {
        Report(src.offset, Rule::Swizzle, "no swizzle is allowed on " + Name(src.type, src.number) + " here");
    }
}

// Declared inputs, samplers, vPos / vFace.
void Validator::CheckSourceDeclared(const Instruction& inst, std::size_t index, int rows) {
    const Source& src = inst.src[index];
    if (!src.relative && (src.type == RegisterType::Input || src.type == RegisterType::MiscType)) {
        for (int row = 0; row < std::max(rows, 1); ++row) {
            CheckDeclaredRead(src.type, src.number + static_cast<std::uint32_t>(row), ReadMask(inst, index),
                              src.offset);
        }
    }
    if (src.relative && src.type == RegisterType::Input && Declared(RegisterType::Input, src.number) == nullptr) {
        Report(src.offset, Rule::Declaration, Name(src.type, src.number) + " is indexed but not declared");
    }
    if (src.type == RegisterType::Sampler && Sm3() && Declared(RegisterType::Sampler, src.number) == nullptr) {
        Report(src.offset, Rule::Declaration, Name(src.type, src.number) + " is sampled but not declared");
    }
}

void Validator::CheckRelativeSource(const Source& src) {
    const RelativeAddress& rel = *src.relative;
    bool indexable = false;
    switch (model_) {
        case Model::Vs11:
        case Model::Vs20: indexable = IsFloatConst(src.type); break;
        case Model::Vs30: indexable = IsFloatConst(src.type) || src.type == RegisterType::Input; break;
        case Model::Ps30: indexable = src.type == RegisterType::Input; break;
    }
    if (!indexable) {
        Report(src.offset, Rule::RelativeAddress,
               Name(src.type, src.number) + " cannot be indexed in " + ModelName(version_));
        return;
    }
    if (rel.implicit) return;
    const bool addr = rel.type == RegisterType::Addr && version_.kind == ShaderKind::Vertex;
    const bool loop = rel.type == RegisterType::Loop;
    if ((!addr && !loop) || rel.number != 0) {
        Report(rel.offset, Rule::RelativeAddress,
               "the index register must be a0 or aL, not " + Name(rel.type, rel.number));
    } else if (model_ == Model::Ps30 && !loop) {
        Report(rel.offset, Rule::RelativeAddress, "ps_3_0 indexes v# by aL only");
    }
    if (rel.token & kRelativeTokenReservedBits) {
        Report(rel.offset, Rule::ReservedBits, "reserved bits set in the relative-address token");
    }
}

// vs_1_1 reads one distinct c# and one distinct v# per instruction; vs_3_0
// puts _abs on all of an instruction's c# or on none.
void Validator::CheckPorts(const Instruction& inst) {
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
        Report(inst.offset, Rule::ReadPort,
               "vs_1_1 reads one c# register per instruction; this one reads " + std::to_string(consts.size()));
    }
    if (model_ == Model::Vs11 && inputs.size() > 1) {
        Report(inst.offset, Rule::ReadPort,
               "vs_1_1 reads one v# register per instruction; this one reads " + std::to_string(inputs.size()));
    }
    if (model_ == Model::Vs30 && withAbs > 0 && withoutAbs > 0) {
        Report(inst.offset, Rule::Modifier, "vs_3_0 needs _abs on all c# sources of an instruction or on none");
    }
}

void Validator::CheckDefinition(const Instruction& inst) {
    const Destination& dst = *inst.dst;
    const RegisterType wanted = inst.opcode == Opcode::Def    ? RegisterType::Const
                                : inst.opcode == Opcode::DefI ? RegisterType::ConstInt
                                                              : RegisterType::ConstBool;
    const bool ok = dst.type == wanted || (wanted == RegisterType::Const && IsFloatConst(dst.type));
    if (dst.token & fields::kParameterReserved.Bits()) {
        Report(dst.offset, Rule::ReservedBits, "reserved bits set in the destination token");
    }
    if (!ok) {
        Report(dst.offset, Rule::RegisterType,
               std::string(Mnemonic(inst)) + " cannot define " + Name(dst.type, dst.number));
        return;
    }
    CheckNumber(dst.type, dst.number, dst.offset);
    if (dst.writeMask != 0xF || dst.resultModifiers != 0 || dst.shift != 0 || dst.relative) {
        Report(dst.offset, Rule::WriteMask,
               std::string(Mnemonic(inst)) + " defines a whole register: no mask or modifier");
    }
    if (wanted == RegisterType::Const) {
        const std::uint32_t number = ConstNumber(dst.type, dst.number);
        if (options_.reservedConstants.count(number) != 0) {
            Report(dst.offset, Rule::ReservedConstant,
                   "c" + std::to_string(number) + " belongs to the application and cannot be defined");
        }
    }
}

}  // namespace zeb9::bytecode::validation
