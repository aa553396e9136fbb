// Where D3D9 leaves room, this interpreter chooses:
// - mova rounds halves away from zero; vs_1_1 mov a0 floors; both saturate at the int
//   range, NaN giving 0.
// - A scalar operand needs a replicate swizzle from vs_2_0; vs_1_1 takes its .w.
// - pow is 2^(y * log2|x|), so pow(0, 0) is NaN; rcp(-0) is +inf; frc is x - floor(x).
// - _sat turns NaN into 0; cmp and max pick src2/src1 for NaN, min picks src1; sgn(NaN) = 0.
// - expp/logp from vs_2_0 are exp/log at full precision.
// - rep/loop counts clamp to [0, 255]; aL's start and step are taken as given.
// - texldp divides xyz by w and passes w on; texkill tests x, y, z within its mask, NaN
//   does not kill, and the program still runs to its end.
// - A temp read before any of its components is written is an error (the runtime would
//   give 0); components are not tracked, as texld reads all of a coordinate declared .xy.
// - A relative o# or v# outside its file is an error; a relative c# outside reads 0.
// - vFace reads as (f, f, f, f); dsx/dsy are refused: one pixel has no neighbours.
#include "bytecode/interpreter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "bytecode/names.hpp"

namespace zeb9::bytecode::interp {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Stops the run; caught in Run().
struct Fault {
    Error error;
};

bool IsReplicate(const std::array<std::uint8_t, 4>& s) { return s[0] == s[1] && s[1] == s[2] && s[2] == s[3]; }

bool Compare(Comparison op, float a, float b) {
    switch (op) {
    case Comparison::Gt: return a > b;
    case Comparison::Eq: return a == b;
    case Comparison::Ge: return a >= b;
    case Comparison::Lt: return a < b;
    case Comparison::Ne: return a != b;
    case Comparison::Le: return a <= b;
    default: return false;
    }
}

// Address conversions saturate at the int range; NaN gives 0.
std::int32_t ToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

float Dot(const Float4& a, const Float4& b, int n) {
    float sum = a[0] * b[0];
    for (int i = 1; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        sum += a[k] * b[k];
    }
    return sum;
}

Float4 Splat(float v) { return {v, v, v, v}; }

// The scalar instructions, as the instruction reference defines them. Its rcp(1) = 1
// and rsq(1) = 1 hold exactly in IEEE arithmetic without a special case.
float Rcp(float x) {
    if (x == 0.0f) return kInf;  // -0 too
    return 1.0f / x;
}

float Rsq(float x) {
    const float a = std::fabs(x);
    if (a == 0.0f) return kInf;
    return static_cast<float>(1.0 / std::sqrt(static_cast<double>(a)));
}

float Log2Abs(float x) {
    const float a = std::fabs(x);
    if (a == 0.0f) return -kInf;
    return static_cast<float>(std::log2(static_cast<double>(a)));
}

float Exp2(float x) { return static_cast<float>(std::exp2(static_cast<double>(x))); }

// 2^(y * log2|x|): pow(0, 0) and pow(1, inf) are NaN, pow(0, y > 0) is 0.
float Pow(float x, float y) {
    const float a = std::fabs(x);
    const double l = a == 0.0f ? -std::numeric_limits<double>::infinity() : std::log2(static_cast<double>(a));
    return static_cast<float>(std::exp2(static_cast<double>(y) * l));
}

float Saturate(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }  // NaN -> 0

class Machine {
public:
    Machine(const Program& program, const Environment& env, const Options& options, Execution& out)
        : program_(program), version_(program.version), env_(env), options_(options), out_(out) {}

    void Execute() {
        CheckModel();
        Analyse();
        Setup();
        Loop();
    }

private:
    struct InputSlot {
        bool declared = false;
        Usage usage = Usage::Position;
        std::uint8_t index = 0;
        std::optional<Float4> value;
    };
    struct OutputSlot {
        bool declared = false;
        Usage usage = Usage::Position;
        std::uint8_t index = 0;
    };
    struct LoopFrame {
        std::size_t begin = 0;  // rep / loop
        std::size_t end = 0;    // endrep / endloop
        std::int32_t remaining = 0;
        std::int32_t counter = 0;  // aL
        std::int32_t step = 0;
        bool isLoop = false;
        std::size_t callDepth = 0;
    };
    struct CallFrame {
        std::size_t returnTo = 0;
    };

    bool Pixel() const { return version_.kind == ShaderKind::Pixel; }
    bool Sm1() const { return version_.major == 1; }
    bool Sm3() const { return version_.major == 3; }

    [[noreturn]] void Fail(ErrorKind kind, const std::string& what) const {
        const std::size_t at = pc_ < program_.instructions.size() ? program_.instructions[pc_].offset : 0;
        throw Fault{Error{kind, at, "token " + std::to_string(at) + ": " + what}};
    }

    std::string Name(RegisterType type, std::uint32_t number) const { return RegisterName(version_, type, number); }

    void CheckModel() {
        const bool ok = version_.Is(ShaderKind::Vertex, 1, 1) || version_.Is(ShaderKind::Vertex, 2, 0) ||
                        version_.Is(ShaderKind::Vertex, 3, 0) || version_.Is(ShaderKind::Pixel, 3, 0);
        if (!ok) {
            throw Fault{Error{ErrorKind::UnsupportedModel, 0,
                              std::string(Pixel() ? "ps_" : "vs_") + std::to_string(version_.major) + "_" +
                                  std::to_string(version_.minor) + " is not run by the interpreter"}};
        }
    }

    // Matches every block opener with its else/end and finds the labels, so that the
    // run can jump without scanning and a malformed program fails before it starts.
    void Analyse() {
        const auto& code = program_.instructions;
        jump_.assign(code.size(), kNone);
        std::vector<std::size_t> open;
        auto fail = [&](std::size_t i, const std::string& what) {
            pc_ = i;
            Fail(ErrorKind::BadControlFlow, what);
        };
        for (std::size_t i = 0; i < code.size(); ++i) {
            switch (code[i].opcode) {
            case Opcode::If:
            case Opcode::IfC:
            case Opcode::Rep:
            case Opcode::Loop:
                open.push_back(i);
                break;
            case Opcode::Else: {
                if (open.empty() || (code[open.back()].opcode != Opcode::If && code[open.back()].opcode != Opcode::IfC) ||
                    jump_[open.back()] != kNone) {
                    fail(i, "else without its if");
                }
                jump_[open.back()] = i;
                open.back() = i;
                break;
            }
            case Opcode::EndIf: {
                const Opcode top = open.empty() ? Opcode::Nop : code[open.back()].opcode;
                if (top != Opcode::If && top != Opcode::IfC && top != Opcode::Else) fail(i, "endif without its if");
                jump_[open.back()] = i;
                open.pop_back();
                break;
            }
            case Opcode::EndRep:
            case Opcode::EndLoop: {
                const Opcode want = code[i].opcode == Opcode::EndRep ? Opcode::Rep : Opcode::Loop;
                if (open.empty() || code[open.back()].opcode != want) {
                    fail(i, want == Opcode::Rep ? "endrep without its rep" : "endloop without its loop");
                }
                jump_[open.back()] = i;
                jump_[i] = open.back();
                open.pop_back();
                break;
            }
            case Opcode::Label: {
                if (!open.empty()) fail(i, "label inside an open block");
                const auto number = code[i].labelNumber();
                if (!number) fail(i, "label without a label operand");
                if (!labels_.emplace(*number, i).second) fail(i, "label l" + std::to_string(*number) + " defined twice");
                break;
            }
            default:
                break;
            }
        }
        if (!open.empty()) fail(open.back(), "block not closed");
    }

    void Setup() {
        const std::uint32_t constCount = options_.floatConstantCount.value_or(Pixel() ? 224u : 256u);
        floats_.assign(constCount, Float4{});
        for (const auto& [reg, value] : env_.floatConstants) {
            if (reg < constCount) floats_[reg] = value;
        }
        for (const auto& [reg, value] : env_.intConstants) {
            if (reg < ints_.size()) ints_[reg] = value;
        }
        for (const auto& [reg, value] : env_.boolConstants) {
            if (reg < bools_.size()) bools_[reg] = value;
        }
        temps_.assign(Sm3() ? 32u : 12u, Float4{});
        tempWritten_.assign(temps_.size(), 0);
        inputs_.assign(Pixel() ? 10u : 16u, InputSlot{});

        // Definitions and declarations hold for the whole run wherever they stand.
        for (std::size_t i = 0; i < program_.instructions.size(); ++i) {
            pc_ = i;
            const Instruction& inst = program_.instructions[i];
            if (inst.opcode == Opcode::Def || inst.opcode == Opcode::DefI || inst.opcode == Opcode::DefB) {
                Define(inst);
            } else if (inst.opcode == Opcode::Dcl) {
                Declare(inst);
            }
        }
        for (std::size_t reg = 0; reg < inputs_.size(); ++reg) {
            InputSlot& slot = inputs_[reg];
            if (!slot.declared) continue;
            if (auto it = env_.inputs.find(static_cast<std::uint32_t>(reg)); it != env_.inputs.end()) {
                slot.value = it->second;
            } else if (auto u = env_.inputsByUsage.find({slot.usage, slot.index}); u != env_.inputsByUsage.end()) {
                slot.value = u->second;
            }
        }
        pc_ = 0;
    }

    std::uint32_t ConstIndex(RegisterType type, std::uint32_t number) const {
        switch (type) {
        case RegisterType::Const2: return number + 2048;
        case RegisterType::Const3: return number + 4096;
        case RegisterType::Const4: return number + 6144;
        default: return number;
        }
    }

    static bool IsConst(RegisterType t) {
        return t == RegisterType::Const || t == RegisterType::Const2 || t == RegisterType::Const3 ||
               t == RegisterType::Const4;
    }

    void Define(const Instruction& inst) {
        const Destination& d = *inst.dst;
        if (inst.opcode == Opcode::Def) {
            if (!IsConst(d.type)) Fail(ErrorKind::BadRegister, "def names " + Name(d.type, d.number));
            const std::uint32_t idx = ConstIndex(d.type, d.number);
            if (idx >= floats_.size()) Fail(ErrorKind::BadRegister, "def of c" + std::to_string(idx) + " outside the constant file");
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
            bools_[d.number] = inst.literal[0] != 0;
        }
    }

    void Declare(const Instruction& inst) {
        const Destination& d = *inst.dst;
        const Declaration& dcl = *inst.dcl;
        switch (d.type) {
        case RegisterType::Input:
            if (d.number >= inputs_.size()) Fail(ErrorKind::BadRegister, "dcl of " + Name(d.type, d.number));
            inputs_[d.number].declared = true;
            inputs_[d.number].usage = static_cast<Usage>(dcl.usage);
            inputs_[d.number].index = dcl.usageIndex;
            break;
        case RegisterType::Output:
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
        default:
            Fail(ErrorKind::BadRegister, "dcl of " + Name(d.type, d.number));
        }
    }

    // ---- reads -------------------------------------------------------------

    std::int32_t RelativeIndex(const RelativeAddress& rel) const {
        if (rel.implicit || rel.type == RegisterType::Addr) {
            if (Pixel()) Fail(ErrorKind::BadRegister, "a0 does not exist in pixel programs");
            const std::uint8_t c = rel.implicit ? 0 : rel.component;
            if ((addrWritten_ & (1u << c)) == 0) {
                Fail(ErrorKind::Uninitialized, std::string("a0.") + "xyzw"[c] + " read before it is written");
            }
            return addr_[c];
        }
        if (rel.type == RegisterType::Loop) return LoopCounter();
        Fail(ErrorKind::BadRegister, "relative addressing by " + Name(rel.type, rel.number));
    }

    std::int32_t LoopCounter() const {
        for (auto it = loops_.rbegin(); it != loops_.rend(); ++it) {
            if (it->isLoop) return it->counter;
        }
        Fail(ErrorKind::Uninitialized, "aL read outside a loop");
    }

    Float4 ReadRegister(RegisterType type, std::uint32_t number, const std::optional<RelativeAddress>& rel,
                        std::int32_t extra) const {
        if (IsConst(type)) {
            std::int64_t idx = static_cast<std::int64_t>(ConstIndex(type, number)) + extra;
            if (rel) idx += RelativeIndex(*rel);
            if (idx < 0 || idx >= static_cast<std::int64_t>(floats_.size())) {
                if (rel) return Float4{};  // outside the file: (0, 0, 0, 0)
                Fail(ErrorKind::BadRegister, "c" + std::to_string(idx) + " is outside the constant file");
            }
            return floats_[static_cast<std::size_t>(idx)];
        }
        if (type == RegisterType::Temp) {
            if (rel) Fail(ErrorKind::BadRegister, "r# cannot be addressed relatively");
            const std::int64_t idx = static_cast<std::int64_t>(number) + extra;
            if (idx >= static_cast<std::int64_t>(temps_.size())) {
                Fail(ErrorKind::BadRegister, "r" + std::to_string(idx) + " does not exist in this model");
            }
            const auto i = static_cast<std::size_t>(idx);
            if (tempWritten_[i] == 0) Fail(ErrorKind::Uninitialized, "r" + std::to_string(idx) + " read before any write");
            return temps_[i];
        }
        if (type == RegisterType::Input) {
            std::int64_t idx = static_cast<std::int64_t>(number) + extra;
            if (rel) {
                if (!Sm3()) Fail(ErrorKind::BadRegister, "v# cannot be addressed relatively below SM3");
                idx += RelativeIndex(*rel);
                if (idx < 0 || idx >= static_cast<std::int64_t>(inputs_.size())) {
                    Fail(ErrorKind::IndexOutOfRange, "relative input v" + std::to_string(idx) + " is outside the file");
                }
            }
            if (idx >= static_cast<std::int64_t>(inputs_.size())) {
                Fail(ErrorKind::BadRegister, "v" + std::to_string(idx) + " does not exist in this model");
            }
            const InputSlot& slot = inputs_[static_cast<std::size_t>(idx)];
            if (!slot.declared) Fail(ErrorKind::UndeclaredInput, "v" + std::to_string(idx) + " read without dcl");
            if (!slot.value) Fail(ErrorKind::MissingInput, "no value given for v" + std::to_string(idx));
            return *slot.value;
        }
        if (type == RegisterType::MiscType && Pixel() && !rel && number <= 1) {
            if (number == 0) {
                if (!posDeclared_) Fail(ErrorKind::UndeclaredInput, "vPos read without dcl");
                return env_.position;
            }
            if (!faceDeclared_) Fail(ErrorKind::UndeclaredInput, "vFace read without dcl");
            return Splat(env_.face);
        }
        Fail(ErrorKind::BadRegister, Name(type, number) + " cannot be read as a float source");
    }

    // Swizzle first, then the modifier.
    Float4 Read(const Source& s, std::int32_t extra = 0) const {
        const Float4 raw = ReadRegister(s.type, s.number, s.relative, extra);
        Float4 v{};
        for (std::size_t i = 0; i < 4; ++i) v[i] = raw[s.swizzle[i]];
        switch (s.modifier) {
        case SourceModifier::None: break;
        case SourceModifier::Negate: for (float& f : v) f = -f; break;
        case SourceModifier::Abs: for (float& f : v) f = std::fabs(f); break;
        case SourceModifier::AbsNegate: for (float& f : v) f = -std::fabs(f); break;
        default:
            Fail(ErrorKind::UnsupportedInstruction,
                 "source modifier " + std::to_string(static_cast<int>(s.modifier)) + " on a float source");
        }
        return v;
    }

    // A scalar operand. vs_1_1 reads .w when the swizzle is not a replicate one (so a
    // bare register means its w); later models require a replicate swizzle.
    float Scalar(const Source& s) const {
        const Float4 v = Read(s);
        if (IsReplicate(s.swizzle)) return v[0];
        if (Sm1()) return v[3];
        Fail(ErrorKind::UnsupportedInstruction, "a scalar operand needs a replicate swizzle");
    }

    Int4 ReadInt(const Source& s) const {
        if (s.type != RegisterType::ConstInt || s.number >= ints_.size() || s.relative) {
            Fail(ErrorKind::BadRegister, Name(s.type, s.number) + " where an integer constant is needed");
        }
        Int4 v{};
        for (std::size_t i = 0; i < 4; ++i) v[i] = ints_[s.number][s.swizzle[i]];
        return v;
    }

    bool Not(const Source& s) const {
        if (s.modifier == SourceModifier::Not) return true;
        if (s.modifier != SourceModifier::None) {
            Fail(ErrorKind::UnsupportedInstruction, "only ! applies to a boolean or predicate");
        }
        return false;
    }

    bool PredicateBit(const Source& s, std::size_t component) const {
        if (s.type != RegisterType::Predicate || s.number != 0) {
            Fail(ErrorKind::BadRegister, Name(s.type, s.number) + " where p0 is needed");
        }
        const std::uint8_t c = s.swizzle[component];
        if ((predWritten_ & (1u << c)) == 0) {
            Fail(ErrorKind::Uninitialized, std::string("p0.") + "xyzw"[c] + " read before setp wrote it");
        }
        return pred_[c] != Not(s);
    }

    // if / callnz: b# or p0 with a replicate swizzle.
    bool Condition(const Source& s) const {
        if (s.type == RegisterType::ConstBool && !s.relative && s.number < bools_.size()) {
            return bools_[s.number] != Not(s);
        }
        if (s.type == RegisterType::Predicate) return PredicateBit(s, 0);
        Fail(ErrorKind::BadRegister, Name(s.type, s.number) + " is not a condition");
    }

    // ---- writes ------------------------------------------------------------

    // The components an instruction writes: its mask, less those its predicate turns off.
    std::uint8_t WriteMask(const Instruction& inst, std::uint8_t computed) const {
        std::uint8_t mask = static_cast<std::uint8_t>(inst.dst->writeMask & computed);
        if (inst.predicated) {
            for (std::size_t c = 0; c < 4; ++c) {
                if ((mask & (1u << c)) != 0 && !PredicateBit(*inst.predicate, c)) {
                    mask = static_cast<std::uint8_t>(mask & ~(1u << c));
                }
            }
        }
        return mask;
    }

    void Write(const Instruction& inst, Float4 value, std::uint8_t computed = 0xF) {
        const Destination& d = *inst.dst;
        const std::uint8_t mask = WriteMask(inst, computed);
        if (d.Saturate()) {
            for (float& f : value) f = Saturate(f);
        }
        if (d.type == RegisterType::Temp) {
            if (d.relative) Fail(ErrorKind::BadRegister, "r# cannot be addressed relatively");
            if (d.number >= temps_.size()) Fail(ErrorKind::BadRegister, Name(d.type, d.number) + " does not exist in this model");
            Store(temps_[d.number], value, mask);
            tempWritten_[d.number] = static_cast<std::uint8_t>(tempWritten_[d.number] | mask);
            return;
        }
        std::uint32_t number = d.number;
        if (d.relative) {
            if (!(Sm3() && !Pixel() && d.type == RegisterType::Output)) {
                Fail(ErrorKind::BadRegister, "only vs_3_0 o# is written relatively");
            }
            const std::int64_t idx = static_cast<std::int64_t>(d.number) + RelativeIndex(*d.relative);
            if (idx < 0 || idx >= static_cast<std::int64_t>(outputs_.size())) {
                Fail(ErrorKind::IndexOutOfRange, "relative output o" + std::to_string(idx) + " is outside the file");
            }
            number = static_cast<std::uint32_t>(idx);
        }
        if (!OutputExists(d.type, number)) Fail(ErrorKind::BadRegister, Name(d.type, number) + " cannot be written here");
        OutputRegister& out = outputRegs_[{static_cast<std::uint8_t>(d.type), number}];
        if (out.name.empty()) {
            out.type = d.type;
            out.number = number;
            out.name = Name(d.type, number);
            if (d.type == RegisterType::Output && Sm3()) {
                out.usage = outputs_[number].usage;
                out.usageIndex = outputs_[number].index;
            }
        }
        Store(out.value, value, mask);
        out.writtenMask = static_cast<std::uint8_t>(out.writtenMask | mask);
    }

    bool OutputExists(RegisterType type, std::uint32_t number) const {
        if (Pixel()) {
            return (type == RegisterType::ColorOut && number < 4) || (type == RegisterType::DepthOut && number == 0);
        }
        if (Sm3()) {
            if (type != RegisterType::Output || number >= outputs_.size()) return false;
            if (!outputs_[number].declared) Fail(ErrorKind::UndeclaredOutput, "o" + std::to_string(number) + " written without dcl");
            return true;
        }
        return (type == RegisterType::RastOut && number < 3) || (type == RegisterType::AttrOut && number < 2) ||
               (type == RegisterType::Output && number < 8);
    }

    static void Store(Float4& reg, const Float4& value, std::uint8_t mask) {
        for (std::size_t c = 0; c < 4; ++c) {
            if ((mask & (1u << c)) != 0) reg[c] = value[c];
        }
    }

    // vs_1_1 mov a0.x floors; mova rounds to nearest, halves away from zero.
    void WriteAddress(const Instruction& inst, Float4 value, bool round) {
        const Destination& d = *inst.dst;
        if (Pixel() || d.type != RegisterType::Addr || d.number != 0 || d.relative) {
            Fail(ErrorKind::BadRegister, "mova writes a0 only");
        }
        const std::uint8_t mask = WriteMask(inst, 0xF);
        for (std::size_t c = 0; c < 4; ++c) {
            if ((mask & (1u << c)) == 0) continue;
            const float v = d.Saturate() ? Saturate(value[c]) : value[c];
            addr_[c] = ToInt(round ? std::round(static_cast<double>(v)) : std::floor(static_cast<double>(v)));
        }
        addrWritten_ = static_cast<std::uint8_t>(addrWritten_ | mask);
    }

    // ---- the run -----------------------------------------------------------

    void Loop() {
        const auto& code = program_.instructions;
        pc_ = 0;
        for (;;) {
            if (pc_ >= code.size()) {
                if (!calls_.empty()) Fail(ErrorKind::BadControlFlow, "subroutine runs past the end without ret");
                return;
            }
            const Instruction& inst = code[pc_];
            switch (inst.opcode) {
            case Opcode::Dcl:
            case Opcode::Def:
            case Opcode::DefI:
            case Opcode::DefB:
                ++pc_;
                continue;
            case Opcode::Label:
                // The main program ends where the subroutines begin.
                if (calls_.empty()) return;
                Fail(ErrorKind::BadControlFlow, "subroutine runs into the next label without ret");
            default:
                break;
            }
            if (out_.instructionsExecuted >= options_.instructionLimit) {
                Fail(ErrorKind::InstructionLimit,
                     "more than " + std::to_string(options_.instructionLimit) + " instructions executed");
            }
            ++out_.instructionsExecuted;
            if (inst.predicated && !inst.dst) {
                Fail(ErrorKind::UnsupportedInstruction, "predication of a flow-control instruction");
            }
            if (!Step(inst)) return;
        }
    }

    // Executes one instruction and moves pc_; false ends the program.
    bool Step(const Instruction& inst) {
        const auto& s = inst.src;
        std::size_t next = pc_ + 1;
        switch (inst.opcode) {
        case Opcode::Nop: break;
        case Opcode::Mov:
            if (inst.dst->type == RegisterType::Addr && !Pixel()) {
                if (!Sm1()) Fail(ErrorKind::UnsupportedInstruction, "a0 is written with mova from vs_2_0");
                WriteAddress(inst, Read(s[0]), false);
            } else {
                Write(inst, Read(s[0]));
            }
            break;
        case Opcode::MovA:
            if (Sm1()) Fail(ErrorKind::UnsupportedInstruction, "mova does not exist in vs_1_1");
            WriteAddress(inst, Read(s[0]), true);
            break;
        case Opcode::Add: Write(inst, Map2(s, [](float a, float b) { return a + b; })); break;
        case Opcode::Sub: Write(inst, Map2(s, [](float a, float b) { return a - b; })); break;
        case Opcode::Mul: Write(inst, Map2(s, [](float a, float b) { return a * b; })); break;
        case Opcode::Mad: {
            const Float4 a = Read(s[0]), b = Read(s[1]), c = Read(s[2]);
            Float4 r{};
            for (std::size_t i = 0; i < 4; ++i) {
                const float product = a[i] * b[i];
                r[i] = product + c[i];
            }
            Write(inst, r);
            break;
        }
        case Opcode::Lrp: {
            const Float4 t = Read(s[0]), a = Read(s[1]), b = Read(s[2]);
            Float4 r{};
            for (std::size_t i = 0; i < 4; ++i) {
                const float scaled = t[i] * (a[i] - b[i]);
                r[i] = scaled + b[i];
            }
            Write(inst, r);
            break;
        }
        case Opcode::Min: Write(inst, Map2(s, [](float a, float b) { return a < b ? a : b; })); break;
        case Opcode::Max: Write(inst, Map2(s, [](float a, float b) { return a >= b ? a : b; })); break;
        case Opcode::Slt: Write(inst, Map2(s, [](float a, float b) { return a < b ? 1.0f : 0.0f; })); break;
        case Opcode::Sge: Write(inst, Map2(s, [](float a, float b) { return a >= b ? 1.0f : 0.0f; })); break;
        case Opcode::Cmp: {
            const Float4 c = Read(s[0]), a = Read(s[1]), b = Read(s[2]);
            Float4 r{};
            for (std::size_t i = 0; i < 4; ++i) r[i] = c[i] >= 0.0f ? a[i] : b[i];  // -0 >= 0; NaN picks src2
            Write(inst, r);
            break;
        }
        case Opcode::Dp3: Write(inst, Splat(Dot(Read(s[0]), Read(s[1]), 3))); break;
        case Opcode::Dp4: Write(inst, Splat(Dot(Read(s[0]), Read(s[1]), 4))); break;
        case Opcode::Dp2Add: {
            const float d = Dot(Read(s[0]), Read(s[1]), 2);
            Write(inst, Splat(d + Scalar(s[2])));
            break;
        }
        case Opcode::Rcp: Write(inst, Splat(Rcp(Scalar(s[0])))); break;
        case Opcode::Rsq: Write(inst, Splat(Rsq(Scalar(s[0])))); break;
        case Opcode::Exp: Write(inst, Splat(Exp2(Scalar(s[0])))); break;
        case Opcode::Log: Write(inst, Splat(Log2Abs(Scalar(s[0])))); break;
        case Opcode::ExpP: Write(inst, Sm1() ? ExpP1(Scalar(s[0])) : Splat(Exp2(Scalar(s[0])))); break;
        case Opcode::LogP: Write(inst, Sm1() ? LogP1(Scalar(s[0])) : Splat(Log2Abs(Scalar(s[0])))); break;
        case Opcode::Pow: Write(inst, Splat(Pow(Scalar(s[0]), Scalar(s[1])))); break;
        case Opcode::Frc: Write(inst, Map1(s[0], [](float a) { return a - std::floor(a); })); break;
        case Opcode::Abs: Write(inst, Map1(s[0], [](float a) { return std::fabs(a); })); break;
        case Opcode::Sgn:
            // The SM2 form's two scratch temps are left as they were.
            Write(inst, Map1(s[0], [](float a) { return a > 0.0f ? 1.0f : a < 0.0f ? -1.0f : 0.0f; }));
            break;
        case Opcode::Lit: Write(inst, Lit(Read(s[0]))); break;
        case Opcode::Dst: {
            const Float4 a = Read(s[0]), b = Read(s[1]);
            Write(inst, {1.0f, a[1] * b[1], a[2], b[3]});
            break;
        }
        case Opcode::Crs: {
            const Float4 a = Read(s[0]), b = Read(s[1]);
            const float x = a[1] * b[2] - a[2] * b[1];
            const float y = a[2] * b[0] - a[0] * b[2];
            const float z = a[0] * b[1] - a[1] * b[0];
            Write(inst, {x, y, z, 0.0f}, 0x7);
            break;
        }
        case Opcode::Nrm: Write(inst, Nrm(Read(s[0]))); break;
        case Opcode::SinCos: {
            // SM2's two extra operands hold the constants of the series; the result is the same.
            const double a = static_cast<double>(Scalar(s[0]));
            Write(inst, {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f, 0.0f}, 0x3);
            break;
        }
        case Opcode::M4x4: Matrix(inst, 4, 4); break;
        case Opcode::M4x3: Matrix(inst, 4, 3); break;
        case Opcode::M3x4: Matrix(inst, 3, 4); break;
        case Opcode::M3x3: Matrix(inst, 3, 3); break;
        case Opcode::M3x2: Matrix(inst, 3, 2); break;
        case Opcode::SetP: {
            if (inst.dst->type != RegisterType::Predicate || inst.dst->number != 0) {
                Fail(ErrorKind::BadRegister, "setp writes p0 only");
            }
            const Comparison op = Comparing(inst);
            const Float4 a = Read(s[0]), b = Read(s[1]);
            const std::uint8_t mask = WriteMask(inst, 0xF);
            for (std::size_t c = 0; c < 4; ++c) {
                if ((mask & (1u << c)) != 0) pred_[c] = Compare(op, a[c], b[c]);
            }
            predWritten_ = static_cast<std::uint8_t>(predWritten_ | mask);
            break;
        }
        case Opcode::Tex:
        case Opcode::TexLdl:
        case Opcode::TexLdd: Sample(inst); break;
        case Opcode::TexKill: Kill(inst); break;
        case Opcode::Dsx:
        case Opcode::Dsy:
            Fail(ErrorKind::UnsupportedInstruction, "one pixel has no neighbours to take a derivative from");

        case Opcode::If:
            if (!Condition(s[0])) next = jump_[pc_] + 1;
            break;
        case Opcode::IfC:
            if (!Compare(Comparing(inst), Scalar(s[0]), Scalar(s[1]))) next = jump_[pc_] + 1;
            break;
        case Opcode::Else: next = jump_[pc_] + 1; break;  // the if branch ran: skip past endif
        case Opcode::EndIf: break;
        case Opcode::Rep: {
            const std::int32_t count = std::clamp(ReadInt(s[0])[0], 0, 255);
            if (count == 0) {
                next = jump_[pc_] + 1;
            } else {
                PushLoop(LoopFrame{pc_, jump_[pc_], count, 0, 0, false, calls_.size()});
            }
            break;
        }
        case Opcode::Loop: {
            if (s[0].type != RegisterType::Loop) Fail(ErrorKind::BadRegister, "loop counts in aL");
            const Int4 i = ReadInt(s[1]);
            const std::int32_t count = std::clamp(i[0], 0, 255);
            if (count == 0) {
                next = jump_[pc_] + 1;
            } else {
                PushLoop(LoopFrame{pc_, jump_[pc_], count, i[1], i[2], true, calls_.size()});
            }
            break;
        }
        case Opcode::EndRep:
        case Opcode::EndLoop: {
            if (loops_.empty() || loops_.back().begin != jump_[pc_]) {
                Fail(ErrorKind::BadControlFlow, "end of a loop that is not running");
            }
            LoopFrame& f = loops_.back();
            if (--f.remaining > 0) {
                // Start and step outside the runtime's ranges wrap rather than overflow.
                f.counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(f.counter) +
                                                      static_cast<std::uint32_t>(f.step));
                next = f.begin + 1;
            } else {
                loops_.pop_back();
            }
            break;
        }
        case Opcode::Break: next = Break(); break;
        case Opcode::BreakC:
            if (Compare(Comparing(inst), Scalar(s[0]), Scalar(s[1]))) next = Break();
            break;
        case Opcode::BreakP:
            if (PredicateBit(s[0], 0)) next = Break();
            break;
        case Opcode::Call: next = Call(s[0]); break;
        case Opcode::CallNz:
            if (Condition(s[1])) next = Call(s[0]);
            break;
        case Opcode::Ret:
            if (calls_.empty()) return false;
            while (!loops_.empty() && loops_.back().callDepth == calls_.size()) loops_.pop_back();
            next = calls_.back().returnTo;
            calls_.pop_back();
            break;
        default:
            Fail(ErrorKind::UnsupportedInstruction,
                 "opcode " + std::to_string(static_cast<int>(inst.opcode)) + " is not executed");
        }
        pc_ = next;
        return true;
    }

    template <typename F>
    Float4 Map1(const Source& a, F f) const {
        Float4 v = Read(a);
        for (float& x : v) x = f(x);
        return v;
    }

    template <typename F>
    Float4 Map2(const std::vector<Source>& s, F f) const {
        const Float4 a = Read(s[0]), b = Read(s[1]);
        Float4 r{};
        for (std::size_t i = 0; i < 4; ++i) r[i] = f(a[i], b[i]);
        return r;
    }

    Comparison Comparing(const Instruction& inst) const {
        const Comparison op = inst.comparison();
        if (op == Comparison::Reserved0 || op == Comparison::Reserved7) {
            Fail(ErrorKind::UnsupportedInstruction, "reserved comparison " + std::to_string(static_cast<int>(op)));
        }
        return op;
    }

    // vs_1_1 expp: 2^floor(x), fraction, 2^x with the low mantissa bits cleared, 1.
    static Float4 ExpP1(float x) {
        const float whole = std::floor(x);
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(Exp2(x)) & 0xFFFFFF00u;
        return {Exp2(whole), x - whole, std::bit_cast<float>(bits), 1.0f};
    }

    // vs_1_1 logp: exponent, mantissa in [1, 2), log2|x|, 1.
    static Float4 LogP1(float x) {
        const float a = std::fabs(x);
        if (a == 0.0f) return {-kInf, 1.0f, -kInf, 1.0f};
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(a);
        const auto exponent = static_cast<std::int32_t>(bits >> 23) - 127;
        const float mantissa = std::bit_cast<float>((bits & 0x7FFFFFu) | 0x3F800000u);
        return {static_cast<float>(exponent), mantissa, Log2Abs(a), 1.0f};
    }

    static Float4 Lit(const Float4& s) {
        constexpr float kMaxPower = 127.9961f;
        Float4 r{1.0f, 0.0f, 0.0f, 1.0f};
        const float power = std::clamp(s[3], -kMaxPower, kMaxPower);
        if (s[0] > 0.0f) {
            r[1] = s[0];
            if (s[1] > 0.0f) r[2] = static_cast<float>(std::pow(static_cast<double>(s[1]), static_cast<double>(power)));
        }
        return r;
    }

    Float4 Nrm(const Float4& s) const {
        const float length2 = Dot(s, s, 3);
        float scale = 0.0f;
        if (length2 != 0.0f) {
            scale = Rsq(length2);
        } else if (options_.zeroLengthNormalize == ZeroLengthNormalize::Ieee) {
            scale = kInf;
        }
        return {s[0] * scale, s[1] * scale, s[2] * scale, s[3] * scale};
    }

    // d.k = dot(s0, row k), row k being the register s1 names plus k.
    void Matrix(const Instruction& inst, int size, int rows) {
        const Float4 v = Read(inst.src[0]);
        Float4 r{};
        for (int k = 0; k < rows; ++k) r[static_cast<std::size_t>(k)] = Dot(v, Read(inst.src[1], k), size);
        Write(inst, r, static_cast<std::uint8_t>((1u << rows) - 1u));
    }

    void Sample(const Instruction& inst) {
        const auto& s = inst.src;
        const Source& unit = s[1];
        if (unit.type != RegisterType::Sampler || unit.number >= samplers_.size()) {
            Fail(ErrorKind::BadRegister, Name(unit.type, unit.number) + " where a sampler is needed");
        }
        if (!samplers_[unit.number]) Fail(ErrorKind::UndeclaredSampler, "s" + std::to_string(unit.number) + " sampled without dcl");
        if (!Pixel() && inst.opcode != Opcode::TexLdl) {
            Fail(ErrorKind::UnsupportedInstruction, "a vertex program samples with texldl only");
        }
        SampleRequest req;
        req.sampler = unit.number;
        req.textureType = *samplers_[unit.number];
        req.coords = Read(s[0]);
        if (inst.opcode == Opcode::TexLdl) {
            req.kind = SampleKind::Level;
            req.lod = req.coords[3];
        } else if (inst.opcode == Opcode::TexLdd) {
            req.kind = SampleKind::Gradients;
            req.ddx = Read(s[2]);
            req.ddy = Read(s[3]);
        } else {
            switch (inst.texldVariant()) {
            case TexldVariant::Plain: req.kind = SampleKind::Implicit; break;
            case TexldVariant::Projective:
                req.kind = SampleKind::Projected;
                for (std::size_t c = 0; c < 3; ++c) req.coords[c] /= req.coords[3];
                break;
            case TexldVariant::Bias:
                req.kind = SampleKind::Biased;
                req.lod = req.coords[3];
                break;
            default: Fail(ErrorKind::UnsupportedInstruction, "reserved texld variant 3");
            }
        }
        if (!env_.sampler) Fail(ErrorKind::MissingSampler, "the environment has no sampler");
        const Float4 texel = env_.sampler(req);
        Float4 v{};
        for (std::size_t c = 0; c < 4; ++c) v[c] = texel[unit.swizzle[c]];
        Write(inst, v);
    }

    // Kills on x, y or z below 0 (the texture coordinate's three components), within
    // the operand's mask; w never kills. NaN does not kill.
    void Kill(const Instruction& inst) {
        if (!Pixel()) Fail(ErrorKind::UnsupportedInstruction, "texkill in a vertex program");
        const Destination& d = *inst.dst;
        const Float4 v = ReadRegister(d.type, d.number, d.relative, 0);
        const std::uint8_t mask = WriteMask(inst, 0x7);
        for (std::size_t c = 0; c < 3; ++c) {
            if ((mask & (1u << c)) != 0 && v[c] < 0.0f) out_.discarded = true;
        }
    }

    void PushLoop(const LoopFrame& frame) {
        if (loops_.size() >= options_.loopDepthLimit) {
            Fail(ErrorKind::LoopDepth, "loops nested deeper than " + std::to_string(options_.loopDepthLimit));
        }
        loops_.push_back(frame);
    }

    std::size_t Break() {
        if (loops_.empty() || loops_.back().callDepth != calls_.size()) {
            Fail(ErrorKind::BadControlFlow, "break outside a loop");
        }
        const std::size_t end = loops_.back().end;
        loops_.pop_back();
        return end + 1;
    }

    std::size_t Call(const Source& label) {
        if (label.type != RegisterType::Label) Fail(ErrorKind::BadRegister, "call needs a label");
        const auto it = labels_.find(label.number);
        if (it == labels_.end()) Fail(ErrorKind::BadControlFlow, "call of l" + std::to_string(label.number) + ", which is not defined");
        if (calls_.size() >= options_.callDepthLimit) {
            Fail(ErrorKind::CallDepth, "calls nested deeper than " + std::to_string(options_.callDepthLimit));
        }
        calls_.push_back(CallFrame{pc_ + 1});
        return it->second + 1;
    }

public:
    void Finish() {
        for (auto& [key, reg] : outputRegs_) {
            if (reg.writtenMask != 0) out_.outputs.push_back(std::move(reg));
        }
    }

private:
    const Program& program_;
    const Version version_;
    const Environment& env_;
    const Options& options_;
    Execution& out_;

    std::size_t pc_ = 0;
    std::vector<std::size_t> jump_;
    std::map<std::uint32_t, std::size_t> labels_;

    std::vector<Float4> floats_;
    std::array<Int4, 16> ints_{};
    std::array<bool, 16> bools_{};
    std::vector<Float4> temps_;
    std::vector<std::uint8_t> tempWritten_;
    Int4 addr_{};
    std::uint8_t addrWritten_ = 0;
    std::array<bool, 4> pred_{};
    std::uint8_t predWritten_ = 0;
    std::vector<InputSlot> inputs_;
    bool posDeclared_ = false;
    bool faceDeclared_ = false;
    std::array<OutputSlot, 12> outputs_{};
    std::array<std::optional<TextureType>, 16> samplers_{};
    std::map<std::pair<std::uint8_t, std::uint32_t>, OutputRegister> outputRegs_;

    std::vector<LoopFrame> loops_;
    std::vector<CallFrame> calls_;
};

}  // namespace

std::string_view ErrorKindName(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::Decode: return "decode";
    case ErrorKind::UnsupportedModel: return "unsupported model";
    case ErrorKind::UnsupportedInstruction: return "unsupported instruction";
    case ErrorKind::BadRegister: return "bad register";
    case ErrorKind::UndeclaredInput: return "undeclared input";
    case ErrorKind::MissingInput: return "missing input";
    case ErrorKind::UndeclaredOutput: return "undeclared output";
    case ErrorKind::UndeclaredSampler: return "undeclared sampler";
    case ErrorKind::MissingSampler: return "missing sampler";
    case ErrorKind::Uninitialized: return "uninitialized";
    case ErrorKind::IndexOutOfRange: return "index out of range";
    case ErrorKind::BadControlFlow: return "bad control flow";
    case ErrorKind::LoopDepth: return "loop depth";
    case ErrorKind::CallDepth: return "call depth";
    case ErrorKind::InstructionLimit: break;
    }
    return "instruction limit";
}

const OutputRegister* Execution::Find(std::string_view name) const {
    for (const OutputRegister& r : outputs) {
        if (r.name == name) return &r;
    }
    return nullptr;
}

const OutputRegister* Execution::Find(RegisterType type, std::uint32_t number) const {
    for (const OutputRegister& r : outputs) {
        if (r.type == type && r.number == number) return &r;
    }
    return nullptr;
}

const OutputRegister* Execution::Find(Usage usage, std::uint8_t index) const {
    for (const OutputRegister& r : outputs) {
        if (r.usage == usage && r.usageIndex == index) return &r;
    }
    return nullptr;
}

Execution Run(const Program& program, const Environment& env, const Options& options) {
    Execution out;
    Machine machine(program, env, options, out);
    try {
        machine.Execute();
    } catch (const Fault& fault) {
        out.error = fault.error;
    }
    machine.Finish();
    return out;
}

Execution Run(std::span<const std::uint32_t> tokens, const Environment& env, const Options& options) {
    const Result<Program> decoded = Decode(tokens);
    if (!decoded) {
        Execution out;
        out.error = Error{ErrorKind::Decode, decoded.error().offset, decoded.error().message};
        return out;
    }
    return Run(decoded.value(), env, options);
}

}  // namespace zeb9::bytecode::interp
