// What the shader tools know of each opcode: its mnemonic, its parameters, the models that
// have it, the instruction slots it takes and how it reads its sources. The numbers and
// layouts are the library's, but for the ps_1_x opcodes, which the library never writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "assembly/opcodes.hpp"

namespace zeb9::bytecode {

using assembly::Opcode;
using assembly::OperandLayout;

// The models a Direct3D 9 runtime takes (vs_1_0 is read as vs_1_1). A model more is a value
// here, in kModels and in `models`, and a row of the validator's limits.
enum class Model : std::uint8_t { Vs11, Vs20, Vs2x, Vs30, Ps11, Ps12, Ps13, Ps14, Ps20, Ps2x, Ps30 };

inline constexpr Model kModels[] = {Model::Vs11, Model::Vs20, Model::Vs2x, Model::Vs30, Model::Ps11, Model::Ps12,
                                    Model::Ps13, Model::Ps14, Model::Ps20, Model::Ps2x, Model::Ps30};

// Models by name, joined with |: vs_1_1 | vs_2_0.
class ModelSet {
public:
    constexpr ModelSet() = default;
    constexpr explicit ModelSet(Model model) : bits_(static_cast<std::uint16_t>(1u << static_cast<unsigned>(model))) {}

    constexpr ModelSet operator|(ModelSet other) const {
        ModelSet both;
        both.bits_ = static_cast<std::uint16_t>(bits_ | other.bits_);
        return both;
    }
    constexpr bool Has(Model model) const { return (bits_ & ModelSet(model).bits_) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }

private:
    std::uint16_t bits_ = 0;
};

namespace models {
inline constexpr ModelSet vs_1_1{Model::Vs11};
inline constexpr ModelSet vs_2_0{Model::Vs20};
inline constexpr ModelSet vs_2_x{Model::Vs2x};
inline constexpr ModelSet vs_3_0{Model::Vs30};
inline constexpr ModelSet ps_1_1{Model::Ps11};
inline constexpr ModelSet ps_1_2{Model::Ps12};
inline constexpr ModelSet ps_1_3{Model::Ps13};
inline constexpr ModelSet ps_1_4{Model::Ps14};
inline constexpr ModelSet ps_2_0{Model::Ps20};
inline constexpr ModelSet ps_2_x{Model::Ps2x};
inline constexpr ModelSet ps_3_0{Model::Ps30};

// The families the rows and the validator's rules name.
inline constexpr ModelSet vs_2_x_up = vs_2_x | vs_3_0;
inline constexpr ModelSet vs_2_up = vs_2_0 | vs_2_x_up;
inline constexpr ModelSet vs_all = vs_1_1 | vs_2_up;
inline constexpr ModelSet ps_1_1_to_1_3 = ps_1_1 | ps_1_2 | ps_1_3;
inline constexpr ModelSet ps_1_x = ps_1_1_to_1_3 | ps_1_4;
inline constexpr ModelSet ps_2_x_up = ps_2_x | ps_3_0;
inline constexpr ModelSet ps_2_up = ps_2_0 | ps_2_x_up;
inline constexpr ModelSet ps_all = ps_1_x | ps_2_up;
inline constexpr ModelSet all = vs_all | ps_all;
// SM2 and later without ps_2_0: if b#, call, rep, defi, defb...
inline constexpr ModelSet static_flow = vs_2_up | ps_2_x_up;
// if_comp, break, setp, predication: vs_2_x and ps_2_x at a shader-model-3 device's caps.
inline constexpr ModelSet dynamic_flow = vs_2_x_up | ps_2_x_up;
}  // namespace models

// The ps_1_x opcodes, which the library never writes and so does not name.
namespace ps1 {
inline constexpr Opcode TexCoord{64};  // texcrd in ps_1_4
inline constexpr Opcode TexBem{67};
inline constexpr Opcode TexBemL{68};
inline constexpr Opcode TexReg2Ar{69};
inline constexpr Opcode TexReg2Gb{70};
inline constexpr Opcode TexM3x2Pad{71};
inline constexpr Opcode TexM3x2Tex{72};
inline constexpr Opcode TexM3x3Pad{73};
inline constexpr Opcode TexM3x3Tex{74};
inline constexpr Opcode TexM3x3Spec{76};
inline constexpr Opcode TexM3x3VSpec{77};
inline constexpr Opcode Cnd{80};
inline constexpr Opcode TexReg2Rgb{82};
inline constexpr Opcode TexDp3Tex{83};
inline constexpr Opcode TexM3x2Depth{84};
inline constexpr Opcode TexDp3{85};
inline constexpr Opcode TexM3x3{86};
inline constexpr Opcode TexDepth{87};
inline constexpr Opcode Bem{89};
inline constexpr Opcode Phase{0xFFFD};
}  // namespace ps1

// Sources by position, for the sets of them a row names.
inline constexpr std::uint8_t kSource0 = 0x1;
inline constexpr std::uint8_t kSource1 = 0x2;
inline constexpr std::uint8_t kSource2 = 0x4;

// m4x4 .. m3x2: source 1 names the first of `rows` registers, each read for `columns`
// components; the result has one component per row.
struct MatrixShape {
    std::uint8_t rows = 0;  // 0: not a matrix instruction
    std::uint8_t columns = 0;
};

// The slots an instruction takes from a model's budgets: ps_1_x and ps_2_0 count texture
// instructions apart from arithmetic ones; every other model counts the two together.
struct Slots {
    std::uint32_t arithmetic = 0;
    std::uint32_t texture = 0;
    std::uint32_t Total() const { return arithmetic + texture; }
};

struct OpcodeInfo {
    Opcode opcode;
    std::string_view mnemonic;
    std::string_view mnemonicPs1x = mnemonic;  // ps_1_1 .. ps_1_3: tex, texcoord
    std::uint8_t sources = 0;                  // from SM3
    std::uint8_t sourcesBelowSm3 = sources;    // sincos and sgn take two more below SM3
    std::uint8_t sourcesPs14 = sourcesBelowSm3;
    std::uint8_t sourcesPs1x = sourcesPs14;  // ps_1_1 .. ps_1_3: tex and texcoord take none
    std::uint8_t literals = 0;               // raw words after a def's destination
    ModelSet models{};
    // A texture instruction: ps_1_x texture addressing, ps_2_0's texture budget.
    bool texture = false;
    std::uint8_t slotsVs11 = 0;
    std::uint8_t slots = 0;  // vs_2_0 and later, ps_2_0 and later
    // ps_1_x arithmetic slots: texbeml takes one beside its texture slot, dp4 two below ps_1_4.
    std::uint8_t slotsPs1x = texture ? 0 : 1;
    std::uint8_t slotsPs14 = slotsPs1x;
    // False for what only declares or marks a place (dcl, def, defi, defb, label, phase): no slot.
    bool executes = true;
    std::uint8_t scalarSources = 0;  // kSource* of the sources read as one component
    MatrixShape matrix{};
    bool samples = false;  // texld, texldl, texldd: a texture through the sampler in source 1
    OperandLayout layout = assembly::LayoutOf(opcode);

    bool In(Model model) const { return models.Has(model); }
    std::string_view MnemonicIn(Model model) const;
    Slots SlotsIn(Model model) const;
    bool ReadsScalar(std::size_t source) const { return source < 8 && ((scalarSources >> source) & 1u) != 0; }
};

// Every row, by opcode.
std::span<const OpcodeInfo> Opcodes();

// nullptr for opcodes the tools do not know.
const OpcodeInfo* FindOpcode(std::uint16_t opcode);

// The row of an opcode the decoder produced.
const OpcodeInfo& InfoOf(Opcode opcode);

}  // namespace zeb9::bytecode
