/*
 * Answers what an opcode costs, is called and reads in a given shader model, from one constant
 * table with a row per opcode. A lookup goes from the raw number to a row by linear search, and
 * the row's own methods then pick the column for the model. Fields a row leaves out are filled by
 * the default initializers of OpcodeInfo from fields declared earlier, so an omitted slotsPs1x is
 * 0 for a texture row and 1 for another. The columns give an answer even for a model that lacks
 * the opcode; only In() tells. The table never changes, so calls may come in any order.
 */
#include "bytecode/opcodes.hpp"

#include <algorithm>
#include <iterator>

namespace zeb9::bytecode {
namespace {

using namespace models;

// Slots: the per-model instruction tables; vs_1_1 and ps_1_x have columns of their own.
// clang-format off
constexpr OpcodeInfo kOpcodes[] = {
    {.opcode = Opcode::Nop,     .mnemonic = "nop",     .sources = 0,
     .models = all,                                .slotsVs11 = 1, .slots = 1, .slotsPs1x = 0},
    {.opcode = Opcode::Mov,     .mnemonic = "mov",     .sources = 1,
     .models = all,                                .slotsVs11 = 1, .slots = 1},
    {.opcode = Opcode::Add,     .mnemonic = "add",     .sources = 2,
     .models = all,                                .slotsVs11 = 1, .slots = 1},
    {.opcode = Opcode::Sub,     .mnemonic = "sub",     .sources = 2,
     .models = all,                                .slotsVs11 = 1, .slots = 1},
    {.opcode = Opcode::Mad,     .mnemonic = "mad",     .sources = 3,
     .models = all,                                .slotsVs11 = 1, .slots = 1},
    {.opcode = Opcode::Mul,     .mnemonic = "mul",     .sources = 2,
     .models = all,                                .slotsVs11 = 1, .slots = 1},
    {.opcode = Opcode::Rcp,     .mnemonic = "rcp",     .sources = 1,
     .models = vs_all | ps_2_up,                   .slotsVs11 = 1, .slots = 1, .scalarSources = kSource0},
    {.opcode = Opcode::Rsq,     .mnemonic = "rsq",     .sources = 1,
     .models = vs_all | ps_2_up,                   .slotsVs11 = 1, .slots = 1, .scalarSources = kSource0},
    {.opcode = Opcode::Dp3,     .mnemonic = "dp3",     .sources = 2,
     .models = all,                                .slotsVs11 = 1, .slots = 1},
    {.opcode = Opcode::Dp4,     .mnemonic = "dp4",     .sources = 2,
     .models = vs_all | ps_1_2 | ps_1_3 | ps_1_4 | ps_2_up,
     .slotsVs11 = 1, .slots = 1, .slotsPs1x = 2, .slotsPs14 = 1},
    {.opcode = Opcode::Min,     .mnemonic = "min",     .sources = 2,
     .models = vs_all | ps_2_up,                   .slotsVs11 = 1, .slots = 1},
    {.opcode = Opcode::Max,     .mnemonic = "max",     .sources = 2,
     .models = vs_all | ps_2_up,                   .slotsVs11 = 1, .slots = 1},
    {.opcode = Opcode::Slt,     .mnemonic = "slt",     .sources = 2,
     .models = vs_all,                             .slotsVs11 = 1, .slots = 1},
    {.opcode = Opcode::Sge,     .mnemonic = "sge",     .sources = 2,
     .models = vs_all,                             .slotsVs11 = 1, .slots = 1},
    {.opcode = Opcode::Exp,     .mnemonic = "exp",     .sources = 1,
     .models = vs_all | ps_2_up,                   .slotsVs11 = 10, .slots = 1, .scalarSources = kSource0},
    {.opcode = Opcode::Log,     .mnemonic = "log",     .sources = 1,
     .models = vs_all | ps_2_up,                   .slotsVs11 = 10, .slots = 1, .scalarSources = kSource0},
    {.opcode = Opcode::Lit,     .mnemonic = "lit",     .sources = 1,
     .models = vs_all,                             .slotsVs11 = 1, .slots = 3},
    {.opcode = Opcode::Dst,     .mnemonic = "dst",     .sources = 2,
     .models = vs_all,                             .slotsVs11 = 1, .slots = 1},
    {.opcode = Opcode::Lrp,     .mnemonic = "lrp",     .sources = 3,
     .models = vs_2_up | ps_all,                   .slotsVs11 = 0, .slots = 2},
    {.opcode = Opcode::Frc,     .mnemonic = "frc",     .sources = 1,
     .models = vs_all | ps_2_up,                   .slotsVs11 = 3, .slots = 1},
    {.opcode = Opcode::M4x4,    .mnemonic = "m4x4",    .sources = 2,
     .models = vs_all | ps_2_up,                   .slotsVs11 = 4, .slots = 4, .matrix = {.rows = 4, .columns = 4}},
    {.opcode = Opcode::M4x3,    .mnemonic = "m4x3",    .sources = 2,
     .models = vs_all | ps_2_up,                   .slotsVs11 = 3, .slots = 3, .matrix = {.rows = 3, .columns = 4}},
    {.opcode = Opcode::M3x4,    .mnemonic = "m3x4",    .sources = 2,
     .models = vs_all | ps_2_up,                   .slotsVs11 = 4, .slots = 4, .matrix = {.rows = 4, .columns = 3}},
    {.opcode = Opcode::M3x3,    .mnemonic = "m3x3",    .sources = 2,
     .models = vs_all | ps_2_up,                   .slotsVs11 = 3, .slots = 3, .matrix = {.rows = 3, .columns = 3}},
    {.opcode = Opcode::M3x2,    .mnemonic = "m3x2",    .sources = 2,
     .models = vs_all | ps_2_up,                   .slotsVs11 = 2, .slots = 2, .matrix = {.rows = 2, .columns = 3}},
    {.opcode = Opcode::Call,    .mnemonic = "call",    .sources = 1,
     .models = static_flow,                        .slotsVs11 = 0, .slots = 2},
    {.opcode = Opcode::CallNz,  .mnemonic = "callnz",  .sources = 2,
     .models = static_flow,                        .slotsVs11 = 0, .slots = 3},
    {.opcode = Opcode::Loop,    .mnemonic = "loop",    .sources = 2,
     .models = vs_2_up | ps_3_0,                   .slotsVs11 = 0, .slots = 3},
    {.opcode = Opcode::Ret,     .mnemonic = "ret",     .sources = 0,
     .models = static_flow,                        .slotsVs11 = 0, .slots = 1},
    {.opcode = Opcode::EndLoop, .mnemonic = "endloop", .sources = 0,
     .models = vs_2_up | ps_3_0,                   .slotsVs11 = 0, .slots = 2},
    {.opcode = Opcode::Label,   .mnemonic = "label",   .sources = 1,
     .models = static_flow,                        .slotsVs11 = 0, .slots = 0, .executes = false},
    {.opcode = Opcode::Dcl,     .mnemonic = "dcl",     .sources = 0,
     .models = vs_all | ps_2_up,                   .slotsVs11 = 0, .slots = 0, .executes = false},
    {.opcode = Opcode::Pow,     .mnemonic = "pow",     .sources = 2,
     .models = vs_2_up | ps_2_up,                  .slotsVs11 = 0, .slots = 3, .scalarSources = kSource0 | kSource1},
    {.opcode = Opcode::Crs,     .mnemonic = "crs",     .sources = 2,
     .models = vs_2_up | ps_2_up,                  .slotsVs11 = 0, .slots = 2},
    {.opcode = Opcode::Sgn,     .mnemonic = "sgn",     .sources = 1, .sourcesBelowSm3 = 3,
     .models = vs_2_up,                            .slotsVs11 = 0, .slots = 3},
    {.opcode = Opcode::Abs,     .mnemonic = "abs",     .sources = 1,
     .models = vs_2_up | ps_2_up,                  .slotsVs11 = 0, .slots = 1},
    {.opcode = Opcode::Nrm,     .mnemonic = "nrm",     .sources = 1,
     .models = vs_2_up | ps_2_up,                  .slotsVs11 = 0, .slots = 3},
    {.opcode = Opcode::SinCos,  .mnemonic = "sincos",  .sources = 1, .sourcesBelowSm3 = 3,
     .models = vs_2_up | ps_2_up,                  .slotsVs11 = 0, .slots = 8, .scalarSources = kSource0},
    {.opcode = Opcode::Rep,     .mnemonic = "rep",     .sources = 1,
     .models = static_flow,                        .slotsVs11 = 0, .slots = 3},
    {.opcode = Opcode::EndRep,  .mnemonic = "endrep",  .sources = 0,
     .models = static_flow,                        .slotsVs11 = 0, .slots = 2},
    {.opcode = Opcode::If,      .mnemonic = "if",      .sources = 1,
     .models = static_flow,                        .slotsVs11 = 0, .slots = 3},
    {.opcode = Opcode::IfC,     .mnemonic = "if",      .sources = 2,
     .models = dynamic_flow,                       .slotsVs11 = 0, .slots = 3, .scalarSources = kSource0 | kSource1},
    {.opcode = Opcode::Else,    .mnemonic = "else",    .sources = 0,
     .models = static_flow,                        .slotsVs11 = 0, .slots = 1},
    {.opcode = Opcode::EndIf,   .mnemonic = "endif",   .sources = 0,
     .models = static_flow,                        .slotsVs11 = 0, .slots = 1},
    {.opcode = Opcode::Break,   .mnemonic = "break",   .sources = 0,
     .models = dynamic_flow,                       .slotsVs11 = 0, .slots = 1},
    {.opcode = Opcode::BreakC,  .mnemonic = "break",   .sources = 2,
     .models = dynamic_flow,                       .slotsVs11 = 0, .slots = 3, .scalarSources = kSource0 | kSource1},
    {.opcode = Opcode::MovA,    .mnemonic = "mova",    .sources = 1,
     .models = vs_2_up,                            .slotsVs11 = 0, .slots = 1},
    {.opcode = Opcode::DefB,    .mnemonic = "defb",    .sources = 0, .literals = 1,
     .models = static_flow,                        .slotsVs11 = 0, .slots = 0, .executes = false},
    {.opcode = Opcode::DefI,    .mnemonic = "defi",    .sources = 0, .literals = 4,
     .models = static_flow,                        .slotsVs11 = 0, .slots = 0, .executes = false},
    {.opcode = ps1::TexCoord,   .mnemonic = "texcrd",  .mnemonicPs1x = "texcoord", .sources = 1, .sourcesPs1x = 0,
     .models = ps_1_x,      .texture = true,       .slotsVs11 = 0, .slots = 0},
    {.opcode = Opcode::TexKill, .mnemonic = "texkill", .sources = 0,
     .models = ps_all,      .texture = true,       .slotsVs11 = 0, .slots = 1},
    {.opcode = Opcode::Tex,     .mnemonic = "texld",   .mnemonicPs1x = "tex", .sources = 2, .sourcesPs14 = 1,
     .sourcesPs1x = 0,
     .models = ps_all,      .texture = true,       .slotsVs11 = 0, .slots = 1, .samples = true},
    {.opcode = ps1::TexBem,     .mnemonic = "texbem",  .sources = 1,
     .models = ps_1_1_to_1_3, .texture = true},
    {.opcode = ps1::TexBemL,    .mnemonic = "texbeml", .sources = 1,
     .models = ps_1_1_to_1_3, .texture = true,     .slotsPs1x = 1},
    {.opcode = ps1::TexReg2Ar,  .mnemonic = "texreg2ar", .sources = 1,
     .models = ps_1_1_to_1_3, .texture = true},
    {.opcode = ps1::TexReg2Gb,  .mnemonic = "texreg2gb", .sources = 1,
     .models = ps_1_1_to_1_3, .texture = true},
    {.opcode = ps1::TexM3x2Pad, .mnemonic = "texm3x2pad", .sources = 1,
     .models = ps_1_1_to_1_3, .texture = true},
    {.opcode = ps1::TexM3x2Tex, .mnemonic = "texm3x2tex", .sources = 1,
     .models = ps_1_1_to_1_3, .texture = true},
    {.opcode = ps1::TexM3x3Pad, .mnemonic = "texm3x3pad", .sources = 1,
     .models = ps_1_1_to_1_3, .texture = true},
    {.opcode = ps1::TexM3x3Tex, .mnemonic = "texm3x3tex", .sources = 1,
     .models = ps_1_1_to_1_3, .texture = true},
    {.opcode = ps1::TexM3x3Spec, .mnemonic = "texm3x3spec", .sources = 2,
     .models = ps_1_1_to_1_3, .texture = true},
    {.opcode = ps1::TexM3x3VSpec, .mnemonic = "texm3x3vspec", .sources = 1,
     .models = ps_1_1_to_1_3, .texture = true},
    {.opcode = Opcode::ExpP,    .mnemonic = "expp",    .sources = 1,
     .models = vs_all,                             .slotsVs11 = 1, .slots = 1, .scalarSources = kSource0},
    {.opcode = Opcode::LogP,    .mnemonic = "logp",    .sources = 1,
     .models = vs_all,                             .slotsVs11 = 1, .slots = 1, .scalarSources = kSource0},
    {.opcode = ps1::Cnd,        .mnemonic = "cnd",     .sources = 3,
     .models = ps_1_x},
    {.opcode = Opcode::Def,     .mnemonic = "def",     .sources = 0, .literals = 4,
     .models = all,                                .slotsVs11 = 0, .slots = 0, .executes = false},
    {.opcode = ps1::TexReg2Rgb, .mnemonic = "texreg2rgb", .sources = 1,
     .models = ps_1_2 | ps_1_3, .texture = true},
    {.opcode = ps1::TexDp3Tex,  .mnemonic = "texdp3tex", .sources = 1,
     .models = ps_1_2 | ps_1_3, .texture = true},
    {.opcode = ps1::TexM3x2Depth, .mnemonic = "texm3x2depth", .sources = 1,
     .models = ps_1_3,      .texture = true},
    {.opcode = ps1::TexDp3,     .mnemonic = "texdp3",  .sources = 1,
     .models = ps_1_2 | ps_1_3, .texture = true},
    {.opcode = ps1::TexM3x3,    .mnemonic = "texm3x3", .sources = 1,
     .models = ps_1_2 | ps_1_3, .texture = true},
    {.opcode = ps1::TexDepth,   .mnemonic = "texdepth", .sources = 0,
     .models = ps_1_4,      .texture = true},
    {.opcode = Opcode::Cmp,     .mnemonic = "cmp",     .sources = 3,
     .models = ps_1_2 | ps_1_3 | ps_1_4 | ps_2_up, .slotsVs11 = 0, .slots = 1},
    {.opcode = ps1::Bem,        .mnemonic = "bem",     .sources = 2,
     .models = ps_1_4,                             .slotsPs14 = 2},
    {.opcode = Opcode::Dp2Add,  .mnemonic = "dp2add",  .sources = 3,
     .models = ps_2_up,                            .slotsVs11 = 0, .slots = 2, .scalarSources = kSource2},
    {.opcode = Opcode::Dsx,     .mnemonic = "dsx",     .sources = 1,
     .models = ps_2_x_up,                          .slotsVs11 = 0, .slots = 2},
    {.opcode = Opcode::Dsy,     .mnemonic = "dsy",     .sources = 1,
     .models = ps_2_x_up,                          .slotsVs11 = 0, .slots = 2},
    {.opcode = Opcode::TexLdd,  .mnemonic = "texldd",  .sources = 4,
     .models = ps_2_x_up,   .texture = true,       .slotsVs11 = 0, .slots = 3, .samples = true},
    {.opcode = Opcode::SetP,    .mnemonic = "setp",    .sources = 2,
     .models = dynamic_flow,                       .slotsVs11 = 0, .slots = 1},
    {.opcode = Opcode::TexLdl,  .mnemonic = "texldl",  .sources = 2,
     .models = vs_3_0 | ps_3_0, .texture = true,   .slotsVs11 = 0, .slots = 2, .samples = true},
    {.opcode = Opcode::BreakP,  .mnemonic = "breakp",  .sources = 1,
     .models = dynamic_flow,                       .slotsVs11 = 0, .slots = 3},
    {.opcode = ps1::Phase,      .mnemonic = "phase",   .sources = 0,
     .models = ps_1_4,                             .executes = false, .layout = OperandLayout::None},
};
// clang-format on

}  // namespace

// The span points into the constant table, so it stays valid for the whole run. The rows go up by
// opcode number but the numbers have gaps (74 is followed by 76, and phase is 0xFFFD), so an index
// into the span is not an opcode. Mnemonics are not unique either: `if` and `break` have two rows
// each, told apart by their source counts, 1 against 2 for `if` and 0 against 2 for `break`.
std::span<const OpcodeInfo> Opcodes() { return kOpcodes; }

// Takes the raw number, so a word can be looked up before it is known to be an opcode. Null is the
// normal answer for a number without a row, such as 75, and has to be tested for. A row that is
// found says nothing yet about the model: slt is found for a pixel shader too.
const OpcodeInfo* FindOpcode(std::uint16_t opcode) {
    // The search is linear because the numbers are sparse: direct indexing would need a table
    // reaching up to 0xFFFD for phase. The first match wins, so a second row with the same number
    // would never be returned.
    const auto it = std::find_if(std::begin(kOpcodes), std::end(kOpcodes), [&](const OpcodeInfo& info) {
        return static_cast<std::uint16_t>(info.opcode) == opcode;
    });
    return it == std::end(kOpcodes) ? nullptr : &*it;
}

// Two rows have a spelling of their own for ps_1_1 to ps_1_3: opcode 64 is `texcoord` there and
// `texcrd` in ps_1_4, and Opcode::Tex is `tex` there and `texld` from ps_1_4 on. In the other rows
// mnemonicPs1x defaults to mnemonic, so both branches give the same text.
std::string_view OpcodeInfo::MnemonicIn(Model model) const {
    // ps_1_4 stays out of this test although `models::ps_1_x` includes it, because it shares its
    // spellings with the later models.
    const bool ps1x = model == Model::Ps11 || model == Model::Ps12 || model == Model::Ps13;
    return ps1x ? mnemonicPs1x : mnemonic;
}

// Gives the cost of one instruction, split between the arithmetic and the texture budget. dp4
// costs {2, 0} in ps_1_2 but {1, 0} in ps_1_4, and Opcode::Tex costs {0, 1} in ps_1_1 and ps_2_0
// but {1, 0} in ps_3_0. A model that lacks the opcode still gets numbers: rcp in ps_1_1 comes out
// as {1, 0} from the default, so the result means something only for opcodes the model has.
Slots OpcodeInfo::SlotsIn(Model model) const {
    // Must come before the columns are read. The def and phase rows leave slotsPs1x out, and as
    // they are not texture rows it defaults to 1, as does slotsPs14 after it. Without this return,
    // three def lines in a ps_1_1 shader would be charged three arithmetic slots.
    if (!executes) return {};
    // Used by the ps_1_x cases alone. A texture instruction takes one texture slot there whatever
    // else it costs, so texbeml in ps_1_1 is {1, 1} while texbem is {0, 1}.
    const std::uint32_t textureSlot = texture ? 1u : 0u;
    switch (model) {
        // Several costs differ from those of the later models: exp and log take 10 slots here and
        // 1 later, frc 3 against 1, and lit 1 against 3.
        case Model::Vs11: return {slotsVs11, 0};
        case Model::Ps11:
        case Model::Ps12:
        case Model::Ps13: return {slotsPs1x, textureSlot};
        // slotsPs14 follows slotsPs1x unless a row sets it. nop sets slotsPs1x to 0 and so is free
        // in ps_1_4 as well, while bem sets only slotsPs14, to 2.
        case Model::Ps14: return {slotsPs14, textureSlot};
        // Each instruction is charged to one side only. A texture instruction takes one texture
        // slot and its `slots` column is not read; the rest take `slots` from the arithmetic
        // budget. nrm is {3, 0} and texkill {0, 1}.
        case Model::Ps20: return texture ? Slots{0, 1} : Slots{slots, 0};
        // vs_2_0 and up, ps_2_x and ps_3_0 have a single budget, so texture instructions are
        // charged their `slots` under arithmetic: texldd is {3, 0} in ps_2_x. A model added to the
        // enum lands here until it gets a case of its own.
        default: return {slots, 0};
    }
}

// For opcodes already known to have a row, so callers need no null test. For a number that may be
// unknown use FindOpcode, since the result here cannot tell an unknown opcode from nop.
const OpcodeInfo& InfoOf(Opcode opcode) {
    const OpcodeInfo* info = FindOpcode(static_cast<std::uint16_t>(opcode));
    // Falling back to row 0 keeps the reference valid whatever the number, and relies on nop
    // staying first in the table: it has no sources and no literals, so an unknown opcode would
    // pass for an instruction that reads nothing.
    return info != nullptr ? *info : kOpcodes[0];  // the decoder only yields opcodes of the table
}

}  // namespace zeb9::bytecode
