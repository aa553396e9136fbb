// What the shader tools know of each opcode: its mnemonic, its parameters, the models that
// have it, the instruction slots it takes and how it reads its sources. The numbers and
// layouts are the library's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "assembly/opcodes.hpp"

namespace zeb9::bytecode {

using assembly::Opcode;
using assembly::OperandLayout;

// The models the validator and the interpreter take. A model more is a value here, in
// kModels and in `models`, and a row of the validator's limits.
enum class Model : std::uint8_t { Vs11, Vs20, Vs30, Ps30 };

inline constexpr Model kModels[] = {Model::Vs11, Model::Vs20, Model::Vs30, Model::Ps30};

// Models by name, joined with |: vs_1_1 | vs_2_0.
class ModelSet {
public:
    constexpr ModelSet() = default;
    constexpr explicit ModelSet(Model model) : bits_(static_cast<std::uint8_t>(1u << static_cast<unsigned>(model))) {}

    constexpr ModelSet operator|(ModelSet other) const {
        ModelSet both;
        both.bits_ = static_cast<std::uint8_t>(bits_ | other.bits_);
        return both;
    }
    constexpr bool Has(Model model) const { return (bits_ & ModelSet(model).bits_) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }

private:
    std::uint8_t bits_ = 0;
};

namespace models {
inline constexpr ModelSet vs_1_1{Model::Vs11};
inline constexpr ModelSet vs_2_0{Model::Vs20};
inline constexpr ModelSet vs_3_0{Model::Vs30};
inline constexpr ModelSet ps_3_0{Model::Ps30};
}  // namespace models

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

struct OpcodeInfo {
    Opcode opcode;
    std::string_view mnemonic;
    std::uint8_t sources = 0;                // from SM3
    std::uint8_t sourcesBelowSm3 = sources;  // sincos and sgn take two more below SM3
    std::uint8_t literals = 0;               // raw words after a def's destination
    ModelSet models{};
    std::uint8_t slotsVs11 = 0;
    std::uint8_t slots = 0;  // vs_2_0 and later
    // False for what only declares or marks a place (dcl, def, defi, defb, label): no slot.
    bool executes = true;
    std::uint8_t scalarSources = 0;  // kSource* of the sources read as one component
    MatrixShape matrix{};
    bool samples = false;  // texld, texldl, texldd: a texture through the sampler in source 1
    OperandLayout layout = assembly::LayoutOf(opcode);

    bool In(Model model) const { return models.Has(model); }
    std::uint8_t SlotsIn(Model model) const { return model == Model::Vs11 ? slotsVs11 : slots; }
    bool ReadsScalar(std::size_t source) const { return source < 8 && ((scalarSources >> source) & 1u) != 0; }
};

// Every row, by opcode.
std::span<const OpcodeInfo> Opcodes();

// nullptr for opcodes the tools do not know (ps_1_x-only ones included).
const OpcodeInfo* FindOpcode(std::uint16_t opcode);

// The row of an opcode the decoder produced.
const OpcodeInfo& InfoOf(Opcode opcode);

}  // namespace zeb9::bytecode
