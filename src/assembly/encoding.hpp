// Token-level constants of the D3D9 shader format that the program builder writes.
#pragma once

#include <cstdint>

#include "assembly/opcodes.hpp"
#include "assembly/parameters.hpp"

namespace zeb9::assembly::detail {

// Instruction token.
inline constexpr unsigned kControlsShift = 16;
inline constexpr unsigned kLengthShift = 24;
inline constexpr std::uint32_t kLengthMask = 0x0F000000u;
inline constexpr std::uint32_t kPredicated = 1u << 28;

// Parameter tokens.
inline constexpr std::uint32_t kParameter = 0x80000000u;
inline constexpr std::uint32_t kRelative = 1u << 13;
inline constexpr unsigned kSwizzleShift = 16;
inline constexpr unsigned kWriteMaskShift = 16;
inline constexpr unsigned kResultShift = 20;
inline constexpr unsigned kModifierShift = 24;
inline constexpr std::uint32_t kRelativeToA0X = 0xB0000000u;
inline constexpr std::uint32_t kRelativeToLoop = 0xF0E40800u;

// The value of a field of the format, to shift into its token.
template <class Field>
constexpr std::uint32_t bits(Field value) {
    return static_cast<std::uint32_t>(value);
}

constexpr std::uint32_t typeBits(RegisterType registerType) { return kParameter | TypeBits(registerType); }

// Opcodes whose first parameter is not a destination (a predicate token then follows the
// instruction token directly).
constexpr bool hasDestination(std::uint32_t op) {
    const OperandLayout layout = LayoutOf(static_cast<Opcode>(op));
    return layout != OperandLayout::None && layout != OperandLayout::Src;
}

// Parameters that are raw words or a dcl's usage token rather than registers.
constexpr bool hasRawParameters(std::uint32_t op) {
    const OperandLayout layout = LayoutOf(static_cast<Opcode>(op));
    return layout == OperandLayout::Def || layout == OperandLayout::Dcl;
}

}  // namespace zeb9::assembly::detail
