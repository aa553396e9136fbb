// What the shader tools know of each opcode: its mnemonic, its parameters, the models that
// have it and the instruction slots it takes. The numbers and layouts are the library's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "assembly/opcodes.hpp"

namespace zeb9::bytecode {

using assembly::Opcode;
using assembly::OperandLayout;

// The models the validator and the interpreter take.
enum class Model : std::uint8_t { Vs11, Vs20, Vs30, Ps30 };

struct OpcodeInfo {
    Opcode opcode;
    std::string_view mnemonic;
    std::uint8_t sources;          // from SM3
    std::uint8_t literals;         // raw words after a def's destination
    std::uint8_t sourcesBelowSm3;  // sincos and sgn take two more below SM3
    std::uint8_t models;           // bit n: Model n has it
    std::uint8_t slotsVs11;
    std::uint8_t slots;  // vs_2_0 and later
    OperandLayout layout = assembly::LayoutOf(opcode);

    bool In(Model model) const { return ((models >> static_cast<unsigned>(model)) & 1u) != 0; }
    std::uint8_t SlotsIn(Model model) const { return model == Model::Vs11 ? slotsVs11 : slots; }
};

// Every row, by opcode.
std::span<const OpcodeInfo> Opcodes();

// nullptr for opcodes the tools do not know (ps_1_x-only ones included).
const OpcodeInfo* FindOpcode(std::uint16_t opcode);

// The row of an opcode the decoder produced.
const OpcodeInfo& InfoOf(Opcode opcode);

}  // namespace zeb9::bytecode
