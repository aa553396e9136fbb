// Token streams the shader tool tests share: the models' version tokens, a wrapper that
// makes a body a whole stream, and the worked examples of the token reference.
#pragma once

#include <cstdint>
#include <vector>

namespace zeb9::bytecode::streams {

using Tokens = std::vector<std::uint32_t>;

inline constexpr std::uint32_t kVs10 = 0xFFFE0100;
inline constexpr std::uint32_t kVs11 = 0xFFFE0101;
inline constexpr std::uint32_t kVs20 = 0xFFFE0200;
inline constexpr std::uint32_t kVs2x = 0xFFFE0201;
inline constexpr std::uint32_t kVs30 = 0xFFFE0300;
inline constexpr std::uint32_t kPs11 = 0xFFFF0101;
inline constexpr std::uint32_t kPs12 = 0xFFFF0102;
inline constexpr std::uint32_t kPs13 = 0xFFFF0103;
inline constexpr std::uint32_t kPs14 = 0xFFFF0104;
inline constexpr std::uint32_t kPs20 = 0xFFFF0200;
inline constexpr std::uint32_t kPs2x = 0xFFFF0201;
inline constexpr std::uint32_t kPs30 = 0xFFFF0300;
inline constexpr std::uint32_t kEnd = 0x0000FFFF;

// The version token, the body, the end token.
inline Tokens Stream(std::uint32_t version, Tokens body) {
    body.insert(body.begin(), version);
    body.push_back(kEnd);
    return body;
}

// ps_3_0
// def c0, 1, 0, 0, 1
// dcl_texcoord0 v0.xy
// dcl_2d s0
// texld r0, v0, s0
// mul oC0, r0, c0
inline const Tokens kTexturedPixelShader = {0xFFFF0300, 0x05000051, 0xA00F0000, 0x3F800000, 0x00000000, 0x00000000,
                                            0x3F800000, 0x0200001F, 0x80000005, 0x90030000, 0x0200001F, 0x90000000,
                                            0xA00F0800, 0x03000042, 0x800F0000, 0x90E40000, 0xA0E40800, 0x03000005,
                                            0x800F0800, 0x80E40000, 0xA0E40000, 0x0000FFFF};

// vs_1_1
// dcl_position0 v0
// m4x4 oPos, v0, c0
// mov a0.x, c8.x
// mov oD0, c[a0.x + 4]
inline const Tokens kAddressedVertexShader = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000014,
                                              0xC00F0000, 0x90E40000, 0xA0E40000, 0x00000001, 0xB0010000,
                                              0xA0000008, 0x00000001, 0xD00F0000, 0xA0E42004, 0x0000FFFF};

// vs_3_0
// defi i0, 4, 0, 0, 0
// dcl_position0 v0
// dcl_position0 o0
// dcl_texcoord0 o1.xy
// mov r0, c0
// rep i0
//   add r0, r0, c1
// endrep
// mov o0, v0
// mov o1.xy, r0
inline const Tokens kLoopingVertexShader = {
    0xFFFE0300, 0x05000030, 0xF00F0000, 0x00000004, 0x00000000, 0x00000000, 0x00000000, 0x0200001F, 0x80000000,
    0x900F0000, 0x0200001F, 0x80000000, 0xE00F0000, 0x0200001F, 0x80000005, 0xE0030001, 0x02000001, 0x800F0000,
    0xA0E40000, 0x01000026, 0xF0E40000, 0x03000002, 0x800F0000, 0x80E40000, 0xA0E40001, 0x00000027, 0x02000001,
    0xE00F0000, 0x90E40000, 0x02000001, 0xE0030001, 0x80E40000, 0x0000FFFF};

}  // namespace zeb9::bytecode::streams
