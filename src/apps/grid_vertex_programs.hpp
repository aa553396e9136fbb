// "BF2"'s four grid vertex programs, of model vs_1_1, each drawn in place of one of the
// application's grid shaders.
#pragma once

#include <array>
#include <cstdint>

#include "apps/replacement_program.hpp"
#include "assembly/builder.hpp"

// Programs are laid out one instruction to a line, as assembly is.
// clang-format off

namespace zeb9 {

namespace programs {
using namespace assembly;

// What sets the four grid programs apart. Rows 2 and 3 blend with weights from NORMAL0 where
// rows 0 and 1 take a power of it, and read c21, so their literals sit one register higher.
// Rows 0 and 2 write two colours; rows 1 and 3 one, and their pattern goes to oT2 instead.
template <unsigned Row>
struct GridRow {
    static_assert(Row < 4);
    static constexpr bool kBlended = Row >= 2;
    static constexpr bool kTwoColours = Row % 2 == 0;
    static constexpr unsigned kPower = Row == 0 ? 2 : 8;  // n, in rows 0 and 1
    static constexpr bool kGreenIsM = Row == 0;           // y of the output that starts with F
    static constexpr Register<false> kUnit = c[kBlended ? 22 : 21];  // (0, 1, 256, -2)
    static constexpr Register<false> kHalf = c[kBlended ? 23 : 22];  // 0.5 in x
    static constexpr Register<false> kT0Uv = c[kBlended ? 20 : 19];  // oT0's scale and offset of uv
    static constexpr Register<false> kT5Uv = c[kBlended ? 21 : 20];  // oT5's
    // (2m, s, 2 - 2m, s) or (B, m), and the output that starts with F.
    static constexpr Register<false> kPatternOut = kTwoColours ? oD[0] : oT[2];
    static constexpr Register<false> kFOut = kTwoColours ? oD[1] : oD[0];
};

// r0 = P = (X, Y, Z0, H), r1 = P - c13 (E once y is turned round), r2.x = m, r4 = clip,
// r5.x = F, r6.xy = uv.
template <class Row>
inline constexpr Piece kGridBody(
    mad(r[0].xz, v[0].xxyy, c[9].xxyy, c[9].zzww),  // X, Z0
    mul(r[0].w, v[1].w, c[10].y),                   // H
    add(r[1].xzw, r[0], -c[13]),
    dp3(r[2].x, r[1].xwz, r[1].xwz),                // d²
    mad(r[2].x, r[2].x, c[12].x, -c[12].y),
    // vs_1_1 has no _sat.
    max(r[2].x, r[2].x, Row::kUnit.x),
    min(r[2].x, r[2].x, Row::kUnit.y),              // m
    mul(r[3].x, v[0].z, Row::kUnit.z),
    mov(a0.x, r[3].x),                              // k, rounded down
    dp4(r[3].y, c[11], v[2]),
    dp3(r[3].z, c[a0.x + 4], v[2]),
    mad(r[3].w, r[2].x, r[3].y, r[3].z),
    mad(r[0].y, v[1].x, c[10].x, -r[3].w),          // Y
    m4x4(r[4], r[0], c[0]),                         // clip
    mov(oPos, r[4]),
    mad(r[5].xy, r[4].w, c[7].yx, c[7].wz),
    max(r[5].x, r[5].x, c[8].w),
    mul(r[5].z, r[5].y, r[5].y),
    mad(r[5].x, -r[5].z, r[5].y, r[5].x),           // F
    mul(r[6].xy, v[0].xy, c[16].xz),                // uv
    mul(r[7], r[4].w, c[14]),
    mad(oT[1], r[4], c[15], r[7]),
    mad(oT[0].xy, r[6], Row::kT0Uv.x, Row::kT0Uv.y),
    mul(oT[3].xy, r[6], c[17].z),
    mad(oT[5].xy, r[6], Row::kT5Uv.x, Row::kT5Uv.y));

inline constexpr auto kSquareR8x = mul(r[8].x, r[8].x, r[8].x);

// s = (0.5m + 0.5)(2 NORMAL0.y - 1)^n; n is even, so 1 - 2 NORMAL0.y does as well.
template <class Row>
inline constexpr Piece kPowerPatterns(
    mad(r[8].x, v[3].y, Row::kUnit.w, Row::kUnit.y),
    kSquareR8x,
    only_if<Row::kPower == 8>(Piece(kSquareR8x, kSquareR8x)),
    mad(r[8].y, r[2].x, Row::kHalf.x, Row::kHalf.x),  // 0.5m + 0.5
    mul(r[8].z, r[8].y, r[8].x),                      // s
    // (2m, s, 2 - 2m, s)
    mul(Row::kPatternOut.x, r[2].x, Row::kHalf.w),
    mad(Row::kPatternOut.z, r[2].x, Row::kHalf.z, Row::kHalf.w),
    mov(Row::kPatternOut.yw, r[8].z),
    // (F, m or 0.5m + 0.5, 0.5 - 0.5s, 0.5m + 0.5)
    mov(Row::kFOut.x, r[5].x),
    mad(Row::kFOut.z, r[8].z, Row::kHalf.y, Row::kHalf.x),
    only_if<Row::kGreenIsM>(mad(Row::kFOut.yw, r[2].x, c[23].xxxy, c[23].zzzy)),
    only_if<!Row::kGreenIsM>(mov(Row::kFOut.yw, r[8].y)),
    mov(oT[0].zw, Row::kUnit.x),
    mov(oT[3].zw, Row::kUnit.x));

// B = w / (w.x + w.y + w.z) with w = clamp(|2 NORMAL0 - 1| - c19, 0, 1), and Z.
template <class Row>
inline constexpr Piece kBlendPatterns(
    mad(r[8].xyz, v[3], Row::kUnit.w, Row::kUnit.y),  // 1 - 2 NORMAL0
    max(r[8].xyz, r[8], -r[8]),
    add(r[8].xyz, r[8], -c[19]),
    max(r[8].xyz, r[8], Row::kUnit.x),
    min(r[8].xyz, r[8], Row::kUnit.y),              // w
    dp3(r[9].x, r[8], Row::kUnit.y),
    rcp(r[9].x, r[9].x),
    mul(Row::kPatternOut.xyz, r[8], r[9].x),        // B
    mov(Row::kPatternOut.w, r[2].x),
    mul(r[9].y, r[0].y, c[16].y),
    mad(r[9].y, r[9].y, c[18].y, c[18].w),          // Z
    mov(oT[0].z, r[9].y),
    mul(oT[0].w, r[6].y, c[18].x),
    mov(oT[3].z, r[9].y),
    mul(oT[3].w, r[6].x, c[18].x),
    // (F, 0.5m + 0.5, 0.5m + 0.5, 0.5m + 0.5)
    mov(Row::kFOut.x, r[5].x),
    mad(Row::kFOut.yzw, r[2].x, Row::kHalf.x, Row::kHalf.x));

template <class Row>
inline constexpr Piece kGridTexcoords(
    only_if<Row::kTwoColours>(Piece(
        mul(oT[2].xy, r[6], c[18].z),
        add(r[1].y, c[13].y, -r[0].y),
        mov(oT[4].xyz, r[1]))),                     // E
    only_if<!Row::kTwoColours>(mul(oT[4].xy, r[6], c[18].z)));

template <unsigned N, class Row = GridRow<N>>
inline constexpr auto kGridVertex = Program(vs_1_1,
    def(Row::kUnit, 0.0f, 1.0f, 256.0f, -2.0f),
    only_if<!Row::kBlended>(def(Row::kHalf, 0.5f, -0.5f, -2.0f, 2.0f)),
    only_if<Row::kBlended>(def(Row::kHalf, 0.5f, 0.0f, 0.0f, 0.0f)),
    // m and 0.5m + 0.5 in one mad
    only_if<Row::kGreenIsM>(def(c[23], 1.0f, 0.5f, 0.0f, 0.0f)),
    dcl_position(0, v[0]),
    dcl_position(1, v[1]),
    dcl_position(2, v[2]),
    dcl_normal(0, v[3]),
    kGridBody<Row>,
    only_if<!Row::kBlended>(kPowerPatterns<Row>),
    only_if<Row::kBlended>(kBlendPatterns<Row>),
    kGridTexcoords<Row>).tokens;

// c(4 + k) may be any register below the literals, so all of those are the application's.
template <unsigned N>
inline constexpr auto kGridApplicationConstants = [] {
    std::array<std::uint32_t, GridRow<N>::kBlended ? 22 : 21> registers{};
    for (std::uint32_t n = 0; n < registers.size(); ++n) registers[n] = n;
    return registers;
}();

}  // namespace programs

// Program k is drawn in place of the application's grid shader of row k.
inline constexpr ReplacementProgram kGridVertexPrograms[] = {
    {"GridVertexProgram0", programs::kGridVertex<0>, programs::kGridApplicationConstants<0>},
    {"GridVertexProgram1", programs::kGridVertex<1>, programs::kGridApplicationConstants<1>},
    {"GridVertexProgram2", programs::kGridVertex<2>, programs::kGridApplicationConstants<2>},
    {"GridVertexProgram3", programs::kGridVertex<3>, programs::kGridApplicationConstants<3>},
};

}  // namespace zeb9
// clang-format on
