/*
 * Checks the operands of decoded shader instructions against the rules of one shader model, taken
 * from model_, limits_ and floatConstants_, and passes what breaks a rule to Report with a token
 * offset. CollectDeclarations walks the whole program and fills declared_, semantics_ and
 * defined_ints_. CheckInstruction takes one instruction through its token, destination, sources
 * and read ports, and looks registers up in declared_, so the collecting pass has to come first or
 * declared registers would be reported as undeclared. Checking carries on after most reports, but
 * stops early where a wrong opcode or register type leaves the later rules without meaning. Sets
 * of register types travel as bit masks built with Bit, and components as four-bit masks with x
 * lowest.
 */
#include <algorithm>
#include <string>

#include "bytecode/validator_checks.hpp"

namespace zeb9::bytecode::validation {
namespace {

using namespace models;

// The relative-address token's bits that its source form leaves unused.
constexpr std::uint32_t kRelativeTokenReservedBits =
    fields::kSourceModifier.Bits() | fields::kRelativeAddressing.Bits() | fields::kParameterReserved.Bits();

// ps_2_0 reads a source through one of these or a replicate swizzle; later pixel models
// (ps_2_x at a shader-model-3 device's caps) and every vertex model through any.
constexpr std::uint32_t kPs20Swizzles[] = {fields::kIdentitySwizzle, 0xC9 /* .yzxw */, 0xD2 /* .zxyw */,
                                           0x1B /* .wzyx */};

// The negated form counts too, since it also takes the absolute value; CheckPorts relies on this
// when it compares an instruction's c# sources.
bool IsAbs(SourceModifier m) { return m == SourceModifier::Abs || m == SourceModifier::AbsNegate; }

}  // namespace

// Maps the components an operation needs to the register components that supply them. With the
// swizzle .yzxw, stored as {1, 2, 0, 3}, and components 0x3, slot x fetches y and slot y fetches
// z, so the result is 0x6. Slots outside components add nothing.
std::uint8_t ComponentsRead(const std::array<std::uint8_t, 4>& swizzle, unsigned components) {
    std::uint8_t mask = 0;
    for (std::uint8_t c = 0; c < 4; ++c) {
        if ((components >> c) & 1u) mask = static_cast<std::uint8_t>(mask | ComponentBit(swizzle[c]));
    }
    return mask;
}

// Packs the swizzle two bits per component, x lowest. Put places each at its position in the
// token, and the shift brings the field down to bit 0 so that it compares with kIdentitySwizzle
// and kPs20Swizzles. For .yzxw that is 1 | 2 << 2 | 0 << 4 | 3 << 6 = 0xC9.
std::uint32_t SwizzleValue(const std::array<std::uint8_t, 4>& swizzle) {
    std::uint32_t value = 0;
    for (unsigned c = 0; c < 4; ++c) value |= fields::SwizzleComponent(c).Put(swizzle[c]) >> fields::kSwizzle.shift;
    return value;
}

// Goes through the whole program whatever the order of its instructions, so a later check does not
// depend on where a declaration stands.
void Validator::CollectDeclarations() {
    for (const Instruction& inst : program_.instructions) {
        if (inst.opcode == Opcode::Dcl && !In(ps_1_x)) CheckDeclaration(inst);
        // When the same i# is defined twice, the later literal replaces the earlier one.
        if (inst.opcode == Opcode::DefI) defined_ints_[inst.dst->number] = inst.literal;
    }
}

// Validates one dcl and enters it in declared_. Faults in usage, texture type or mask are reported
// but the register is still entered, which keeps its later reads from being reported as undeclared
// as well.
void Validator::CheckDeclaration(const Instruction& inst) {
    const Destination& dst = *inst.dst;
    const Declaration& dcl = *inst.dcl;
    // Input registers are declarable in each model that gets here; the lines below add the types
    // that a particular model has besides them.
    std::uint32_t allowed = Bit(RegisterType::Input);
    if (In(vs_3_0)) allowed |= Bit(RegisterType::Output) | Bit(RegisterType::Sampler);
    if (In(ps_2_0 | ps_2_x)) allowed |= Bit(kTexture) | Bit(RegisterType::Sampler);
    if (In(ps_3_0)) allowed |= Bit(RegisterType::MiscType) | Bit(RegisterType::Sampler);
    if ((allowed & Bit(dst.type)) == 0) {
        Report(dst.offset, Rule::RegisterType, Name(dst.type, dst.number) + " cannot be declared in " + ModelText());
        // The register is not entered in declared_, so the tables hold only types that the model
        // can declare.
        return;
    }
    // A sampler's declaration token carries a texture type and the others carry a usage, so each
    // branch has its own reserved bits to test.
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
        // An empty mask is reported here, which is why the vPos test below skips it: the same mask
        // would otherwise be judged twice.
        if (dst.writeMask == 0) Report(dst.offset, Rule::WriteMask, "empty write mask");
        // The pixel's position has an x and a y only.
        if (dst.type == RegisterType::MiscType && dst.number == 0 && dst.writeMask != 0 &&
            (dst.writeMask & ~0x3u) != 0) {
            // A mask of .xyz is 0x7, and 0x7 & ~0x3 leaves 0x4, the z that vPos lacks.
            Report(dst.offset, Rule::WriteMask, "vPos is declared .x, .y or .xy, not ." + MaskText(dst.writeMask));
        }
        const auto usage = static_cast<Usage>(dcl.usage);
        // The pixel's position reaches ps_3_0 as vPos; no input interpolates it.
        if (In(ps_3_0) && dst.type == RegisterType::Input && usage == Usage::Position) {
            Report(dcl.offset, Rule::Declaration,
                   "ps_3_0 inputs cannot carry the position usage (the pixel's position is vPos)");
        }
        // Position and point size must be declared whole, so neither can share its output register
        // with another semantic.
        if (In(vs_3_0) && dst.type == RegisterType::Output && (usage == Usage::Position || usage == Usage::PSize) &&
            dst.writeMask != 0xF) {
            Report(dst.offset, Rule::WriteMask,
                   "an output of the " + std::string(UsageName(dcl.usage)) + " usage is declared with its full mask");
        }
    }
    auto& table = declared_[static_cast<std::size_t>(dst.type)];
    // try_emplace keeps an existing entry, so the first declaration's texture type and offset
    // remain and only the mask grows below.
    auto [it, fresh] = table.try_emplace(dst.number, DeclaredRegister{dst.writeMask, dcl.textureType, inst.offset});
    // Repeating a register is accepted as long as the masks do not overlap. Declaring .xy (0x3)
    // and then .zw (0xC) gives no overlap and a merged mask of 0xF; a further .yz (0x6) would be
    // reported. Samplers are declared with the full mask, so declaring one twice overlaps.
    if (!fresh) {
        // vs_3_0 outputs and ps_3_0 inputs may pack several semantics into one register.
        if ((it->second.mask & dst.writeMask) != 0) {
            Report(inst.offset, Rule::Declaration,
                   Name(dst.type, dst.number) + "." + MaskText(it->second.mask & dst.writeMask) +
                       " is already declared at token " + std::to_string(it->second.offset));
        }
        // The merged mask is what CheckDeclaredRead and CheckDeclaredWrite compare against;
        // without it, components from a second declaration would count as undeclared.
        it->second.mask = static_cast<std::uint8_t>(it->second.mask | dst.writeMask);
    }
    // Below ps_3_0 a pixel input's declaration carries no usage to repeat.
    const bool semantic = dst.type == RegisterType::Output || (dst.type == RegisterType::Input && !In(ps_2_0 | ps_2_x));
    if (semantic) CheckDeclaredSemantic(inst);
}

// Reports a usage and index pair that is declared a second time for the same register type, even
// when the two declarations name different registers.
void Validator::CheckDeclaredSemantic(const Instruction& inst) {
    const Declaration& dcl = *inst.dcl;
    // Usage and index share one number, with the index in the low four bits: usage 5 with index 2
    // becomes 0x52. An index of 16 or more would run into the usage. The register type is part of
    // the key, so a vs_3_0 input and output may carry the same semantic.
    const auto key = std::make_pair(inst.dst->type, (static_cast<unsigned>(dcl.usage) << 4) | dcl.usageIndex);
    auto [sem, semFresh] = semantics_.try_emplace(key, inst.offset);
    if (!semFresh) {
        Report(inst.offset, Rule::Declaration,
               "usage " + std::to_string(dcl.usage) + " index " + std::to_string(dcl.usageIndex) +
                   " is already declared at token " + std::to_string(sem->second));
    }
}

// Returns null for a register without a declaration, and callers must test for that. The pointer
// refers to the entry inside declared_, not to a copy.
const DeclaredRegister* Validator::Declared(RegisterType type, std::uint32_t number) const {
    const auto& table = declared_[static_cast<std::size_t>(type)];
    const auto it = table.find(number);
    return it == table.end() ? nullptr : &it->second;
}

// The components each source of `inst` reads.
std::uint8_t Validator::ReadMask(const Instruction& inst, std::size_t index) const {
    // An instruction without a destination is treated as if it wrote all four components, so the
    // default case below counts whatever its swizzle names.
    const std::uint8_t written = inst.dst ? inst.dst->writeMask : std::uint8_t{0xF};
    // The cases below say which components the operation needs before swizzling; this turns them
    // into components of the register. For a destination mask .xz (0x5) and a source swizzle
    // .yzxw, the slots x and z fetch y and x, giving 0x3.
    auto through = [&](unsigned components) { return ComponentsRead(inst.src[index].swizzle, components); };
    const OpcodeInfo& info = InfoOf(inst.opcode);
    if (TextureAddressing(inst)) return through(In(ps_1_4) ? 0x7 : 0xF);  // ps_1_4: texld r# reads xyz
    // A valid scalar operand has a replicate swizzle, so sending all four slots through it yields
    // a single component: .y gives 0x2. CheckSwizzle reports the operands that are not replicates.
    if (info.ReadsScalar(index)) return through(0xF);
    // Each row is a dot product as wide as the matrix has columns, and this one mask holds for the
    // vector and for each row register. CheckSourceDeclared applies it row by row.
    if (info.matrix.rows > 0) return through(FirstComponents(info.matrix.columns));
    // Source 1 is the sampler, which has no components to read.
    if (info.samples) return index == 1 ? 0 : through(TextureCoordinatesRead(inst, index));
    if (inst.opcode == ps1::Bem) return through(0x3);
    switch (inst.opcode) {
        case Opcode::Dp3:
        case Opcode::Crs:
        case Opcode::Nrm: return through(0x7);
        case Opcode::Dp4: return through(0xF);
        case Opcode::Dp2Add: return through(0x3);
        case Opcode::SinCos: return through(0xF);
        // The y and z results of lit depend on the source's x, and z also on y and w. Writing only
        // .z (0x4) therefore needs 0x1 | 0xA = 0xB, while writing only .x or .w needs nothing
        // because those results are constants.
        case Opcode::Lit: return through(((written & 0x6) ? 0x1u : 0u) | ((written & 0x4) ? 0xAu : 0u));
        // dst multiplies the two y components, takes z from source 0 and w from source 1, and sets
        // x to 1. So each source is charged only for its own share of the written mask.
        case Opcode::Dst:
            if (index == 0) return through(((written & 0x2) ? 0x2u : 0u) | ((written & 0x4) ? 0x4u : 0u));
            return through(((written & 0x2) ? 0x2u : 0u) | ((written & 0x8) ? 0x8u : 0u));
        default: return through(written);
    }
}

// The coordinate components a texture instruction's source reads: as many as the
// sampler's dimensions, and w where it is the level, bias or projection.
std::uint8_t Validator::TextureCoordinatesRead(const Instruction& inst, std::size_t index) const {
    // Two coordinates are assumed for a 2D sampler and also for an undeclared one, whose absence
    // CheckSourceDeclared reports.
    std::uint8_t dims = 0x3;
    if (inst.src.size() > 1 && inst.src[1].type == RegisterType::Sampler) {
        const DeclaredRegister* s = Declared(RegisterType::Sampler, inst.src[1].number);
        if (s && (s->textureType == static_cast<std::uint8_t>(TextureType::Cube) ||
                  s->textureType == static_cast<std::uint8_t>(TextureType::Volume))) {
            dims = 0x7;
        }
    }
    // texldl takes its level from w, and texldp and texldb take the divisor and the bias from it.
    // For a cube sampler that makes 0x7 | 0x8 = 0xF.
    const bool usesW =
        inst.opcode == Opcode::TexLdl || (inst.opcode == Opcode::Tex && inst.texldVariant() != TexldVariant::Plain);
    // Only the coordinate source has the extra w; gradient sources such as those of texldd are
    // read to the sampler's dimensions alone.
    return index == 0 && usesW ? static_cast<std::uint8_t>(dims | 0x8u) : dims;
}

// Runs the checks for one instruction. Declarations and definitions branch off early because their
// operands follow rules of their own; the rest go through predicate, destination, sources and read
// ports.
void Validator::CheckInstruction(const Instruction& inst) {
    if (!InfoOf(inst.opcode).In(model_)) {
        // Its operands follow rules the model does not have.
        Report(inst.offset, Rule::Opcode, std::string(Mnemonic(inst)) + " is not an instruction of " + ModelText());
        return;
    }
    CheckInstructionToken(inst);
    // CheckDeclaration has already judged the type, usage and mask during CollectDeclarations;
    // what remains here is the register number and the destination token's bits.
    if (inst.opcode == Opcode::Dcl) {
        if (In(ps_1_x)) return;  // no declarations at all: the opcode says so
        CheckNumber(inst.dst->type, inst.dst->number, inst.dst->offset);
        CheckDestinationBits(inst, *inst.dst);
        return;
    }
    // A definition carries literals, not source registers, so the source and port checks do not
    // apply to it.
    if (InfoOf(inst.opcode).layout == OperandLayout::Def) {
        CheckDefinition(inst);
        return;
    }
    if (inst.predicate) CheckPredicate(*inst.predicate);
    if (inst.dst) CheckDestination(inst, *inst.dst);
    for (std::size_t i = 0; i < inst.src.size(); ++i) CheckSource(inst, i);
    CheckPorts(inst);
}

// Splits the models into three groups by which token bits may be set. The two oldest groups return
// early, because anything beyond the opcode (and co-issue in ps_1_x) is already an error there and
// the finer checks would report it again.
void Validator::CheckInstructionToken(const Instruction& inst) {
    if (model_ == Model::Vs11) {
        if (inst.token & ~fields::kInstructionOpcode.Bits()) {
            Report(inst.offset, Rule::ReservedBits, "vs_1_1 instruction tokens have no length, control or flag bits");
        }
        return;
    }
    if (In(ps_1_x)) {
        if (inst.token & ~(fields::kInstructionOpcode.Bits() | fields::kInstructionCoIssue.Bits())) {
            Report(inst.offset, Rule::ReservedBits,
                   ModelText() + " instruction tokens have no length, control or flag bits but co-issue");
        }
        return;
    }
    // From the second shader model on, the co-issue bit has no use, so a set bit is an error of
    // its own, apart from the reserved bits.
    if (fields::kInstructionCoIssue.Get(inst.token) != 0) {
        Report(inst.offset, Rule::ReservedBits, "co-issue is not allowed in " + ModelText());
    }
    if (inst.token & kInstructionReservedBits) {
        Report(inst.offset, Rule::ReservedBits, "reserved bits set in the instruction token");
    }
    if (inst.predicated && !In(dynamic_flow)) Report(inst.offset, Rule::Opcode, ModelText() + " has no predication");
    CheckControls(inst);
}

// Bits 16-23: a comparison, a texld variant, or nothing.
void Validator::CheckControls(const Instruction& inst) {
    switch (inst.opcode) {
        case Opcode::IfC:
        case Opcode::BreakC:
        case Opcode::SetP:
            // The comparison field has a reserved value at each end, and neither names a
            // comparison. The extra test catches stray control bits above the field, which
            // comparison() alone would not show.
            if (inst.comparison() == Comparison::Reserved0 || inst.comparison() == Comparison::Reserved7 ||
                inst.hasControlsOutside(fields::kComparisonControl.Bits())) {
                Report(inst.offset, Rule::ReservedBits,
                       "comparison control " + std::to_string(inst.controls) + " is not one of gt, eq, ge, lt, ne, le");
            }
            break;
        case Opcode::Tex:
            // Plain, projected and biased lookups use three of the field's four values; the
            // remaining one is refused, as are control bits outside the field.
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
    Limit limit;
    switch (type) {
        case RegisterType::Temp: limit = limits_.temps; break;
        case RegisterType::Input: limit = {limits_.inputs}; break;
        case RegisterType::Const:
        case RegisterType::Const2:
        case RegisterType::Const3:
        case RegisterType::Const4:
            // The four float constant types are parts of one c# file, so the number is first
            // turned into its position in the whole file and then compared with one shared limit.
            limit = floatConstants_;
            number = ConstNumber(type, number);
            break;
        case RegisterType::ConstInt: limit = {limits_.intConstants}; break;
        case RegisterType::ConstBool: limit = {limits_.boolConstants}; break;
        case RegisterType::Sampler: limit = {limits_.samplers}; break;
        case RegisterType::Output:
        case RegisterType::ColorOut: limit = limits_.outputs; break;
        case RegisterType::RastOut: limit = {3}; break;
        case RegisterType::AttrOut: limit = {2}; break;
        case RegisterType::MiscType: limit = {2}; break;
        case RegisterType::Label: limit = {2048}; break;
        // Address and texture registers share one type code, so the shader stage decides whether
        // the limit is the single a0 or the t# file.
        case kTexture: limit = {Vertex() ? 1u : limits_.textures}; break;  // a0, or t#
        default: limit = {1}; break;                                       // aL, p0, oDepth
    }
    // Tests the register after the last one used. With a limit of 256, four rows from c252 end at
    // 256 and pass, while four from c254 give 258 and are reported as c254..c257.
    if (number + count > limit.count) {
        std::string what = Name(type, number);
        if (count > 1) what += ".." + Name(type, number + count - 1);
        Report(offset, Rule::RegisterNumber,
               what + " is out of range: " + Allows(limit, type == RegisterType::Label ? "labels" : "of them"));
    }
}

// Checks the parts of a destination token that do not depend on the register's number or mask.
// Declarations and ordinary destinations both come through here, hence the tests for Dcl among the
// modifier rules.
void Validator::CheckDestinationBits(const Instruction& inst, const Destination& dst) {
    if (dst.token & fields::kParameterReserved.Bits()) {
        Report(dst.offset, Rule::ReservedBits, "reserved bits set in the destination token");
    }
    CheckShift(inst, dst);
    // The modifiers are independent flags that may be combined, so each is tested alone and one
    // token can give several reports.
    const std::uint8_t mods = dst.resultModifiers;
    if (mods & kResultModifiersReserved) Report(dst.offset, Rule::Modifier, "unknown result modifier 0x8");
    if (Vertex() && (mods & (kResultPartialPrecision | kResultCentroid))) {
        Report(dst.offset, Rule::Modifier, "_pp and _centroid exist only in pixel shaders");
    } else if (In(ps_1_x) && (mods & (kResultPartialPrecision | kResultCentroid))) {
        Report(dst.offset, Rule::Modifier, "_pp and _centroid need ps_2_0 or later");
    }
    if ((mods & kResultSaturate) && In(vs_1_1 | vs_2_0 | vs_2_x)) {
        Report(dst.offset, Rule::Modifier, "_sat needs vs_3_0 in vertex shaders");
    }
    // Texture addressing instructions take no saturation, and neither do ps_2_x sampling
    // instructions; in ps_3_0 a sampled result may be saturated.
    if ((mods & kResultSaturate) && (TextureAddressing(inst) || (In(ps_2_0 | ps_2_x) && InfoOf(inst.opcode).samples))) {
        Report(dst.offset, Rule::Modifier, std::string(Mnemonic(inst)) + " takes no _sat in " + ModelText());
    }
    if (!Vertex() && !In(ps_1_x) && (mods & kResultCentroid) && inst.opcode != Opcode::Dcl &&
        !InfoOf(inst.opcode).samples) {
        Report(dst.offset, Rule::Modifier, "_centroid applies to declarations and texture instructions only");
    }
    if (inst.opcode == Opcode::Dcl && (mods & kResultSaturate)) {
        Report(dst.offset, Rule::Modifier, "_sat on a declaration");
    }
    // An indexed destination is accepted only for vs_3_0 outputs outside declarations. The index
    // register is looked at only when indexing is permitted at all, so one operand does not get
    // both reports.
    if (dst.relative) {
        const RelativeAddress& rel = *dst.relative;
        if (!In(vs_3_0) || dst.type != RegisterType::Output || inst.opcode == Opcode::Dcl) {
            Report(dst.offset, Rule::RelativeAddress,
                   Name(dst.type, dst.number) + " cannot be written through an index in " + ModelText());
        } else if (rel.type != RegisterType::Loop) {
            Report(rel.offset, Rule::RelativeAddress, "o# is indexed by aL");
        }
    }
}

// The result shift: ps_1_x arithmetic only, _x2, _x4 and _d2, and in ps_1_4 also _x8, _d4, _d8.
void Validator::CheckShift(const Instruction& inst, const Destination& dst) {
    // Zero means no scaling, which is valid in each model.
    if (dst.shift == 0) return;
    if (!In(ps_1_x)) {
        Report(dst.offset, Rule::Modifier, "shift scales exist only in ps_1_x");
    } else if (TextureAddressing(inst)) {
        Report(dst.offset, Rule::Modifier, std::string(Mnemonic(inst)) + " takes no result shift");
    } else {
        // The field is a four-bit signed power of two. 1, 2 and 3 multiply by 2, 4 and 8; 0xF, 0xE
        // and 0xD stand for -1, -2 and -3 and divide by 2, 4 and 8.
        const bool basic = dst.shift == 1 || dst.shift == 2 || dst.shift == 0xF;
        const bool wide = dst.shift == 3 || dst.shift == 0xE || dst.shift == 0xD;
        if (!basic && !(wide && In(ps_1_4))) {
            Report(dst.offset, Rule::Modifier,
                   "shift " + std::to_string(dst.shift) + " is not one of " +
                       (In(ps_1_4) ? "_x2, _x4, _x8, _d2, _d4, _d8" : "_x2, _x4, _d2") + " in " + ModelText());
        }
    }
}

// Types the destination of `inst` may name.
std::uint32_t Validator::AllowedDestinations(const Instruction& inst) const {
    const Opcode op = inst.opcode;
    const std::uint32_t temp = Bit(RegisterType::Temp);
    if (op == Opcode::MovA) return Bit(RegisterType::Addr);
    if (op == Opcode::SetP) return Bit(RegisterType::Predicate);
    // The texkill operand sits in the destination slot though it is read, so its list holds
    // readable types such as t# and v#.
    if (op == Opcode::TexKill) {
        if (In(ps_1_1_to_1_3)) return Bit(kTexture);
        if (In(ps_3_0)) return temp | Bit(RegisterType::Input);
        return temp | Bit(kTexture);
    }
    if (TextureAddressing(inst)) return In(ps_1_4) ? temp : Bit(kTexture);
    if (InfoOf(op).samples) return Vertex() ? temp | Bit(RegisterType::Output) : temp;
    if (op == Opcode::SinCos || op == Opcode::Crs) return temp;
    const std::uint32_t sm2Outputs =
        temp | Bit(RegisterType::RastOut) | Bit(RegisterType::AttrOut) | Bit(RegisterType::Output);
    const std::uint32_t pixelOutputs = temp | Bit(RegisterType::ColorOut) | Bit(RegisterType::DepthOut);
    switch (model_) {
        // vs_1_1 loads a0 with a plain mov. Later vertex models do it with mova, which was settled
        // above, so their lists leave a0 out.
        case Model::Vs11: return op == Opcode::Mov ? sm2Outputs | Bit(RegisterType::Addr) : sm2Outputs;
        case Model::Vs20:
        case Model::Vs2x: return sm2Outputs;
        case Model::Vs30: return temp | Bit(RegisterType::Output);
        case Model::Ps11:
        case Model::Ps12:
        case Model::Ps13: return temp | Bit(kTexture);
        case Model::Ps14: return temp;
        case Model::Ps20:
        case Model::Ps2x:
        case Model::Ps30: return pixelOutputs;
    }
    // An empty set refuses every destination type.
    return 0;
}

void Validator::CheckDestination(const Instruction& inst, const Destination& dst) {
    // The token's bits are judged before the type, so their faults are reported even when the type
    // is wrong and the function returns below.
    CheckDestinationBits(inst, dst);
    if ((AllowedDestinations(inst) & Bit(dst.type)) == 0) {
        std::string message = Name(dst.type, dst.number) + " cannot be the destination of " +
                              std::string(Mnemonic(inst)) + " in " + ModelText();
        if (dst.type == RegisterType::Addr && model_ != Model::Vs11 && Vertex()) {
            message += " (a0 is written with mova)";
        }
        Report(dst.offset, Rule::RegisterType, message);
        // The number, mask and declaration rules are chosen by register type, so they would say
        // nothing useful about a type that is not allowed.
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
        // No later rule can hold for an empty mask, so stopping here leaves one report instead of
        // several.
        return;
    }
    if (In(ps_1_x)) {
        if (const std::optional<std::string> problem = Ps1xWriteMaskProblem(inst, dst)) {
            Report(dst.offset, Rule::WriteMask, *problem);
        }
        return;
    }
    // In vs_1_1 a0 has only an x component. Among the rasterizer outputs, register 0 is the
    // position vector and the others are scalars.
    if (dst.type == RegisterType::Addr && model_ == Model::Vs11) {
        requireMask(mask == 0x1, "the mask .x on a0");
    } else if (dst.type == RegisterType::RastOut && dst.number != 0 && mask != 0xF && mask != 0x1) {
        Report(dst.offset, Rule::WriteMask, Name(dst.type, dst.number) + " is a scalar: write .x or the full mask");
    }
    // A matrix product writes one component per row; four rows leave the mask free.
    const MatrixShape& matrix = InfoOf(inst.opcode).matrix;
    // Three rows turn into the mask .xyz (0x7) and two rows into .xy (0x3), and the written mask
    // must match exactly.
    if (matrix.rows > 0 && matrix.rows < 4) {
        const std::uint8_t rows = FirstComponents(matrix.rows);
        requireMask(mask == rows, "the mask ." + MaskText(rows));
    }
    if (InfoOf(inst.opcode).samples && In(ps_2_0 | ps_2_x)) requireMask(mask == 0xF, "the full mask in " + ModelText());
    // These operations define only some result components: sincos the cosine in x and the sine in
    // y, and crs only x, y and z.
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
        // Models that declare no such register must not reach the lookup: a t# in ps_1_x has no
        // declaration, and CheckDeclaredRead would report it as missing.
        const bool declaredInput = dst.type == RegisterType::Input || (dst.type == kTexture && In(ps_2_0 | ps_2_x));
        if (declaredInput) CheckDeclaredRead(dst.type, dst.number, mask, dst.offset);
    } else if (dst.type == RegisterType::Output && In(vs_3_0)) {
        const DeclaredRegister* d = Declared(RegisterType::Output, dst.number);
        if (d == nullptr) {
            // For an indexed write this concerns the base register, which needs a declaration even
            // though another register may be the one written.
            Report(dst.offset, Rule::Declaration, Name(dst.type, dst.number) + " is written but not declared");
        } else if (!dst.relative && (mask & ~d->mask) != 0) {
            // Which output an indexed write hits is known only at run time, so its mask cannot be
            // compared. For a direct write of .xyzw to a register declared .xy, 0xF & ~0x3 leaves
            // 0xC and the message names .zw.
            Report(dst.offset, Rule::Declaration,
                   Name(dst.type, dst.number) + "." + MaskText(static_cast<std::uint8_t>(mask & ~d->mask)) +
                       " is written but only ." + MaskText(d->mask) + " is declared");
        }
    }
}

// Reports a register without a declaration, or else exactly those read components that its merged
// declarations do not cover. Source operands and texkill both use it.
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

// The tests do not exclude one another, so one predicate token can give several reports.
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

// The types an arithmetic instruction reads in this model.
std::uint32_t Validator::ArithmeticSources() const {
    // These types are readable in each model; the lines below add what only some models can read.
    std::uint32_t types = Bit(RegisterType::Temp) | Bit(RegisterType::Input) | kFloatConstantBits;
    if (In(ps_1_1_to_1_3 | ps_2_0 | ps_2_x)) types |= Bit(kTexture);  // ps_1_4 reads t# in texld and texcrd only
    if (In(ps_3_0)) types |= Bit(RegisterType::MiscType);
    return types;
}

// Types a source of `inst` at `index` may name.
std::uint32_t Validator::AllowedSources(const Instruction& inst, std::size_t index) const {
    const std::uint32_t arith = ArithmeticSources();
    // Static flow control tests a boolean constant; models with dynamic flow may also test the
    // predicate register.
    const std::uint32_t condition =
        Bit(RegisterType::ConstBool) | (In(dynamic_flow) ? Bit(RegisterType::Predicate) : 0u);
    // Texture addressing is settled before the sampling case. In ps_1_4 only texld may read a
    // temporary as its coordinate, and the specular matrix lookup is the one that takes a c# as
    // its second source, the eye vector.
    if (TextureAddressing(inst)) {
        if (In(ps_1_4)) return inst.opcode == Opcode::Tex ? Bit(kTexture) | Bit(RegisterType::Temp) : Bit(kTexture);
        return inst.opcode == ps1::TexM3x3Spec && index == 1 ? Bit(RegisterType::Const) : Bit(kTexture);
    }
    if (InfoOf(inst.opcode).samples) {
        if (index == 1) return Bit(RegisterType::Sampler);
        // ps_2_x restricts the coordinate to r# and t#; the remaining sources, such as gradients,
        // fall through to the arithmetic types.
        if (index == 0 && In(ps_2_0 | ps_2_x)) return Bit(RegisterType::Temp) | Bit(kTexture);
        return arith;
    }
    switch (inst.opcode) {
        case Opcode::Rep: return Bit(RegisterType::ConstInt);
        // loop names its counter aL first and the integer constant with its count, start and step
        // second, whereas rep has only the integer constant.
        case Opcode::Loop: return index == 0 ? Bit(RegisterType::Loop) : Bit(RegisterType::ConstInt);
        case Opcode::If: return condition;
        case Opcode::CallNz: return index == 0 ? Bit(RegisterType::Label) : condition;
        case Opcode::Call:
        case Opcode::Label: return Bit(RegisterType::Label);
        case Opcode::BreakP: return Bit(RegisterType::Predicate);
        // SM2 sincos takes its series constants in c#; SM2 sgn clobbers two r#.
        case Opcode::SinCos: return index == 0 ? arith : kFloatConstantBits;
        case Opcode::Sgn: return index == 0 ? arith : Bit(RegisterType::Temp);
        default: return arith;
    }
}

// Checks one source operand, type first. The functions called at the end assume an allowed type
// and judge number, modifier, swizzle, index and declaration separately, so each can add its own
// report.
void Validator::CheckSource(const Instruction& inst, std::size_t index) {
    const Source& src = inst.src[index];
    if (src.token & fields::kParameterReserved.Bits()) {
        Report(src.offset, Rule::ReservedBits, "reserved bits set in the source token");
    }
    if ((AllowedSources(inst, index) & Bit(src.type)) == 0) {
        Report(src.offset, Rule::RegisterType,
               Name(src.type, src.number) + " cannot be source " + std::to_string(index) + " of " +
                   std::string(Mnemonic(inst)) + " in " + ModelText());
        return;
    }
    // Only the sign of vFace means anything: it is compared, never computed with.
    const bool compares = inst.opcode == Opcode::IfC || inst.opcode == Opcode::BreakC || inst.opcode == Opcode::SetP;
    if (src.type == RegisterType::MiscType && src.number == 1 && !compares) {
        Report(src.offset, Rule::RegisterType, "vFace is read only by setp_comp, if_comp and break_comp");
        return;
    }
    // The second operand of a matrix product names only its first row, and the rows below follow
    // in consecutive registers: three rows at c10 use c10 to c12. Zero marks an operand that is no
    // matrix, and the modifier and swizzle checks depend on that.
    const int rows = index == 1 ? InfoOf(inst.opcode).matrix.rows : 0;
    CheckNumber(src.type, src.number, src.offset, rows > 0 ? static_cast<std::uint32_t>(rows) : 1u);
    CheckSourceModifier(inst, src, rows);
    CheckSwizzle(inst, index, rows);
    if (src.relative) CheckRelativeSource(src);
    CheckSourceDeclared(inst, index, rows);
}

void Validator::CheckSourceModifier(const Instruction& inst, const Source& src, int rows) {
    const SourceModifier mod = src.modifier;
    // An unmodified operand is the starting point. The branches below widen what is accepted by
    // model and register type, and plainOnly afterwards takes it back for operands that must stay
    // unmodified, so that test has to come last.
    bool modOk = mod == SourceModifier::None;
    if (In(ps_1_x)) {
        modOk = CheckPs1xSourceModifier(inst, src);
    } else if (src.type == RegisterType::ConstBool || src.type == RegisterType::Predicate) {
        modOk = modOk || mod == SourceModifier::Not;
    } else {
        // Negation works on ordinary operands in each of these models, the absolute value only in
        // shader model 3.
        modOk = modOk || mod == SourceModifier::Negate || (In(vs_3_0 | ps_3_0) && IsAbs(mod));
    }
    const bool plainOnly = rows > 0 || src.type == RegisterType::Sampler || src.type == RegisterType::Label ||
                           src.type == RegisterType::ConstInt || src.type == RegisterType::Loop ||
                           (In(ps_2_0 | ps_2_x) && InfoOf(inst.opcode).samples);
    if (plainOnly && mod != SourceModifier::None) modOk = false;
    if (!modOk) {
        Report(src.offset, Rule::Modifier,
               "source modifier " + std::to_string(static_cast<unsigned>(mod)) + " is not allowed on " +
                   Name(src.type, src.number) + " here in " + ModelText());
    }
}

void Validator::CheckSwizzle(const Instruction& inst, std::size_t index, int rows) {
    const Source& src = inst.src[index];
    const Opcode op = inst.opcode;
    // A predicate used as a source is held to the same rule as a scalar operand: all four slots
    // must name one component.
    const bool scalar = InfoOf(op).ReadsScalar(index) || src.type == RegisterType::Predicate;
    if (scalar && !IsReplicate(src.swizzle)) {
        Report(src.offset, Rule::Swizzle, std::string(Mnemonic(inst)) + " reads a scalar here: use .x, .y, .z or .w");
    }
    const std::uint32_t value = SwizzleValue(src.swizzle);
    const bool identity = value == fields::kIdentitySwizzle;
    // SM3 swizzles a sampler's result; below, a texture instruction takes its operands whole.
    const bool wholeTexture = InfoOf(op).samples && In(ps_2_0 | ps_2_x);
    const bool wholeSampler = src.type == RegisterType::Sampler && !In(vs_3_0 | ps_3_0);
    // Matrix operands, ps_2_x texture operands and samplers below shader model 3 need .xyzw
    // exactly, so even a replicate such as .x is refused here.
    if ((rows > 0 || wholeTexture || wholeSampler) && !identity) {
        Report(src.offset, Rule::Swizzle, "no swizzle is allowed on " + Name(src.type, src.number) + " here");
        return;
    }
    bool allowed = true;
    if (In(ps_1_x)) {
        allowed = Ps1xSwizzleAllowed(inst, src);
    } else if (In(ps_2_0) && !scalar) {
        allowed = IsReplicate(src.swizzle) ||
                  std::find(std::begin(kPs20Swizzles), std::end(kPs20Swizzles), value) != std::end(kPs20Swizzles);
    }
    if (!allowed) {
        std::string letters;
        for (const std::uint8_t c : src.swizzle) letters += ComponentLetter(c);
        // A replicate is shown by one letter, as it is written in assembly: .xxxx becomes .x.
        if (IsReplicate(src.swizzle)) letters.resize(1);
        Report(src.offset, Rule::Swizzle,
               "the swizzle ." + letters + " is not one " + ModelText() + " reads " + Name(src.type, src.number) +
                   " through here");
    }
}

// Declared inputs, texture coordinates, samplers, vPos / vFace.
void Validator::CheckSourceDeclared(const Instruction& inst, std::size_t index, int rows) {
    const Source& src = inst.src[index];
    if (In(ps_1_x)) return;  // ps_1_x declares nothing
    // The type code of t# means a0 in a vertex shader, and a0 is not declared, hence the stage
    // test.
    const bool declaredType =
        src.type == RegisterType::Input || src.type == RegisterType::MiscType || (src.type == kTexture && !Vertex());
    if (!src.relative && declaredType) {
        // An ordinary operand has zero rows and still needs one pass. A matrix with three rows at
        // v2 checks v2, v3 and v4, each for the same components.
        for (int row = 0; row < std::max(rows, 1); ++row) {
            CheckDeclaredRead(src.type, src.number + static_cast<std::uint32_t>(row), ReadMask(inst, index),
                              src.offset);
        }
    }
    // The register an index reaches is unknown until run time, so only the base register is
    // required to be declared and its components are not compared.
    if (src.relative && src.type == RegisterType::Input && Declared(RegisterType::Input, src.number) == nullptr) {
        Report(src.offset, Rule::Declaration, Name(src.type, src.number) + " is indexed but not declared");
    }
    if (src.type == RegisterType::Sampler && Declared(RegisterType::Sampler, src.number) == nullptr) {
        Report(src.offset, Rule::Declaration, Name(src.type, src.number) + " is sampled but not declared");
    }
}

// Checks first whether the indexed register may be indexed at all, and then the index register
// itself. Vertex models index c#, vs_3_0 also v#, and ps_3_0 only v#.
void Validator::CheckRelativeSource(const Source& src) {
    const RelativeAddress& rel = *src.relative;
    bool indexable = false;
    if (In(vs_1_1 | vs_2_0 | vs_2_x)) indexable = IsFloatConst(src.type);
    if (In(vs_3_0)) indexable = IsFloatConst(src.type) || src.type == RegisterType::Input;
    if (In(ps_3_0)) indexable = src.type == RegisterType::Input;
    if (!indexable) {
        Report(src.offset, Rule::RelativeAddress, Name(src.type, src.number) + " cannot be indexed in " + ModelText());
        return;
    }
    // An implied index has no index operand written out, so there is no register choice or token
    // to judge.
    if (rel.implicit) return;
    // The stage test is needed because the same type code stands for t# in a pixel shader, which
    // cannot serve as an index.
    const bool addr = rel.type == RegisterType::Addr && Vertex();
    const bool loop = rel.type == RegisterType::Loop;
    if ((!addr && !loop) || rel.number != 0) {
        Report(rel.offset, Rule::RelativeAddress,
               "the index register must be a0 or aL, not " + Name(rel.type, rel.number));
    } else if (In(ps_3_0) && !loop) {
        Report(rel.offset, Rule::RelativeAddress, "ps_3_0 indexes v# by aL only");
    }
    if (rel.token & kRelativeTokenReservedBits) {
        Report(rel.offset, Rule::ReservedBits, "reserved bits set in the relative-address token");
    }
}

// vs_1_1 reads one distinct c# and one distinct v# per instruction; ps_1_x reads a few of
// each file; SM3 puts _abs on all of an instruction's c# or on none.
void Validator::CheckPorts(const Instruction& inst) {
    std::vector<std::pair<std::uint32_t, bool>> consts;
    std::vector<std::uint32_t> inputs, temps, textures;
    // These two count operands, since the rule on _abs concerns how each c# source is written, not
    // how many registers there are.
    int withAbs = 0;
    int withoutAbs = 0;
    auto distinct = [](std::vector<std::uint32_t>& seen, std::uint32_t number) {
        if (std::find(seen.begin(), seen.end(), number) == seen.end()) seen.push_back(number);
    };
    for (const Source& s : inst.src) {
        if (IsFloatConst(s.type)) {
            // The key pairs the position in the whole c# file with whether the operand is indexed,
            // so c4 and c4 reached through an index count as two registers: they may differ at run
            // time.
            const auto key = std::make_pair(ConstNumber(s.type, s.number), s.relative.has_value());
            if (std::find(consts.begin(), consts.end(), key) == consts.end()) consts.push_back(key);
            (IsAbs(s.modifier) ? withAbs : withoutAbs) += 1;
        }
        if (s.type == RegisterType::Input) distinct(inputs, s.number);
        if (s.type == RegisterType::Temp) distinct(temps, s.number);
        if (s.type == kTexture && !Vertex()) distinct(textures, s.number);
    }
    auto ports = [&](std::size_t used, std::size_t allowed, const char* file) {
        if (used <= allowed) return;
        Report(inst.offset, Rule::ReadPort,
               ModelText() + " reads " + std::to_string(allowed) + " " + file + " register" +
                   (allowed == 1 ? "" : "s") + " per instruction; this one reads " + std::to_string(used));
    };
    if (model_ == Model::Vs11) {
        ports(consts.size(), 1, "c#");
        ports(inputs.size(), 1, "v#");
    }
    if (In(ps_1_x)) {
        ports(consts.size(), 2, "c#");
        ports(inputs.size(), 2, "v#");
        ports(temps.size(), In(ps_1_4) ? 3 : 2, "r#");
        // ps_1_4 allows one t#, ps_1_1 two, and ps_1_2 and ps_1_3 three.
        ports(textures.size(), In(ps_1_4) ? 1 : model_ == Model::Ps11 ? 2 : 3, "t#");
    }
    if (In(vs_3_0 | ps_3_0) && withAbs > 0 && withoutAbs > 0) {
        Report(inst.offset, Rule::Modifier, ModelText() + " needs _abs on all c# sources of an instruction or on none");
    }
}

// Checks def, defi and defb, whose destination must be a whole, unmodified constant register of
// the kind that the opcode defines.
void Validator::CheckDefinition(const Instruction& inst) {
    const Destination& dst = *inst.dst;
    const RegisterType wanted = inst.opcode == Opcode::Def    ? RegisterType::Const
                                : inst.opcode == Opcode::DefI ? RegisterType::ConstInt
                                                              : RegisterType::ConstBool;
    // A float constant may arrive as one of the further c# types that cover higher numbers, so def
    // accepts each of them and not only Const.
    const bool ok = dst.type == wanted || (wanted == RegisterType::Const && IsFloatConst(dst.type));
    if (dst.token & fields::kParameterReserved.Bits()) {
        Report(dst.offset, Rule::ReservedBits, "reserved bits set in the destination token");
    }
    if (!ok) {
        Report(dst.offset, Rule::RegisterType,
               std::string(Mnemonic(inst)) + " cannot define " + Name(dst.type, dst.number));
        // CheckNumber picks its limit by register type, so a number of the wrong type is not worth
        // checking.
        return;
    }
    CheckNumber(dst.type, dst.number, dst.offset);
    // The reserved bits were tested above; here a partial mask, a modifier, a shift or an index is
    // each enough for the one shared report.
    if (dst.writeMask != 0xF || dst.resultModifiers != 0 || dst.shift != 0 || dst.relative) {
        Report(dst.offset, Rule::WriteMask,
               std::string(Mnemonic(inst)) + " defines a whole register: no mask or modifier");
    }
    if (wanted == RegisterType::Const) {
        // reservedConstants is searched by position in the whole c# file, so the number has to be
        // converted first or a register from a higher c# type would be looked up under the wrong
        // number. Integer and boolean constants are not subject to this test.
        const std::uint32_t number = ConstNumber(dst.type, dst.number);
        if (options_.reservedConstants.count(number) != 0) {
            Report(dst.offset, Rule::ReservedConstant,
                   "c" + std::to_string(number) + " belongs to the application and cannot be defined");
        }
    }
}

}  // namespace zeb9::bytecode::validation
