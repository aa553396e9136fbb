// The opcodes of the D3D9 shader token format and how each lays out its parameters: what the
// builder writes and the shader tools read back.
#pragma once

#include <cstdint>

namespace zeb9::assembly {

// The opcode field of an instruction token (kInstructionOpcode).
enum class Opcode : std::uint16_t {
    Nop = 0,
    Mov = 1,
    Add = 2,
    Sub = 3,
    Mad = 4,
    Mul = 5,
    Rcp = 6,
    Rsq = 7,
    Dp3 = 8,
    Dp4 = 9,
    Min = 10,
    Max = 11,
    Slt = 12,
    Sge = 13,
    Exp = 14,
    Log = 15,
    Lit = 16,
    Dst = 17,
    Lrp = 18,
    Frc = 19,
    M4x4 = 20,
    M4x3 = 21,
    M3x4 = 22,
    M3x3 = 23,
    M3x2 = 24,
    Call = 25,
    CallNz = 26,
    Loop = 27,
    Ret = 28,
    EndLoop = 29,
    Label = 30,
    Dcl = 31,
    Pow = 32,
    Crs = 33,
    Sgn = 34,
    Abs = 35,
    Nrm = 36,
    SinCos = 37,
    Rep = 38,
    EndRep = 39,
    If = 40,
    IfC = 41,
    Else = 42,
    EndIf = 43,
    Break = 44,
    BreakC = 45,
    MovA = 46,
    DefB = 47,
    DefI = 48,
    TexKill = 65,
    Tex = 66,
    ExpP = 78,
    LogP = 79,
    Def = 81,
    Cmp = 88,
    Dp2Add = 90,
    Dsx = 91,
    Dsy = 92,
    TexLdd = 93,
    SetP = 94,
    TexLdl = 95,
    BreakP = 96,
};

// The parameters that follow an instruction token.
enum class OperandLayout : std::uint8_t {
    None,    // no operands
    DstSrc,  // a destination, then sources (texkill: the destination alone)
    Src,     // sources only: flow control
    Dcl,     // the usage or sampler token, then the destination
    Def,     // the destination, then raw words
};

constexpr OperandLayout LayoutOf(Opcode op) {
    switch (op) {
        case Opcode::Nop:
        case Opcode::Ret:
        case Opcode::EndLoop:
        case Opcode::EndRep:
        case Opcode::Else:
        case Opcode::EndIf:
        case Opcode::Break: return OperandLayout::None;
        case Opcode::Call:
        case Opcode::CallNz:
        case Opcode::Loop:
        case Opcode::Label:
        case Opcode::Rep:
        case Opcode::If:
        case Opcode::IfC:
        case Opcode::BreakC:
        case Opcode::BreakP: return OperandLayout::Src;
        case Opcode::Dcl: return OperandLayout::Dcl;
        case Opcode::Def:
        case Opcode::DefI:
        case Opcode::DefB: return OperandLayout::Def;
        default: return OperandLayout::DstSrc;
    }
}

// The comparison control of ifc / breakc / setp (kComparisonControl).
enum class Comparison : std::uint8_t { Reserved0 = 0, Gt = 1, Eq = 2, Ge = 3, Lt = 4, Ne = 5, Le = 6, Reserved7 = 7 };

// The texld control of opcode 66 (kTexldControl).
enum class TexldVariant : std::uint8_t { Plain = 0, Projective = 1, Bias = 2, Reserved3 = 3 };

// The token after a program's last instruction.
inline constexpr std::uint32_t kEndToken = 0x0000FFFFu;

}  // namespace zeb9::assembly
