/*
 * Keeps one constant table of instruction facts and looks rows up by opcode number. Callers reach
 * the table as a whole through Opcodes, probe a raw number with FindOpcode, or use InfoOf once the
 * opcode is known to be valid. A row's model bits and its slot counts go together: lrp has 0b1110,
 * so bit 0 (vs_1_1) is clear, its vs_1_1 slot count is 0 and later models charge 2. A new row has
 * to keep both in step, and the nop row has to stay first because InfoOf falls back to it.
 */
#include "bytecode/opcodes.hpp"

#include <algorithm>
#include <iterator>

namespace zeb9::bytecode {
namespace {

// Models: bits ps_3_0 vs_3_0 vs_2_0 vs_1_1. Slots: the per-model instruction tables.
// clang-format off
constexpr OpcodeInfo kOpcodes[] = {
    // opcode, mnemonic, sources, literals, sources below SM3, models, slots in vs_1_1, in later models
    {Opcode::Nop, "nop", 0, 0, 0, 0b1111, 1, 1},
    {Opcode::Mov, "mov", 1, 0, 1, 0b1111, 1, 1},
    {Opcode::Add, "add", 2, 0, 2, 0b1111, 1, 1},
    {Opcode::Sub, "sub", 2, 0, 2, 0b1111, 1, 1},
    {Opcode::Mad, "mad", 3, 0, 3, 0b1111, 1, 1},
    {Opcode::Mul, "mul", 2, 0, 2, 0b1111, 1, 1},
    {Opcode::Rcp, "rcp", 1, 0, 1, 0b1111, 1, 1},
    {Opcode::Rsq, "rsq", 1, 0, 1, 0b1111, 1, 1},
    {Opcode::Dp3, "dp3", 2, 0, 2, 0b1111, 1, 1},
    {Opcode::Dp4, "dp4", 2, 0, 2, 0b1111, 1, 1},
    {Opcode::Min, "min", 2, 0, 2, 0b1111, 1, 1},
    {Opcode::Max, "max", 2, 0, 2, 0b1111, 1, 1},
    {Opcode::Slt, "slt", 2, 0, 2, 0b0111, 1, 1},
    {Opcode::Sge, "sge", 2, 0, 2, 0b0111, 1, 1},
    {Opcode::Exp, "exp", 1, 0, 1, 0b1111, 10, 1},
    {Opcode::Log, "log", 1, 0, 1, 0b1111, 10, 1},
    {Opcode::Lit, "lit", 1, 0, 1, 0b0111, 1, 3},
    {Opcode::Dst, "dst", 2, 0, 2, 0b0111, 1, 1},
    {Opcode::Lrp, "lrp", 3, 0, 3, 0b1110, 0, 2},
    {Opcode::Frc, "frc", 1, 0, 1, 0b1111, 3, 1},
    {Opcode::M4x4, "m4x4", 2, 0, 2, 0b1111, 4, 4},
    {Opcode::M4x3, "m4x3", 2, 0, 2, 0b1111, 3, 3},
    {Opcode::M3x4, "m3x4", 2, 0, 2, 0b1111, 4, 4},
    {Opcode::M3x3, "m3x3", 2, 0, 2, 0b1111, 3, 3},
    {Opcode::M3x2, "m3x2", 2, 0, 2, 0b1111, 2, 2},
    {Opcode::Call, "call", 1, 0, 1, 0b1110, 0, 2},
    {Opcode::CallNz, "callnz", 2, 0, 2, 0b1110, 0, 3},
    {Opcode::Loop, "loop", 2, 0, 2, 0b1110, 0, 3},
    {Opcode::Ret, "ret", 0, 0, 0, 0b1110, 0, 1},
    {Opcode::EndLoop, "endloop", 0, 0, 0, 0b1110, 0, 2},
    {Opcode::Label, "label", 1, 0, 1, 0b1110, 0, 0},
    {Opcode::Dcl, "dcl", 0, 0, 0, 0b1111, 0, 0},
    {Opcode::Pow, "pow", 2, 0, 2, 0b1110, 0, 3},
    {Opcode::Crs, "crs", 2, 0, 2, 0b1110, 0, 2},
    {Opcode::Sgn, "sgn", 1, 0, 3, 0b0110, 0, 3},
    {Opcode::Abs, "abs", 1, 0, 1, 0b1110, 0, 1},
    {Opcode::Nrm, "nrm", 1, 0, 1, 0b1110, 0, 3},
    {Opcode::SinCos, "sincos", 1, 0, 3, 0b1110, 0, 8},
    {Opcode::Rep, "rep", 1, 0, 1, 0b1110, 0, 3},
    {Opcode::EndRep, "endrep", 0, 0, 0, 0b1110, 0, 2},
    {Opcode::If, "if", 1, 0, 1, 0b1110, 0, 3},
    {Opcode::IfC, "if", 2, 0, 2, 0b1100, 0, 3},
    {Opcode::Else, "else", 0, 0, 0, 0b1110, 0, 1},
    {Opcode::EndIf, "endif", 0, 0, 0, 0b1110, 0, 1},
    {Opcode::Break, "break", 0, 0, 0, 0b1100, 0, 1},
    {Opcode::BreakC, "break", 2, 0, 2, 0b1100, 0, 3},
    {Opcode::MovA, "mova", 1, 0, 1, 0b0110, 0, 1},
    {Opcode::DefB, "defb", 0, 1, 0, 0b1110, 0, 0},
    {Opcode::DefI, "defi", 0, 4, 0, 0b1110, 0, 0},
    {Opcode::TexKill, "texkill", 0, 0, 0, 0b1000, 0, 1},
    {Opcode::Tex, "texld", 2, 0, 2, 0b1000, 0, 1},
    {Opcode::ExpP, "expp", 1, 0, 1, 0b0111, 1, 1},
    {Opcode::LogP, "logp", 1, 0, 1, 0b0111, 1, 1},
    {Opcode::Def, "def", 0, 4, 0, 0b1111, 0, 0},
    {Opcode::Cmp, "cmp", 3, 0, 3, 0b1000, 0, 1},
    {Opcode::Dp2Add, "dp2add", 3, 0, 3, 0b1000, 0, 2},
    {Opcode::Dsx, "dsx", 1, 0, 1, 0b1000, 0, 2},
    {Opcode::Dsy, "dsy", 1, 0, 1, 0b1000, 0, 2},
    {Opcode::TexLdd, "texldd", 4, 0, 4, 0b1000, 0, 3},
    {Opcode::SetP, "setp", 2, 0, 2, 0b1100, 0, 1},
    {Opcode::TexLdl, "texldl", 2, 0, 2, 0b1100, 0, 2},
    {Opcode::BreakP, "breakp", 1, 0, 1, 0b1100, 0, 3},
};
// clang-format on

}  // namespace

// The span views static storage, so it stays valid for the whole run. Mnemonics are not unique in
// it: If and IfC both read `if`, and Break and BreakC both read `break`, so a search by mnemonic
// alone can't tell them apart.
std::span<const OpcodeInfo> Opcodes() { return kOpcodes; }

// Takes the raw number rather than the enum, so a caller can ask about a value that may have no
// row. The scan is linear and does not depend on the rows being sorted; with a duplicate opcode
// the first row would win.
const OpcodeInfo* FindOpcode(std::uint16_t opcode) {
    const auto it = std::find_if(std::begin(kOpcodes), std::end(kOpcodes), [&](const OpcodeInfo& info) {
        return static_cast<std::uint16_t>(info.opcode) == opcode;
    });
    // The pointer refers to the static table itself: callers may keep it and must not free it.
    return it == std::end(kOpcodes) ? nullptr : &*it;
}

// Returns a reference, so callers such as InstructionSlots and IsExecutable can use the row
// without a null check. An opcode without a row would be treated as nop: no sources, no literals,
// one slot.
const OpcodeInfo& InfoOf(Opcode opcode) {
    const OpcodeInfo* info = FindOpcode(static_cast<std::uint16_t>(opcode));
    return info != nullptr ? *info : kOpcodes[0];  // the decoder only yields opcodes of the table
}

}  // namespace zeb9::bytecode
