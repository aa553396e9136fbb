// "MstnBenchmark"'s two-light programs: the application's lighting of its vertices for exactly
// two lights, without a loop, in vs_2_0 and vs_3_0.
#pragma once

#include <cstdint>

#include "apps/replacement_program.hpp"
#include "assembly/builder.hpp"

// Programs are laid out one instruction to a line, as assembly is.
// clang-format off

namespace zeb9 {

namespace programs::two_light {
using namespace assembly;

// The same computation in vs_2_0 and vs_3_0. Registers kept from step to step:
//   r0 N, r1 P, r2 V, r3 material diffuse and alpha, r4 material specular and power,
//   r5 c13 x material ambient + emissive, and in .w 1 where the power is 0,
//   r6 the diffuse sum, then the lit colour; r7 the specular sum, then the specular colour.
// A light works in r8 to r11 and reads its registers through a0.x, its index.

// c3.y is the 1 the literals do not otherwise give: -c3.y.
inline constexpr Piece kLiterals(
    def(c[3], 0.0f, -1.0f, 255.0f, 14.4288f),
    def(c[8], 0.001f, 2.0f, 3.0f, 0.5f),
    def(c[12], 0.212671f, 0.71516f, 0.072169f, 0.0001f),
    def(c[245], 0.000001f, 0.0f, 0.0f, 0.0f));

inline constexpr Piece kInputs(
    dcl_position(v[0]),
    dcl_normal(v[1]),
    dcl_color(0, v[2]),
    dcl_color(1, v[3]),
    dcl_color(2, v[4]),
    dcl_color(3, v[5]),
    dcl_texcoord(0, v[6]),
    dcl_texcoord(1, v[7]));

struct OutputRegisters {
    Register<false> position;
    Register<false> lit;
    Register<false> specular;
    Register<false> texcoord0;
    Register<false> texcoord1;
};
inline constexpr OutputRegisters kVs20Outputs{oPos, oD[0], oD[1], oT[0], oT[1]};
inline constexpr OutputRegisters kVs30Outputs{o[0], o[1], o[2], o[3], o[4]};

inline constexpr Piece kVs30OutputDeclarations(
    dcl_position(o[0]),
    dcl_color(0, o[1]),
    dcl_color(1, o[2]),
    dcl_texcoord(0, o[3]),
    dcl_texcoord(1, o[4]));

// The clip-space position, from the position with its w as given.
template <const OutputRegisters& Out>
inline constexpr Piece kClipPosition(
    dp4(Out.position.x, v[0], c[4]),
    dp4(Out.position.y, v[0], c[5]),
    dp4(Out.position.z, v[0], c[6]),
    dp4(Out.position.w, v[0], c[7]));

// Normal, position and view direction in lighting space; the third rows enter negated.
inline constexpr Piece kSurface(
    dp3(r[0].x, v[1], c[9]),
    dp3(r[0].y, v[1], c[10]),
    dp3(r[0].z, v[1], -c[11]),
    if_(b[0]),
        nrm(r[0].xyz, r[0]),
    endif,
    dp4(r[1].x, v[0], c[0]),
    dp4(r[1].y, v[0], c[1]),
    dp4(r[1].z, v[0], -c[2]),
    mov(r[2].xyz, c[3].xxy),  // (0, 0, -1)
    if_(b[3]),
        nrm(r[2].xyz, -r[1]),
    endif);

// The material, from the vertex colours (b2) or the constants, with the ambient and emissive
// terms of the lit colour folded in already. One v# and one c# per instruction, as the
// models' read ports allow.
inline constexpr Piece kMaterial(
    mov(r[5].xyz, c[13]),
    if_(b[2]),
        mov(r[3], v[2]),
        mov(r[4].xyz, v[3]),
        mov(r[4].w, v[4].w),
        mad(r[4].w, v[3].w, c[3].z, r[4].w),  // 255 COLOR1.a + COLOR2.a
        mul(r[5].xyz, r[5], v[4]),
        mul(r[6].x, v[5].w, c[3].w),
        exp(r[6].x, r[6].x),
        mad(r[5].xyz, v[5], r[6].x, r[5]),
    else_,
        mov(r[3], c[14]),
        mov(r[4].xyz, c[16]),
        mov(r[4].w, c[18].x),
        mul(r[5].xyz, r[5], c[15]),
        add(r[5].xyz, r[5], c[17]),
    endif,
    // pow gives NaN for 0^0; a base of 1 then gives the 1 it stands for.
    min(r[5].w, r[4].w, -r[4].w),
    sge(r[5].w, r[5].w, -r[5].w),
    mov(r[6].xyz, c[3].x),
    mov(r[7].xyz, c[3].x));

// One light: its registers are c19, c94 and c169 past a0.x.
inline constexpr auto kColour = c[a0.x + 19];
inline constexpr auto kPosition = c[a0.x + 94];
inline constexpr auto kDirection = c[a0.x + 169];

// d in r9.y (0 where d is 0), L in r8. The unused one of -Dk and Pk - P is multiplied by 0,
// exactly, so each light type gets its own vector normalised.
inline constexpr Piece kLightVector(
    add(r[8].xyz, -r[1], kPosition),
    dp3(r[9].x, r[8], r[8]),
    rsq(r[9].y, r[9].x),
    rcp(r[9].y, r[9].y),
    slt(r[10].x, kPosition.w, -kPosition.w),  // directional: Pk.w < 0
    sge(r[10].y, kPosition.w, -kPosition.w),
    mul(r[11].xyz, -kDirection, r[10].x),
    mad(r[11].xyz, r[8], r[10].y, r[11]),
    nrm(r[8].xyz, r[11]));

// a in r9.x. Each case's value is finite whatever Ck.w is (the negative case's denominator
// is 0.5 + |Ck.w| d) and is picked by an exact 0 or 1.
inline constexpr Piece kAttenuation(
    add(r[9].x, r[9].x, -c[3].y),
    rcp(r[9].x, r[9].x),
    mul(r[9].x, r[9].x, kColour.w),          // Ck.w / (d^2 + 1)
    min(r[10].w, kColour.w, -kColour.w),     // -|Ck.w|
    mad(r[9].y, -r[10].w, r[9].y, c[8].w),
    rcp(r[9].y, r[9].y),                     // 1 / (0.5 - Ck.w d) where Ck.w < 0
    sge(r[9].z, r[10].w, -r[10].w),          // Ck.w = 0
    slt(r[10].x, -kColour.w, kColour.w),     // Ck.w > 0
    slt(r[10].y, kColour.w, -kColour.w),     // Ck.w < 0
    mad(r[9].x, r[9].x, r[10].x, r[9].z),
    mad(r[9].x, r[9].y, r[10].y, r[9].x));

// Pk.w in r11.w; in r10.x the smaller cone cosine, not negative for a spot light only.
inline constexpr Piece kSpotTest(
    mov(r[11].w, kPosition.w),
    min(r[10].x, r[11].w, kDirection.w));

inline constexpr Piece kConeLength(dp3(r[11].x, kDirection, kDirection));

// The spot factor of a spot light into r9.w, from |Dk|^2 in r11.x and Pk.w in r11.w.
inline constexpr Piece kCone(
    rsq(r[11].x, r[11].x),
    dp3(r[11].y, r[8], -kDirection),
    mul(r[11].y, r[11].y, r[11].x),          // c = L . -normalize(Dk)
    add(r[11].z, r[11].w, -kDirection.w),
    max(r[11].z, r[11].z, c[8].x),
    rcp(r[11].z, r[11].z),
    add(r[10].w, r[11].y, -kDirection.w),
    mul(r[11].z, r[10].w, r[11].z),          // t
    mad(r[10].w, r[11].z, -c[8].y, c[8].z),  // 3 - 2t
    mul(r[11].z, r[11].z, r[11].z),
    mul(r[11].z, r[11].z, r[10].w),          // t^2 (3 - 2t)
    sge(r[10].w, r[11].w, r[11].y),          // c <= Pk.w
    slt(r[11].w, r[11].w, r[11].y),          // c > Pk.w
    mad(r[11].z, r[11].z, r[10].w, r[11].w),
    slt(r[10].w, kDirection.w, r[11].y),     // c > Dk.w
    mul(r[9].w, r[11].z, r[10].w));

// vs_2_0 has no dynamic branch: every light evaluates the cone, and a light that is not a
// spot gets 1. Its |Dk|^2 is raised by 1 first, so that a zero direction, which a point
// light may have, yields a finite unused factor instead of a NaN.
inline constexpr Piece kSpotVs20(
    kSpotTest,
    slt(r[10].y, r[10].x, -r[10].x),
    sge(r[10].x, r[10].x, -r[10].x),
    kConeLength,
    add(r[11].x, r[11].x, r[10].y),
    kCone,
    mad(r[9].w, r[9].w, r[10].x, r[10].y));

// A comparing if, not setp and if p0: Wine's Direct3D 9, which the programs are proven on,
// cannot run setp in a vertex program.
inline constexpr Piece kSpotVs30(
    mov(r[9].w, -c[3].y),
    kSpotTest,
    if_ge(r[10].x, c[3].x),
        kConeLength,
        kCone,
    endif);

// With n = N.L, a light facing away adds nothing; its specular base is 0 rather than its
// product being masked, so that pow cannot leave an infinity to multiply by 0.
inline constexpr Piece kShading(
    dp3(r[10].x, r[0], r[8]),
    mul(r[11].xyz, r[0], r[10].x),
    mad(r[11].xyz, r[11], c[8].y, -r[8]),    // R = 2n N - L
    dp3(r[11].x, r[2], r[11]),
    max(r[11].x, r[11].x, c[3].x),
    slt(r[10].y, c[3].x, r[10].x),           // n > 0
    mad(r[11].x, r[11].x, r[10].y, r[5].w),
    pow(r[11].x, r[11].x, r[4].w),           // not lit: the power may pass 128
    mul(r[9].x, r[9].x, r[9].w),
    mul(r[9].x, r[9].x, r[10].y),            // a s, or 0
    mul(r[10].x, r[10].x, r[9].x),
    mad(r[6].xyz, kColour, r[10].x, r[6]),
    mul(r[11].x, r[11].x, r[9].x),
    mad(r[7].xyz, kColour, r[11].x, r[7]));

template <const auto& Spot>
inline constexpr Piece kLight(kLightVector, kAttenuation, Spot, kShading);

template <const auto& Spot>
inline constexpr Piece kTwoLights(
    mova(a0.x, c[3].x),
    kLight<Spot>,
    mova(a0.x, -c[3].y),
    kLight<Spot>);

// The lit and specular colours, then tone mapping (b4), the cut to 1 (b5) and the gamma
// curve (b6). S = lit + spec goes to r0 each time; r1 is scratch.
inline constexpr Piece kGrading(
    mad(r[6].xyz, r[6], r[3], r[5]),
    mul(r[7].xyz, r[7], r[4]),
    if_(b[4]),
        add(r[0].xyz, r[6], r[7]),
        dp3(r[0].w, r[0], c[12]),              // Y
        mul(r[1].x, r[0].w, c[244].y),         // x
        mul(r[1].y, r[1].x, r[1].x),
        mad(r[1].y, r[1].y, c[244].z, r[1].x),
        max(r[0].w, r[0].w, c[12].w),
        add(r[1].x, r[1].x, -c[3].y),
        mul(r[0].w, r[0].w, r[1].x),
        rcp(r[0].w, r[0].w),
        mul(r[0].w, r[1].y, r[0].w),
        mul(r[6].xyz, r[6], r[0].w),
        mul(r[7].xyz, r[7], r[0].w),
    endif,
    if_(b[5]),
        add(r[0].xyz, r[6], r[7]),
        max(r[0].w, r[0].x, r[0].y),
        max(r[0].w, r[0].w, r[0].z),
        max(r[0].w, r[0].w, -c[3].y),
        rcp(r[0].w, r[0].w),
        mul(r[6].xyz, r[6], r[0].w),
        mul(r[7].xyz, r[7], r[0].w),
    endif,
    if_(b[6]),
        add(r[0].xyz, r[6], r[7]),
        log(r[1].x, r[0].x),
        log(r[1].y, r[0].y),
        log(r[1].z, r[0].z),
        mul(r[1].xyz, r[1], c[244].x),
        exp(r[1].x, r[1].x),
        exp(r[1].y, r[1].y),
        exp(r[1].z, r[1].z),                   // G
        max(r[0].xyz, r[0], c[245].x),
        rcp(r[0].x, r[0].x),
        rcp(r[0].y, r[0].y),
        rcp(r[0].z, r[0].z),
        mul(r[1].xyz, r[1], r[0]),
        mul(r[6].xyz, r[6], r[1]),
        mul(r[7].xyz, r[7], r[1]),
    endif);

// Lit: the colours, the material's alpha, and 1.
template <const OutputRegisters& Out>
inline constexpr Piece kLitColours(
    mov(Out.lit.xyz, r[6]),
    mov(Out.lit.w, r[3].w),
    mov(Out.specular.xyz, r[7]),
    mov(Out.specular.w, -c[3].y));

// Unlit (b1 false): the vertex colour, and no specular colour.
template <const OutputRegisters& Out>
inline constexpr Piece kUnlitColours(
    mov(Out.lit, v[2]),
    mov(Out.specular, c[3].x));

// TEXCOORD0 as (x, y, z, z); TEXCOORD1 as given.
template <const OutputRegisters& Out>
inline constexpr Piece kTexcoords(
    mov(Out.texcoord0, v[6].xyzz),
    mov(Out.texcoord1, v[7]));

template <const OutputRegisters& Out, const auto& Spot>
inline constexpr Piece kBody(
    kClipPosition<Out>,
    if_(b[1]),
        kSurface,
        kMaterial,
        kTwoLights<Spot>,
        kGrading,
        kLitColours<Out>,
    else_,
        kUnlitColours<Out>,
    endif,
    kTexcoords<Out>);

inline constexpr auto kVs20 = Program(vs_2_0, kLiterals, kInputs, kBody<kVs20Outputs, kSpotVs20>).tokens;
inline constexpr auto kVs30 =
    Program(vs_3_0, kLiterals, kInputs, kVs30OutputDeclarations, kBody<kVs30Outputs, kSpotVs30>).tokens;

// The application constants they read.
inline constexpr std::uint32_t kApplicationConstants[] = {
    0, 1, 2, 4, 5, 6, 7, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 94, 95, 169, 170, 244};

}  // namespace programs::two_light

// In the order of the application's shaders they stand in for.
inline constexpr ReplacementProgram kTwoLightPrograms[] = {
    {"TwoLightVs20Program", programs::two_light::kVs20, programs::two_light::kApplicationConstants},
    {"TwoLightVs30Program", programs::two_light::kVs30, programs::two_light::kApplicationConstants},
};

}  // namespace zeb9
// clang-format on
