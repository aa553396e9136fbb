// Token-level constants of the D3D9 shader format that the program builder writes.
#pragma once

#include <cstdint>

#include "assembly/opcodes.hpp"

namespace zeb9::assembly::detail {

// Register types, 5 bits split over bits 28-30 and 11-12 of a parameter token.
namespace type {
inline constexpr std::uint32_t kTemp = 0;
inline constexpr std::uint32_t kInput = 1;
inline constexpr std::uint32_t kConst = 2;
inline constexpr std::uint32_t kAddr = 3;
inline constexpr std::uint32_t kRastOut = 4;
inline constexpr std::uint32_t kAttrOut = 5;
inline constexpr std::uint32_t kOutput = 6;  // oT# below vs_3_0, o# in vs_3_0
inline constexpr std::uint32_t kConstInt = 7;
inline constexpr std::uint32_t kColorOut = 8;
inline constexpr std::uint32_t kDepthOut = 9;
inline constexpr std::uint32_t kSampler = 10;
inline constexpr std::uint32_t kConst2 = 11;  // c2048.., then kConst3 and kConst4
inline constexpr std::uint32_t kConstBool = 14;
inline constexpr std::uint32_t kLoop = 15;
inline constexpr std::uint32_t kMisc = 17;  // vPos, vFace
inline constexpr std::uint32_t kLabel = 18;
inline constexpr std::uint32_t kPredicate = 19;
}  // namespace type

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

// Bits 20-23 of a destination.
inline constexpr std::uint32_t kSaturate = 0x1, kPartialPrecision = 0x2, kCentroid = 0x4;

// Bits 24-27 of a source.
inline constexpr std::uint32_t kNoModifier = 0, kNegate = 1, kAbs = 11, kAbsNegate = 12, kNot = 13;

inline constexpr std::uint32_t kEndToken = 0x0000FFFFu;

constexpr std::uint32_t typeBits(std::uint32_t registerType) {
    return kParameter | ((registerType & 7u) << 28) | ((registerType >> 3) << 11);
}

constexpr std::uint32_t typeOf(std::uint32_t token) {
    return ((token >> 28) & 7u) | ((token >> 8) & 0x18u);
}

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
