// ps_1_1 to ps_1_4: texture addressing before arithmetic, the ps_1_4 phases, the texture
// registers' order and sequences, the source selectors and write masks, co-issued pairs and
// the instructions a shader may hold only a few of.
#include <algorithm>
#include <set>
#include <string>

#include "bytecode/validator_checks.hpp"

namespace zeb9::bytecode::validation {
namespace {

using namespace models;

constexpr std::uint32_t kXyz = 0xA4;  // .xyz, read as .xyzz
constexpr std::uint32_t kXyw = 0xF4;  // .xyw, read as .xyww
constexpr std::uint32_t kReplicateW = 0xFF;
constexpr std::uint32_t kReplicateZ = 0xAA;
constexpr std::uint8_t kAlpha = 0x8;
constexpr std::uint8_t kColor = 0x7;

bool IsTexM(Opcode op) {
    return op == ps1::TexM3x2Pad || op == ps1::TexM3x2Tex || op == ps1::TexM3x3Pad || op == ps1::TexM3x3Tex ||
           op == ps1::TexM3x3Spec || op == ps1::TexM3x3VSpec || op == ps1::TexM3x3 || op == ps1::TexM3x2Depth;
}

bool IsBem(Opcode op) { return op == ps1::TexBem || op == ps1::TexBemL; }

// The instruction that ends a texm3x2 or texm3x3 sequence of pads.
bool Ends3x2(Opcode op) { return op == ps1::TexM3x2Tex || op == ps1::TexM3x2Depth; }
bool Ends3x3(Opcode op) {
    return op == ps1::TexM3x3Tex || op == ps1::TexM3x3Spec || op == ps1::TexM3x3VSpec || op == ps1::TexM3x3;
}

}  // namespace

// Texture addressing takes its t# whole, but for _bx2 on the source of a texm* (and from
// ps_1_2 of any texture instruction); ps_1_4's texld and texcrd take _dz and _dw. Arithmetic
// takes the ps_1_x modifiers, _x2 only in ps_1_4, and ps_1_4 none on a constant.
bool Validator::CheckPs1xSourceModifier(const Instruction& inst, const Source& src) const {
    const SourceModifier mod = src.modifier;
    if (mod == SourceModifier::None) return true;
    if (TextureAddressing(inst)) {
        if (In(ps_1_4)) return mod == SourceModifier::Dz || mod == SourceModifier::Dw;
        if (src.type != kTexture || mod != SourceModifier::Sign) return false;
        return model_ != Model::Ps11 || IsTexM(inst.opcode);
    }
    if (In(ps_1_4) && IsFloatConst(src.type)) return false;
    switch (mod) {
        case SourceModifier::Negate:
        case SourceModifier::Bias:
        case SourceModifier::BiasNegate:
        case SourceModifier::Sign:
        case SourceModifier::SignNegate:
        case SourceModifier::Complement: return true;
        case SourceModifier::X2:
        case SourceModifier::X2Negate: return In(ps_1_4);
        default: return false;
    }
}

// Arithmetic reads a register whole or one component of it: ps_1_1 to ps_1_3 alpha (blue
// only where the instruction writes alpha alone), ps_1_4 any. ps_1_4's texld and texcrd
// read .xyz or .xyw of a t#, .xyz of an r#; texture addressing below takes its t# whole.
bool Validator::Ps1xSwizzleAllowed(const Instruction& inst, const Source& src) const {
    const std::uint32_t value = SwizzleValue(src.swizzle);
    if (value == fields::kIdentitySwizzle) return true;
    if (TextureAddressing(inst)) {
        if (!In(ps_1_4)) return false;
        return value == kXyz || (value == kXyw && src.type == kTexture);
    }
    if (In(ps_1_4)) return IsReplicate(src.swizzle);
    if (value == kReplicateW) return true;
    return value == kReplicateZ && inst.dst && inst.dst->writeMask == kAlpha;
}

std::optional<std::string> Validator::Ps1xWriteMaskProblem(const Instruction& inst, const Destination& dst) const {
    const std::uint8_t mask = dst.writeMask;
    const std::string name(Mnemonic(inst));
    const std::string given = ", not ." + MaskText(mask);
    if (inst.opcode == ps1::Bem) {
        if (mask != 0x3) return name + " writes .xy" + given;
        return std::nullopt;
    }
    if (TextureAddressing(inst)) {
        if (inst.opcode == ps1::TexCoord && In(ps_1_4)) {
            if (mask != 0x3 && mask != kColor && mask != 0xF) return name + " writes .xy, .xyz or all of r#" + given;
            return std::nullopt;
        }
        if (mask != 0xF) return name + " writes its whole register" + given;
        return std::nullopt;
    }
    if (In(ps_1_4)) return std::nullopt;  // any mask in xyzw order
    if (inst.opcode == Opcode::Dp3 && mask != kColor && mask != 0xF) {
        return name + " writes .xyz or all of its register in " + ModelText() + given;
    }
    if (mask != 0xF && mask != kColor && mask != kAlpha) {
        return ModelText() + " writes .xyzw, .xyz or .w" + given;
    }
    return std::nullopt;
}

void Validator::CheckPs1xProgram() {
    CheckPs1xOrder();
    if (In(ps_1_1_to_1_3)) CheckPs1xTextureRegisters();
    CheckCoIssue();
    CheckPs1xCounts();
    CheckPs1xColour();
}

// What r0 holds at the end is the pixel's colour, so a shader writes it.
void Validator::CheckPs1xColour() {
    for (const Instruction& inst : program_.instructions) {
        if (inst.dst && IsExecutable(inst.opcode) && inst.opcode != Opcode::TexKill &&
            inst.dst->type == RegisterType::Temp && inst.dst->number == 0) {
            return;
        }
    }
    Report(program_.endOffset, Rule::Output, ModelText() + " must write r0, the pixel's colour");
}

// Texture instructions come before arithmetic ones, in ps_1_4 within each phase; ps_1_4
// takes one phase marker, the phase-bound instructions on its side of it, and a t# read the
// same way wherever it is read.
void Validator::CheckPs1xOrder() {
    const auto& code = program_.instructions;
    const bool phased =
        std::any_of(code.begin(), code.end(), [](const Instruction& i) { return i.opcode == ps1::Phase; });
    std::size_t phase = phased ? 1 : 2;
    const Instruction* firstArithmetic = nullptr;
    const Instruction* marker = nullptr;
    for (const Instruction& inst : code) {
        if (inst.opcode == ps1::Phase) {
            if (!In(ps_1_4)) continue;  // not an instruction of the model: said already
            if (marker != nullptr) {
                Report(inst.offset, Rule::Phase,
                       "ps_1_4 takes one phase marker; the first is at token " + std::to_string(marker->offset));
            }
            marker = &inst;
            phase = 2;
            firstArithmetic = nullptr;
            continue;
        }
        if (!IsExecutable(inst.opcode) || inst.opcode == Opcode::Nop) continue;
        if (TextureAddressing(inst)) {
            if (firstArithmetic != nullptr) {
                Report(inst.offset, Rule::Order,
                       std::string(Mnemonic(inst)) + " follows the arithmetic instruction at token " +
                           std::to_string(firstArithmetic->offset) + ": texture instructions come first" +
                           (In(ps_1_4) ? " in each phase" : ""));
            }
            if (In(ps_1_4)) CheckPs14Texture(inst, phase == 2);
        } else if (firstArithmetic == nullptr) {
            firstArithmetic = &inst;
        }
        if (!In(ps_1_4)) continue;
        if (inst.opcode == ps1::Bem && phase != 1) {
            Report(inst.offset, Rule::Phase, "bem belongs to the first phase, before the phase marker");
        }
        if (inst.opcode == ps1::TexDepth && phase != 2) {
            Report(inst.offset, Rule::Phase, "texdepth belongs to the second phase, after the phase marker");
        }
        for (const Source& s : inst.src) {
            if (s.type == RegisterType::Input && phase != 2) {
                Report(s.offset, Rule::Phase, Name(s.type, s.number) + " can be read in the second phase only");
            }
        }
    }
    if (!In(ps_1_4)) return;
    // Each t# is read through .xyz everywhere or through .xyw everywhere.
    std::map<std::uint32_t, std::pair<std::uint32_t, std::size_t>> selectors;
    for (const Instruction& inst : code) {
        if (!TextureAddressing(inst)) continue;
        for (const Source& s : inst.src) {
            if (s.type != kTexture) continue;
            const std::uint32_t value = SwizzleValue(s.swizzle) == kXyw ? kXyw : kXyz;
            const auto [it, fresh] = selectors.try_emplace(s.number, value, s.offset);
            if (!fresh && it->second.first != value) {
                Report(s.offset, Rule::TextureRegister,
                       Name(s.type, s.number) + " is read through ." + (value == kXyw ? "xyw" : "xyz") +
                           " here and through ." + (value == kXyw ? "xyz" : "xyw") + " at token " +
                           std::to_string(it->second.second));
            }
        }
    }
}

// ps_1_4's texld and texcrd: r# coordinates from the second phase, _dz on texld of an r#'s
// .xyz, _dw on a t#'s .xyw.
void Validator::CheckPs14Texture(const Instruction& inst, bool secondPhase) {
    if (inst.src.empty()) return;
    const Source& src = inst.src[0];
    if (src.type == RegisterType::Temp && !secondPhase) {
        Report(src.offset, Rule::Phase,
               std::string(Mnemonic(inst)) + " reads coordinates from " + Name(src.type, src.number) +
                   " in the second phase only");
    }
    const std::uint32_t value = SwizzleValue(src.swizzle);
    if (src.modifier == SourceModifier::Dz &&
        (inst.opcode != Opcode::Tex || src.type != RegisterType::Temp || value == kXyw)) {
        Report(src.offset, Rule::Modifier, "_dz applies to texld of an r#'s .xyz only");
    }
    if (src.modifier == SourceModifier::Dw && (src.type != kTexture || value != kXyw)) {
        Report(src.offset, Rule::Modifier, "_dw applies to a t#'s .xyw only");
    }
}

// Below ps_1_4 a texture instruction writes the t# of its stage, once, from a lower one;
// texm3x2pad and texm3x3pad open sequences on consecutive registers that a texm3x2 or
// texm3x3 instruction closes; what texbem reads, only texbem may read again.
void Validator::CheckPs1xTextureRegisters() {
    std::map<std::uint32_t, std::size_t> written;  // t# -> the texture instruction's offset
    std::set<std::uint32_t> bumped;                // t# read by texbem or texbeml
    struct Sequence {
        bool open = false;
        Opcode opener = Opcode::Nop;
        std::uint32_t next = 0;  // the register the next instruction writes
        std::uint32_t source = 0;
        int pads = 0;  // still to come
    };
    Sequence open;
    for (const Instruction& inst : program_.instructions) {
        for (const Source& s : inst.src) {
            if (s.type == kTexture && bumped.count(s.number) != 0 && !IsBem(inst.opcode)) {
                Report(s.offset, Rule::TextureRegister,
                       Name(s.type, s.number) + " was read by texbem or texbeml; only they may read it again");
            }
        }
        if (!TextureAddressing(inst) || !inst.dst || inst.dst->type != kTexture) continue;
        const Destination& dst = *inst.dst;
        const bool pad = inst.opcode == ps1::TexM3x2Pad || inst.opcode == ps1::TexM3x3Pad;
        const bool closes = Ends3x2(inst.opcode) || Ends3x3(inst.opcode);
        const Source* source = nullptr;  // the t# it reads (texm3x3spec's second source is c#)
        for (const Source& s : inst.src) {
            if (s.type == kTexture && source == nullptr) source = &s;
        }
        if (inst.opcode != Opcode::TexKill) {
            const auto [it, fresh] = written.try_emplace(dst.number, inst.offset);
            if (!fresh) {
                Report(dst.offset, Rule::TextureRegister,
                       Name(dst.type, dst.number) + " is already written by the texture instruction at token " +
                           std::to_string(it->second));
            }
        }
        if (source != nullptr && source->number >= dst.number) {
            Report(source->offset, Rule::TextureRegister,
                   std::string(Mnemonic(inst)) + " writes " + Name(dst.type, dst.number) + " from " +
                       Name(source->type, source->number) + ": it reads a lower register than it writes");
        }
        if (source != nullptr && IsBem(inst.opcode)) bumped.insert(source->number);
        // The sequences.
        const std::uint32_t from = source != nullptr ? source->number : 0;
        if (open.open) {
            const bool follows = dst.number == open.next && from == open.source;
            const bool fits = open.pads > 0
                                  ? inst.opcode == open.opener
                                  : (open.opener == ps1::TexM3x2Pad ? Ends3x2(inst.opcode) : Ends3x3(inst.opcode));
            const std::string opener(InfoOf(open.opener).MnemonicIn(model_));
            if (!follows || !fits) {
                Report(inst.offset, Rule::TextureRegister,
                       opener + " needs " +
                           (open.pads > 0 ? "another " + opener
                                          : std::string(open.opener == ps1::TexM3x2Pad ? "a texm3x2 instruction"
                                                                                       : "a texm3x3 instruction")) +
                           " writing " + Name(kTexture, open.next) + " from " + Name(kTexture, open.source) + " next");
                open = {};
                continue;
            }
            if (open.pads > 0) {
                --open.pads;
                ++open.next;
            } else {
                open = {};
            }
            continue;
        }
        if (pad) {
            open = Sequence{true, inst.opcode, dst.number + 1, from, inst.opcode == ps1::TexM3x3Pad ? 1 : 0};
        } else if (closes) {
            Report(inst.offset, Rule::TextureRegister,
                   std::string(Mnemonic(inst)) + " closes a sequence that no " +
                       (Ends3x2(inst.opcode) ? "texm3x2pad" : "texm3x3pad") + " opened");
        }
    }
    if (open.open) {
        Report(program_.instructions.back().offset, Rule::TextureRegister,
               std::string(InfoOf(open.opener).MnemonicIn(model_)) + " opens a sequence that no instruction closes");
    }
}

// A co-issued instruction runs in one pipe beside the arithmetic instruction before it in
// the other: one writes colour (.xyz) and the other alpha (.w) alone; dp4 and bem use both.
void Validator::CheckCoIssue() {
    const auto& code = program_.instructions;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const Instruction& inst = code[i];
        if (!inst.coIssue) continue;
        const Instruction* first = i > 0 ? &code[i - 1] : nullptr;
        auto pairable = [&](const Instruction& one) {
            return IsExecutable(one.opcode) && one.opcode != ps1::Phase && one.opcode != Opcode::Nop &&
                   !TextureAddressing(one) && one.dst.has_value();
        };
        if (!pairable(inst)) {
            Report(inst.offset, Rule::CoIssue, std::string(Mnemonic(inst)) + " cannot be co-issued");
            continue;
        }
        if (first == nullptr || first->coIssue || !pairable(*first)) {
            Report(inst.offset, Rule::CoIssue,
                   "a co-issued instruction follows the arithmetic instruction it pairs with");
            continue;
        }
        for (const Instruction* one : {first, &inst}) {
            if (one->opcode == Opcode::Dp4 || one->opcode == ps1::Bem) {
                Report(one->offset, Rule::CoIssue,
                       std::string(Mnemonic(*one)) + " runs in both pipes and cannot be co-issued");
            }
        }
        const std::uint8_t a = first->dst->writeMask;
        const std::uint8_t b = inst.dst->writeMask;
        const bool split = (a == kAlpha && b != 0 && (b & kAlpha) == 0) || (b == kAlpha && a != 0 && (a & kAlpha) == 0);
        if (!split) {
            Report(inst.offset, Rule::CoIssue,
                   "a co-issued pair writes colour (.xyz) in one instruction and alpha (.w) alone in the other, "
                   "not ." +
                       MaskText(a) + " and ." + MaskText(b));
        } else {
            const Instruction& alpha = a == kAlpha ? *first : inst;
            if (alpha.opcode == Opcode::Dp3) {
                Report(alpha.offset, Rule::CoIssue, "dp3 runs in the colour pipe: it cannot be the alpha of a pair");
            }
        }
    }
}

// ps_1_2 and ps_1_3 hold three cmp and four dp4 at most, and cmp writes no register it
// reads; below ps_1_4 cnd decides by r0.a; ps_1_4 holds one bem and two _dz.
void Validator::CheckPs1xCounts() {
    int cmps = 0, dp4s = 0, bems = 0, dzs = 0;
    for (const Instruction& inst : program_.instructions) {
        const bool limited = In(ps_1_2 | ps_1_3);
        if (inst.opcode == Opcode::Cmp && limited) {
            if (++cmps == 4) Report(inst.offset, Rule::InstructionCount, ModelText() + " holds three cmp at most");
            for (const Source& s : inst.src) {
                if (inst.dst && s.type == inst.dst->type && s.number == inst.dst->number) {
                    Report(s.offset, Rule::RegisterType,
                           "cmp in " + ModelText() + " cannot write " + Name(s.type, s.number) + ", which it reads");
                    break;
                }
            }
        }
        if (inst.opcode == Opcode::Dp4 && limited && ++dp4s == 5) {
            Report(inst.offset, Rule::InstructionCount, ModelText() + " holds four dp4 at most");
        }
        if (inst.opcode == ps1::Bem && In(ps_1_4) && ++bems == 2) {
            Report(inst.offset, Rule::InstructionCount, "ps_1_4 holds one bem at most");
        }
        for (const Source& s : inst.src) {
            if (s.modifier == SourceModifier::Dz && In(ps_1_4) && ++dzs == 3) {
                Report(s.offset, Rule::InstructionCount, "ps_1_4 takes _dz twice at most");
            }
        }
        if (inst.opcode == ps1::Cnd && In(ps_1_1_to_1_3) && !inst.src.empty()) {
            const Source& condition = inst.src[0];
            if (condition.type != RegisterType::Temp || condition.number != 0 ||
                SwizzleValue(condition.swizzle) != kReplicateW) {
                Report(condition.offset, Rule::RegisterType,
                       "cnd in " + ModelText() + " decides by r0.a, not " + Name(condition.type, condition.number));
            }
        }
    }
}

}  // namespace zeb9::bytecode::validation
