// What the program builder derives from the token fields of the D3D9 shader format.
#pragma once

#include <cstdint>

#include "assembly/opcodes.hpp"
#include "assembly/parameters.hpp"
#include "assembly/token_fields.hpp"

namespace zeb9::assembly::detail {

// The value of a field of the format, to put into its token.
template <class Field>
constexpr std::uint32_t bits(Field value) {
    return static_cast<std::uint32_t>(value);
}

inline constexpr std::uint32_t kParameter = fields::kParameterMarker.Bits();

constexpr std::uint32_t typeBits(RegisterType registerType) { return kParameter | TypeBits(registerType); }

// Relative-address tokens: a0.x, and aL, which is scalar and written with the identity swizzle.
inline constexpr std::uint32_t kRelativeToA0X = typeBits(RegisterType::Addr) | fields::ReplicateSwizzle(0);
inline constexpr std::uint32_t kRelativeToLoop =
    typeBits(RegisterType::Loop) | fields::kSwizzle.Put(fields::kIdentitySwizzle);

constexpr std::uint32_t instructionToken(Opcode op, std::uint32_t controls = 0) {
    return fields::kInstructionOpcode.Put(bits(op)) | fields::kInstructionControls.Put(controls);
}

constexpr Opcode opcodeOf(std::uint32_t instruction) {
    return static_cast<Opcode>(fields::kInstructionOpcode.Get(instruction));
}

// Opcodes whose first parameter is not a destination (a predicate token then follows the
// instruction token directly).
constexpr bool hasDestination(Opcode op) {
    const OperandLayout layout = LayoutOf(op);
    return layout != OperandLayout::None && layout != OperandLayout::Src;
}

// Parameters that are raw words or a dcl's usage token rather than registers.
constexpr bool hasRawParameters(Opcode op) {
    const OperandLayout layout = LayoutOf(op);
    return layout == OperandLayout::Def || layout == OperandLayout::Dcl;
}

}  // namespace zeb9::assembly::detail
