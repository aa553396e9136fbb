// The fields of the D3D9 shader tokens, each a shift and a mask: what the builder writes
// and the shader tools read back, so that no bit position is spelled twice.
#pragma once

#include <cstdint>

namespace zeb9::assembly::fields {

// `mask` covers the field's value before it is shifted into place.
struct TokenField {
    unsigned shift = 0;
    std::uint32_t mask = 0;

    constexpr std::uint32_t Get(std::uint32_t token) const { return (token >> shift) & mask; }
    constexpr std::uint32_t Put(std::uint32_t value) const { return (value & mask) << shift; }
    // The field's bits in their place in a token.
    constexpr std::uint32_t Bits() const { return mask << shift; }
    constexpr std::uint32_t Replace(std::uint32_t token, std::uint32_t value) const {
        return (token & ~Bits()) | Put(value);
    }
};

// Version token.
inline constexpr TokenField kVersionMinor{0, 0xFF};
inline constexpr TokenField kVersionMajor{8, 0xFF};
inline constexpr TokenField kVersionKind{16, 0xFFFF};
inline constexpr std::uint32_t kVertexShaderKind = 0xFFFE;
inline constexpr std::uint32_t kPixelShaderKind = 0xFFFF;

constexpr std::uint32_t VersionToken(std::uint32_t kind, std::uint32_t major, std::uint32_t minor) {
    return kVersionKind.Put(kind) | kVersionMajor.Put(major) | kVersionMinor.Put(minor);
}

// Instruction token. Bit 31, the parameter marker's place, is 0 in it.
inline constexpr TokenField kInstructionOpcode{0, 0xFFFF};
inline constexpr TokenField kInstructionControls{16, 0xFF};
inline constexpr TokenField kComparisonControl{16, 0x7};  // ifc, breakc, setp
inline constexpr TokenField kTexldControl{16, 0x3};       // texld, texldp, texldb
inline constexpr TokenField kInstructionLength{24, 0xF};  // from vs_2_0
inline constexpr TokenField kInstructionPredicated{28, 1};
inline constexpr TokenField kInstructionReserved{29, 1};
inline constexpr TokenField kInstructionCoIssue{30, 1};

// Comment token: the comment opcode, then the count of the words that follow.
inline constexpr std::uint32_t kCommentOpcode = 0xFFFE;
inline constexpr TokenField kCommentSize{16, 0x7FFF};

// Every parameter token: destination, source, relative-address, predicate, label, dcl usage.
inline constexpr TokenField kParameterMarker{31, 1};
inline constexpr TokenField kRegisterNumber{0, 0x7FF};
inline constexpr TokenField kRegisterTypeHigh{11, 0x3};  // type bits 3-4
inline constexpr TokenField kRelativeAddressing{13, 1};
inline constexpr TokenField kParameterReserved{14, 0x3};
inline constexpr TokenField kRegisterTypeLow{28, 0x7};  // type bits 0-2
inline constexpr unsigned kRegisterTypeLowWidth = 3;

// Destination token.
inline constexpr TokenField kWriteMask{16, 0xF};
inline constexpr TokenField kResultModifiers{20, 0xF};
inline constexpr TokenField kShiftScale{24, 0xF};  // ps_1_x

// Source token (and the relative-address token, whose swizzle picks a0's component).
inline constexpr TokenField kSwizzle{16, 0xFF};
inline constexpr TokenField kSourceModifier{24, 0xF};

// The component read for result component 0..3: x = 0 .. w = 3.
constexpr TokenField SwizzleComponent(unsigned component) { return {kSwizzle.shift + 2 * component, 0x3}; }
inline constexpr std::uint32_t kIdentitySwizzle = 0xE4;  // .xyzw, the swizzle field's value

// The swizzle bits of a token that reads `component` for all four.
constexpr std::uint32_t ReplicateSwizzle(std::uint32_t component) {
    std::uint32_t bits = 0;
    for (unsigned n = 0; n < 4; ++n) bits |= SwizzleComponent(n).Put(component);
    return bits;
}

// The usage token of a dcl, and the sampler token of a dcl of s#.
inline constexpr TokenField kDclUsage{0, 0x1F};
inline constexpr TokenField kDclUsageIndex{16, 0xF};
inline constexpr TokenField kDclTextureType{27, 0xF};

}  // namespace zeb9::assembly::fields
