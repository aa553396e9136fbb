/*
 * Holds the register files and the rules for reading and writing them. Setup fills constants,
 * declarations and inputs before the run. A source operand goes from Read through Swizzled to
 * ReadRegister, which picks the file, and comes back swizzled and modified. A result goes through
 * Write, which applies shift, saturation, mask and predicate in that order of need and then finds
 * the target register. Masks of written components let reads of unset temporaries, address,
 * predicate and texture registers stop the run.
 */
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "bytecode/interpreter_machine.hpp"
#include "bytecode/registers.hpp"
#include "bytecode/validator.hpp"

namespace zeb9::bytecode::interp::detail {
namespace {

// Address conversions saturate at the int range; NaN gives 0.
std::int32_t ToInt(double v) {
    // NaN has to be caught first: it would fail both range tests below and reach the cast, which
    // is undefined for it.
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    // The parameter is double because 2147483647 has no exact float form. An input of 3e9 comes
    // back as 2147483647.
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// The ps_1_x result shift, by its field's value: 1 = _x2 .. 3 = _x8, 0xF = _d2 .. 0xD = _d8.
float ShiftScale(std::uint8_t shift) {
    // The field is a four-bit two's complement number, so values from 8 up have 16 taken off: 0xE
    // becomes -2 and scales by 0.25, while 2 scales by 4.
    const int power = shift < 8 ? shift : static_cast<int>(shift) - 16;
    return std::ldexp(1.0f, power);
}

// Components outside the mask keep what the register held: mask 0x5 replaces x and z only.
void Store(Float4& reg, const Float4& value, std::uint8_t mask) {
    for (std::size_t c = 0; c < 4; ++c) {
        if ((mask & (1u << c)) != 0) reg[c] = value[c];
    }
}

}  // namespace

// The order of steps matters. Environment constants come first so that def, defi and defb can
// replace them, and declarations come before the inputs are matched, because matching needs their
// usage and index.
void Machine::Setup() {
    const std::uint32_t constCount = options_.floatConstantCount.value_or(DefaultFloatConstantCount(version_));
    floats_.assign(constCount, Float4{});
    for (const auto& [reg, value] : env_.floatConstants) {
        // Constants beyond the file of this model are skipped without an error, so one environment
        // can serve models of different size.
        if (reg < constCount) floats_[reg] = value;
    }
    for (const auto& [reg, value] : env_.intConstants) {
        if (reg < ints_.size()) ints_[reg] = value;
    }
    for (const auto& [reg, value] : env_.boolConstants) {
        if (reg < bools_.size()) bools_[reg] = value;
    }
    const ModelLimits& limits = LimitsOf(*ModelOf(version_));  // CheckModel let only those through
    temps_.assign(limits.temps.count, Float4{});
    tempWritten_.assign(temps_.size(), 0);
    inputs_.assign(limits.inputs, InputSlot{});
    // ps_1_x declares nothing: its colours and texture coordinates are there to read.
    if (version_.Ps1x()) {
        for (std::size_t n = 0; n < inputs_.size(); ++n)
            inputs_[n] = {true, Usage::Color, static_cast<std::uint8_t>(n), {}};
        // Coordinate n is bound to TexCoord n, so ReadTexture and Coordinates find these slots
        // declared without any dcl.
        for (std::size_t n = 0; n < coordinates_.size(); ++n) {
            coordinates_[n] = {true, Usage::TexCoord, static_cast<std::uint8_t>(n), {}};
        }
    }

    // Definitions and declarations hold for the whole run wherever they stand.
    for (std::size_t i = 0; i < program_.instructions.size(); ++i) {
        // Keeps pc_ on the instruction being examined, so that a Fail in Define or Declare names
        // the right token.
        pc_ = i;
        const Instruction& inst = program_.instructions[i];
        if (InfoOf(inst.opcode).layout == OperandLayout::Def) {
            Define(inst);
        } else if (inst.opcode == Opcode::Dcl) {
            Declare(inst);
        }
    }
    for (std::size_t reg = 0; reg < inputs_.size(); ++reg) {
        InputSlot& slot = inputs_[reg];
        // An undeclared slot gets no value, even if the environment has one for its number.
        if (!slot.declared) continue;
        // A value given by register number wins over one given by usage; the usage is looked up
        // only when the number is not found.
        if (auto it = env_.inputs.find(static_cast<std::uint32_t>(reg)); it != env_.inputs.end()) {
            slot.value = it->second;
        } else if (auto u = env_.inputsByUsage.find({slot.usage, slot.index}); u != env_.inputsByUsage.end()) {
            slot.value = u->second;
        }
    }
    // Coordinates can be supplied by usage only; there is no lookup by register number here.
    for (InputSlot& slot : coordinates_) {
        // An undeclared slot still carries the default usage Position with index 0, which might
        // well be found. The test of declared keeps that value out.
        if (auto u = env_.inputsByUsage.find({slot.usage, slot.index});
            slot.declared && u != env_.inputsByUsage.end()) {
            slot.value = u->second;
        }
    }
    // The loop above left pc_ on the last instruction.
    pc_ = 0;
}

// Applies def, defi or defb to its constant file. The whole register is set from the literal,
// without regard to a write mask.
void Machine::Define(const Instruction& inst) {
    const Destination& d = *inst.dst;
    if (inst.opcode == Opcode::Def) {
        if (!IsFloatConst(d.type)) Fail(ErrorKind::BadRegister, "def names " + Name(d.type, d.number));
        // The float constants form one file in floats_, and ConstNumber gives the index in it for
        // the register type and number together.
        const std::uint32_t idx = ConstNumber(d.type, d.number);
        if (idx >= floats_.size())
            Fail(ErrorKind::BadRegister, "def of c" + std::to_string(idx) + " outside the constant file");
        // Literals are raw 32-bit tokens, so the bits are reinterpreted rather than converted:
        // 0x3F800000 becomes 1.0.
        for (std::size_t c = 0; c < 4; ++c) floats_[idx][c] = std::bit_cast<float>(inst.literal[c]);
    } else if (inst.opcode == Opcode::DefI) {
        if (d.type != RegisterType::ConstInt || d.number >= ints_.size()) {
            Fail(ErrorKind::BadRegister, "defi names " + Name(d.type, d.number));
        }
        for (std::size_t c = 0; c < 4; ++c) ints_[d.number][c] = std::bit_cast<std::int32_t>(inst.literal[c]);
    } else {
        if (d.type != RegisterType::ConstBool || d.number >= bools_.size()) {
            Fail(ErrorKind::BadRegister, "defb names " + Name(d.type, d.number));
        }
        // Any nonzero token counts as true.
        bools_[d.number] = inst.literal[0] != 0;
    }
}

// Records one dcl in the slot for its register type. Types without a slot, and numbers past the
// end of one, stop the run.
void Machine::Declare(const Instruction& inst) {
    const Destination& d = *inst.dst;
    const Declaration& dcl = *inst.dcl;
    switch (d.type) {
        case RegisterType::Input:
            if (d.number >= inputs_.size()) Fail(ErrorKind::BadRegister, "dcl of " + Name(d.type, d.number));
            inputs_[d.number].declared = true;
            // Below ps_3_0 a pixel program's v# are its colours, whatever the dcl says.
            inputs_[d.number].usage = Pixel() && !Sm3() ? Usage::Color : static_cast<Usage>(dcl.usage);
            // Below ps_3_0 the register number doubles as the usage index, so v1 is Color 1 and is
            // looked up under that usage.
            inputs_[d.number].index = Pixel() && !Sm3() ? static_cast<std::uint8_t>(d.number) : dcl.usageIndex;
            break;
        case kTexture:
            if (!Pixel() || d.number >= coordinates_.size())
                Fail(ErrorKind::BadRegister, "dcl of " + Name(d.type, d.number));
            // The index again comes from the register: t3 takes TexCoord 3, whatever usage the dcl
            // carries.
            coordinates_[d.number] = {true, Usage::TexCoord, static_cast<std::uint8_t>(d.number), {}};
            break;
        case RegisterType::Output:
            // Declared outputs exist in vs_3_0 only; earlier vertex models have fixed output
            // registers, which OutputExists lists.
            if (!Sm3() || Pixel() || d.number >= outputs_.size()) {
                Fail(ErrorKind::BadRegister, "dcl of " + Name(d.type, d.number));
            }
            outputs_[d.number] = {true, static_cast<Usage>(dcl.usage), dcl.usageIndex};
            break;
        case RegisterType::Sampler:
            if (d.number >= samplers_.size()) Fail(ErrorKind::BadRegister, "dcl of " + Name(d.type, d.number));
            samplers_[d.number] = static_cast<TextureType>(dcl.textureType);
            break;
        case RegisterType::MiscType:
            if (!Pixel() || d.number > 1) Fail(ErrorKind::BadRegister, "dcl of " + Name(d.type, d.number));
            (d.number == 0 ? posDeclared_ : faceDeclared_) = true;
            break;
        default: Fail(ErrorKind::BadRegister, "dcl of " + Name(d.type, d.number));
    }
}

// Gives the offset that relative addressing adds to a register number, taken from a0 or aL.
std::int32_t Machine::RelativeIndex(const RelativeAddress& rel) const {
    if (rel.implicit || rel.type == RegisterType::Addr) {
        if (Pixel()) Fail(ErrorKind::BadRegister, "a0 does not exist in pixel programs");
        // An implicit index names no component and means a0.x.
        const std::uint8_t c = rel.implicit ? 0 : rel.component;
        // Tested per component, so a write to a0.x does not make a0.y readable.
        if ((addrWritten_ & (1u << c)) == 0) {
            Fail(ErrorKind::Uninitialized, std::string("a0.") + ComponentLetter(c) + " read before it is written");
        }
        return addr_[c];
    }
    if (rel.type == RegisterType::Loop) return LoopCounter();
    Fail(ErrorKind::BadRegister, "relative addressing by " + Name(rel.type, rel.number));
}

std::int32_t Machine::LoopCounter() const {
    // Searches from the innermost frame outwards and passes over rep frames, which have no
    // counter. A rep inside a loop therefore still sees the loop's aL, and so does a subroutine
    // called from within it.
    for (auto it = loops_.rbegin(); it != loops_.rend(); ++it) {
        if (it->isLoop) return it->counter;
    }
    Fail(ErrorKind::Uninitialized, "aL read outside a loop");
}

// Chooses the register file by type. Integer, boolean and predicate registers have their own
// readers and end in the Fail below, as do outputs.
Float4 Machine::ReadRegister(RegisterType type, std::uint32_t number, const std::optional<RelativeAddress>& rel,
                             std::int32_t extra) const {
    if (IsFloatConst(type)) return ReadConst(type, number, rel, extra);
    if (type == RegisterType::Temp) return ReadTemp(number, rel, extra);
    if (type == RegisterType::Input) return ReadInput(number, rel, extra);
    // The Pixel() test is needed because the same type value means a0 in a vertex program.
    if (type == kTexture && Pixel() && !rel) return ReadTexture(number);
    if (type == RegisterType::MiscType && Pixel() && !rel && number <= 1) {
        if (number == 0) {
            if (!posDeclared_) Fail(ErrorKind::UndeclaredInput, "vPos read without dcl");
            return env_.position;
        }
        if (!faceDeclared_) Fail(ErrorKind::UndeclaredInput, "vFace read without dcl");
        // The single face value fills all four components, so any swizzle of vFace gives the same
        // number.
        return Splat(env_.face);
    }
    Fail(ErrorKind::BadRegister, Name(type, number) + " cannot be read as a float source");
}

Float4 Machine::ReadConst(RegisterType type, std::uint32_t number, const std::optional<RelativeAddress>& rel,
                          std::int32_t extra) const {
    // The sum is made in 64 bits so that a large index from a0 cannot overflow, and signed so that
    // a negative result can be noticed.
    std::int64_t idx = static_cast<std::int64_t>(ConstNumber(type, number)) + extra;
    if (rel) idx += RelativeIndex(*rel);
    if (idx < 0 || idx >= static_cast<std::int64_t>(floats_.size())) {
        // Only a relative read gets zeros: c10[a0.x] with a0.x = -12 ends at -2 and reads (0, 0,
        // 0, 0), while a fixed number outside the file is an error.
        if (rel) return Float4{};  // outside the file: (0, 0, 0, 0)
        Fail(ErrorKind::BadRegister, "c" + std::to_string(idx) + " is outside the constant file");
    }
    Float4 value = floats_[static_cast<std::size_t>(idx)];
    // ps_1_x constants range over [-1, 1].
    if (version_.Ps1x()) {
        // The limit is applied on reading, so it covers def values and environment values alike
        // and leaves the stored ones unchanged. A constant of 2 reads as 1, and NaN reads as -1
        // because fmax prefers the number.
        for (float& f : value) f = std::fmin(std::fmax(f, -1.0f), 1.0f);
    }
    return value;
}

// A t#: below ps_1_4 what a texture instruction wrote, from ps_1_4 on the coordinates.
Float4 Machine::ReadTexture(std::uint32_t number) const {
    if (!TextureRegisters()) return Coordinates(number);
    // The range test comes first, so the shift below it stays within the eight written bits.
    if (number >= textures_.size() || (texturesWritten_ & (1u << number)) == 0) {
        Fail(ErrorKind::Uninitialized, Name(kTexture, number) + " read before a texture instruction writes it");
    }
    return textures_[number];
}

// The texture coordinates of a stage: t# of ps_1_x and ps_2_x.
Float4 Machine::Coordinates(std::uint32_t stage) const {
    if (stage >= coordinates_.size() || !coordinates_[stage].declared) {
        Fail(ErrorKind::UndeclaredInput, Name(kTexture, stage) + " read without dcl");
    }
    if (!coordinates_[stage].value)
        Fail(ErrorKind::MissingInput, "no value given for texcoord" + std::to_string(stage));
    return *coordinates_[stage].value;
}

// extra selects following registers for the matrix instructions: a three-row matrix at r2 reads
// r2, r3 and r4, and each of them must have been written.
Float4 Machine::ReadTemp(std::uint32_t number, const std::optional<RelativeAddress>& rel, std::int32_t extra) const {
    if (rel) Fail(ErrorKind::BadRegister, "r# cannot be addressed relatively");
    const std::int64_t idx = static_cast<std::int64_t>(number) + extra;
    if (idx >= static_cast<std::int64_t>(temps_.size())) {
        Fail(ErrorKind::BadRegister, "r" + std::to_string(idx) + " does not exist in this model");
    }
    const auto i = static_cast<std::size_t>(idx);
    if (tempWritten_[i] == 0) Fail(ErrorKind::Uninitialized, "r" + std::to_string(idx) + " read before any write");
    return temps_[i];
}

// Reads v#, by number or, in SM3, relative to a0 or aL.
Float4 Machine::ReadInput(std::uint32_t number, const std::optional<RelativeAddress>& rel, std::int32_t extra) const {
    std::int64_t idx = static_cast<std::int64_t>(number) + extra;
    if (rel) {
        if (!Sm3()) Fail(ErrorKind::BadRegister, "v# cannot be addressed relatively below SM3");
        idx += RelativeIndex(*rel);
        if (idx < 0 || idx >= static_cast<std::int64_t>(inputs_.size())) {
            // An index computed at run time gets its own error kind; a fixed number that is too
            // high is reported as BadRegister below.
            Fail(ErrorKind::IndexOutOfRange, "relative input v" + std::to_string(idx) + " is outside the file");
        }
    }
    if (idx >= static_cast<std::int64_t>(inputs_.size())) {
        Fail(ErrorKind::BadRegister, "v" + std::to_string(idx) + " does not exist in this model");
    }
    const InputSlot& slot = inputs_[static_cast<std::size_t>(idx)];
    // Also applies after relative addressing, so an index that lands on a gap between declared
    // inputs stops the run.
    if (!slot.declared) Fail(ErrorKind::UndeclaredInput, "v" + std::to_string(idx) + " read without dcl");
    if (!slot.value) Fail(ErrorKind::MissingInput, "no value given for v" + std::to_string(idx));
    return *slot.value;
}

Float4 Machine::Swizzled(const Source& s, std::int32_t extra) const {
    const Float4 raw = ReadRegister(s.type, s.number, s.relative, extra);
    Float4 v{};
    // Component i of the result comes from the component the swizzle names for it: .wzyx turns (1,
    // 2, 3, 4) into (4, 3, 2, 1).
    for (std::size_t i = 0; i < 4; ++i) v[i] = raw[s.swizzle[i]];
    return v;
}

// Swizzle first, then the modifier; a negation comes last.
Float4 Machine::Read(const Source& s, std::int32_t extra) const {
    Float4 v = Swizzled(s, extra);
    auto each = [&](float (*f)(float)) {
        for (float& x : v) x = f(x);
    };
    switch (s.modifier) {
        case SourceModifier::None: break;
        case SourceModifier::Negate: each([](float x) { return -x; }); break;
        case SourceModifier::Bias: each([](float x) { return x - 0.5f; }); break;
        case SourceModifier::BiasNegate: each([](float x) { return -(x - 0.5f); }); break;
        // Maps the range 0 to 1 onto -1 to 1: 0.75 becomes 2 * 0.25 = 0.5.
        case SourceModifier::Sign: each([](float x) { return 2.0f * (x - 0.5f); }); break;
        case SourceModifier::SignNegate: each([](float x) { return -(2.0f * (x - 0.5f)); }); break;
        case SourceModifier::Complement: each([](float x) { return 1.0f - x; }); break;
        case SourceModifier::X2: each([](float x) { return 2.0f * x; }); break;
        case SourceModifier::X2Negate: each([](float x) { return -(2.0f * x); }); break;
        case SourceModifier::Abs: each([](float x) { return std::fabs(x); }); break;
        case SourceModifier::AbsNegate: each([](float x) { return -std::fabs(x); }); break;
        // The Not modifier ends up here too, since it has a meaning only for booleans and
        // predicates, which go through Not().
        default:
            Fail(ErrorKind::UnsupportedInstruction,
                 "source modifier " + std::to_string(static_cast<int>(s.modifier)) + " on a float source");
    }
    return v;
}

// A scalar operand. vs_1_1 reads .w when the swizzle is not a replicate one (so a
// bare register means its w); later models require a replicate swizzle.
float Machine::Scalar(const Source& s) const {
    const Float4 v = Read(s);
    // Read has already applied the swizzle, so with a replicate one the four components are equal
    // and the first will do.
    if (IsReplicate(s.swizzle)) return v[0];
    if (Sm1()) return v[3];
    Fail(ErrorKind::UnsupportedInstruction, "a scalar operand needs a replicate swizzle");
}

// Reads i# for loop counts. The swizzle is applied, so rep and loop take their count from whatever
// component it puts first.
Int4 Machine::ReadInt(const Source& s) const {
    if (s.type != RegisterType::ConstInt || s.number >= ints_.size() || s.relative) {
        Fail(ErrorKind::BadRegister, Name(s.type, s.number) + " where an integer constant is needed");
    }
    Int4 v{};
    for (std::size_t i = 0; i < 4; ++i) v[i] = ints_[s.number][s.swizzle[i]];
    return v;
}

// Tells whether the operand is negated; callers compare the stored bit with the result, which
// flips it when ! is present.
bool Machine::Not(const Source& s) const {
    if (s.modifier == SourceModifier::Not) return true;
    if (s.modifier != SourceModifier::None) {
        Fail(ErrorKind::UnsupportedInstruction, "only ! applies to a boolean or predicate");
    }
    return false;
}

bool Machine::PredicateBit(const Source& s, std::size_t component) const {
    if (s.type != RegisterType::Predicate || s.number != 0) {
        Fail(ErrorKind::BadRegister, Name(s.type, s.number) + " where p0 is needed");
    }
    // The predicate's own swizzle decides which bit governs a component: with p0.x replicated, one
    // bit governs all four.
    const std::uint8_t c = s.swizzle[component];
    if ((predWritten_ & (1u << c)) == 0) {
        Fail(ErrorKind::Uninitialized, std::string("p0.") + ComponentLetter(c) + " read before setp wrote it");
    }
    return pred_[c] != Not(s);
}

// if / callnz: b# or p0 with a replicate swizzle.
bool Machine::Condition(const Source& s) const {
    if (s.type == RegisterType::ConstBool && !s.relative && s.number < bools_.size()) {
        return bools_[s.number] != Not(s);
    }
    // Component 0 stands for the whole condition, since a replicate swizzle makes the four the
    // same.
    if (s.type == RegisterType::Predicate) return PredicateBit(s, 0);
    Fail(ErrorKind::BadRegister, Name(s.type, s.number) + " is not a condition");
}

// The components an instruction writes: its mask, less those its predicate turns off.
std::uint8_t Machine::WriteMask(const Instruction& inst, std::uint8_t computed) const {
    // Starts from the components that are both asked for and computed, so nothing else is written
    // whatever the predicate says.
    std::uint8_t mask = static_cast<std::uint8_t>(inst.dst->writeMask & computed);
    if (inst.predicated) {
        for (std::size_t c = 0; c < 4; ++c) {
            // Components already out of the mask are not looked up, so their predicate bits may
            // still be unset. Mask 0x7 with p0 = (true, false, true) leaves 0x5.
            if ((mask & (1u << c)) != 0 && !PredicateBit(*inst.predicate, c)) {
                mask = static_cast<std::uint8_t>(mask & ~(1u << c));
            }
        }
    }
    return mask;
}

// Stores a result in a temporary, a texture register or an output. Predicate and mask are worked
// out before anything changes.
void Machine::Write(const Instruction& inst, Float4 value, std::uint8_t computed) {
    const Destination& d = *inst.dst;
    const std::uint8_t mask = WriteMask(inst, computed);
    // Scaling comes before saturation: 0.75 with _x2 and saturate gives 1.5 and then 1, where the
    // other order would give 1.5.
    if (d.shift != 0) {
        for (float& f : value) f *= ShiftScale(d.shift);
    }
    if (d.Saturate()) {
        for (float& f : value) f = Saturate(f);
    }
    if (d.type == kTexture && TextureRegisters()) {
        // WriteTexture takes a whole register, so a partial write is merged with the old contents
        // first, or with zeros if there were none. The & 7 keeps these lookups inside the eight
        // registers; the number passed on is not masked.
        Float4 stored = texturesWritten_ & (1u << (d.number & 7u)) ? textures_[d.number & 7u] : Float4{};
        Store(stored, value, mask);
        WriteTexture(d.number, stored);
        return;
    }
    if (d.type == RegisterType::Temp) {
        if (d.relative) Fail(ErrorKind::BadRegister, "r# cannot be addressed relatively");
        if (d.number >= temps_.size())
            Fail(ErrorKind::BadRegister, Name(d.type, d.number) + " does not exist in this model");
        Store(temps_[d.number], value, mask);
        // The mask can be 0 when the predicate turns everything off, and then the register still
        // counts as unwritten.
        tempWritten_[d.number] = static_cast<std::uint8_t>(tempWritten_[d.number] | mask);
        return;
    }
    const std::uint32_t number = OutputNumber(d);
    if (!OutputExists(d.type, number)) Fail(ErrorKind::BadRegister, Name(d.type, number) + " cannot be written here");
    // The lookup creates the entry on the first write to this register, even when the mask is 0.
    // An empty name marks a new entry whose description is still to be filled in.
    OutputRegister& out = outputRegs_[{static_cast<std::uint8_t>(d.type), number}];
    if (out.name.empty()) {
        out.type = d.type;
        out.number = number;
        out.name = Name(d.type, number);
        // Only vs_3_0 outputs take their meaning from a dcl; OutputExists has already made sure
        // that the slot is declared.
        if (d.type == RegisterType::Output && Sm3()) {
            out.usage = outputs_[number].usage;
            out.usageIndex = outputs_[number].index;
        }
    }
    Store(out.value, value, mask);
    out.writtenMask = static_cast<std::uint8_t>(out.writtenMask | mask);
}

// The output register a destination names, after its index.
std::uint32_t Machine::OutputNumber(const Destination& d) const {
    if (!d.relative) return d.number;
    if (!(Sm3() && !Pixel() && d.type == RegisterType::Output)) {
        Fail(ErrorKind::BadRegister, "only vs_3_0 o# is written relatively");
    }
    // Added in 64 bits, so that a large or negative index is caught by the range test instead of
    // wrapping.
    const std::int64_t idx = static_cast<std::int64_t>(d.number) + RelativeIndex(*d.relative);
    if (idx < 0 || idx >= static_cast<std::int64_t>(outputs_.size())) {
        Fail(ErrorKind::IndexOutOfRange, "relative output o" + std::to_string(idx) + " is outside the file");
    }
    return static_cast<std::uint32_t>(idx);
}

// Answers false for a register the model lacks, which Write reports as BadRegister. An undeclared
// vs_3_0 output stops here with an error of its own.
bool Machine::OutputExists(RegisterType type, std::uint32_t number) const {
    if (Pixel()) {
        // A pixel program has four colour outputs and one depth output.
        return (type == RegisterType::ColorOut && number < 4) || (type == RegisterType::DepthOut && number == 0);
    }
    if (Sm3()) {
        if (type != RegisterType::Output || number >= outputs_.size()) return false;
        if (!outputs_[number].declared)
            Fail(ErrorKind::UndeclaredOutput, "o" + std::to_string(number) + " written without dcl");
        return true;
    }
    // Below vs_3_0 the outputs are fixed: three of type RastOut, two of type AttrOut and eight of
    // type Output.
    return (type == RegisterType::RastOut && number < 3) || (type == RegisterType::AttrOut && number < 2) ||
           (type == RegisterType::Output && number < 8);
}

// vs_1_1 mov a0.x floors; mova rounds to nearest, halves away from zero.
void Machine::WriteAddress(const Instruction& inst, Float4 value, bool round) {
    const Destination& d = *inst.dst;
    if (Pixel() || d.type != RegisterType::Addr || d.number != 0 || d.relative) {
        Fail(ErrorKind::BadRegister, "mova writes a0 only");
    }
    const std::uint8_t mask = WriteMask(inst, 0xF);
    for (std::size_t c = 0; c < 4; ++c) {
        if ((mask & (1u << c)) == 0) continue;
        const float v = d.Saturate() ? Saturate(value[c]) : value[c];
        // The two conversions differ for fractions: 2.5 gives 2 by floor and 3 by rounding, and
        // -2.5 gives -3 both ways. ToInt then only has to deal with NaN and values beyond the int
        // range.
        addr_[c] = ToInt(round ? std::round(static_cast<double>(v)) : std::floor(static_cast<double>(v)));
    }
    // Marks the components for RelativeIndex, which refuses a component of a0 that has never been
    // written.
    addrWritten_ = static_cast<std::uint8_t>(addrWritten_ | mask);
}

}  // namespace zeb9::bytecode::interp::detail
