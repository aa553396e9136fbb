// "acad": the application's per-pixel lighting, redone. Up to eight lights, each a slot of
// seven registers c(7k) .. c(7k + 6) of the application's: diffuse, ambient and specular
// colour, direction (or spot axis), position, attenuation (constant, linear, quadratic,
// range) and cone (cosine of full light, cosine of none).
//
// LightLoopProgram counts its directional lights out of i0 and walks its point and spot
// lights in rep loops over i1 and i2; its companions are the same stream without one or
// both loops. UnrolledLightProgram takes its counts from float constants and unrolls all
// eight lights.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "apps/replacement_program.hpp"
#include "assembly/builder.hpp"

// Programs are laid out one instruction to a line, as assembly is.
// clang-format off

namespace zeb9 {

namespace programs::light_loop {
using namespace assembly;

// Registers of both programs:
//   r0.xyz N            r1.xyz ambient sum   r2.xyz sum of diffuse factor x light diffuse
//   r3.xyz sum of specular factor x light specular
//   r4 the light counts or counters        r5 the loops' slot index (x) and found flag (y)
//   r6-r10, r13, r14 a light slot copied out of the constants (the loops and the subroutine)
//   r11.xyz L, r11.w the light's attenuation; r12, r15, r16, r17 scratch
// The material colours multiply the sums once, at the end.
// Conditions are if_comp, never predicates: Wine's Direct3D 9, which the programs are
// proven on, runs no setp or if p0.

// Where each program finds the application's constants, and its own literals:
// kIndices (0, 1, 2, 3), kMoreIndices (4, 5, 6, 7), kFloor.x the least denominator.
struct LoopConstants {
    static constexpr Register<false> kView = c[56];
    static constexpr Register<false> kFirstSpotSlot = c[57];
    static constexpr Register<false> kAlpha = c[58];
    static constexpr Register<false> kMaterialAmbient = c[59];
    static constexpr Register<false> kMaterialSpecular = c[60];
    static constexpr Register<false> kPower = c[61];
    static constexpr Register<false> kMaterialDiffuse = c[62];
    static constexpr Register<false> kFirstPointSlot = c[63];
    static constexpr Register<false> kIndices = c[64];
    static constexpr Register<false> kMoreIndices = c[65];
    static constexpr Register<false> kFloor = c[66];
};

struct UnrolledConstants {
    static constexpr Register<false> kLights = c[56];
    static constexpr Register<false> kDirectionalAndPointLights = c[57];
    static constexpr Register<false> kView = c[58];
    static constexpr Register<false> kAlpha = c[59];
    static constexpr Register<false> kMaterialAmbient = c[60];
    static constexpr Register<false> kMaterialSpecular = c[61];
    static constexpr Register<false> kPower = c[62];
    static constexpr Register<false> kMaterialDiffuse = c[63];
    static constexpr Register<false> kDirectionalLights = c[64];
    static constexpr Register<false> kIndices = c[65];
    static constexpr Register<false> kMoreIndices = c[66];
    static constexpr Register<false> kFloor = c[67];
};

// The literal k, 0 to 7, for comparing a light's index with.
template <class P>
consteval Selection IndexLiteral(int k) {
    const Register<false> reg = k < 4 ? P::kIndices : P::kMoreIndices;
    switch (k % 4) {
    case 0: return reg.x;
    case 1: return reg.y;
    case 2: return reg.z;
    default: return reg.w;
    }
}
template <class P>
inline constexpr Selection kZero = P::kIndices.x;
template <class P>
inline constexpr Selection kOne = P::kIndices.y;

// A light as the code reads it: slot K of the application's constants...
template <int K>
struct SlotLight {
    static constexpr Register<false> kDiffuse = c[7 * K];
    static constexpr Register<false> kAmbient = c[7 * K + 1];
    static constexpr Register<false> kSpecular = c[7 * K + 2];
    static constexpr Register<false> kDirection = c[7 * K + 3];
    static constexpr Register<false> kPosition = c[7 * K + 4];
    static constexpr Register<false> kAttenuation = c[7 * K + 5];
    static constexpr Register<false> kCone = c[7 * K + 6];
};

// ... or a copy of a slot, for the code that serves every slot.
struct CopiedLight {
    static constexpr Register<false> kDiffuse = r[6];
    static constexpr Register<false> kAmbient = r[7];
    static constexpr Register<false> kSpecular = r[8];
    static constexpr Register<false> kPosition = r[9];
    static constexpr Register<false> kAttenuation = r[10];
    static constexpr Register<false> kDirection = r[13];
    static constexpr Register<false> kCone = r[14];
};

template <class P>
inline constexpr Piece kLiterals(
    def(P::kIndices, 0.0f, 1.0f, 2.0f, 3.0f),
    def(P::kMoreIndices, 4.0f, 5.0f, 6.0f, 7.0f),
    def(P::kFloor, 0.000001f, 0.0f, 0.0f, 0.0f));

inline constexpr Piece kInputs(
    dcl_texcoord(0, v[0].xyz),   // N
    dcl_texcoord(1, v[1].xyz));  // P

template <class P>
inline constexpr Piece kStart(
    nrm(r[0].xyz, v[0]),
    mov(r[1].xyz, kZero<P>),
    mov(r[2].xyz, kZero<P>),
    mov(r[3].xyz, kZero<P>));

// L and the attenuation of a light at a position: 1 / (x + y d + z d²) within the range,
// the denominator taken as 0.000001 where it is less, and 0 beyond the range.
template <class P, class Light>
inline constexpr Piece kPointLight(
    add(r[11].xyz, Light::kPosition, -v[1]),
    dp3(r[12].x, r[11], r[11]),  // d²
    rsq(r[12].y, r[12].x),
    mul(r[11].xyz, r[11], r[12].y),  // L
    mul(r[12].z, r[12].x, r[12].y),  // d
    mad(r[12].w, Light::kAttenuation.z, r[12].x, Light::kAttenuation.x),
    mad(r[12].w, Light::kAttenuation.y, r[12].z, r[12].w),
    max(r[12].w, r[12].w, P::kFloor.x),
    rcp(r[12].w, r[12].w),
    add(r[12].x, Light::kAttenuation.w, -r[12].z),
    cmp(r[11].w, r[12].x, r[12].w, kZero<P>));

// A spot light's cone scales its attenuation: saturate((L.axis - none) / (full - none)).
template <class Light>
inline constexpr Piece kSpotCone(
    nrm(r[15].xyz, Light::kDirection),
    dp3(r[15].x, r[11], r[15]),
    add(r[15].x, r[15].x, -Light::kCone.y),
    add(r[15].y, Light::kCone.x, -Light::kCone.y),
    rcp(r[15].y, r[15].y),
    sat(mul)(r[15].x, r[15].x, r[15].y),
    mul(r[11].w, r[11].w, r[15].x));

// One light with its L in r11.xyz and attenuation in r11.w: its ambient colour whatever the
// attenuation, N.L and (N.H)^power, each 0 unless N.L > 0 and, for the highlight, N.H > 0.
template <class P, class Light>
inline constexpr Piece kShade(
    add(r[16].xyz, r[11], P::kView),
    nrm(r[17].xyz, r[16]),  // H
    dp3(r[16].x, r[0], r[11]),
    dp3(r[16].y, r[0], r[17]),
    min(r[16].z, r[16].x, r[16].y),
    pow(r[16].w, r[16].y, P::kPower.x),
    cmp(r[16].xy, -r[16].xz, kZero<P>, r[16].xw),
    mul(r[16].xy, r[16], r[11].w),
    mad(r[2].xyz, Light::kDiffuse, r[16].x, r[2]),
    mad(r[3].xyz, Light::kSpecular, r[16].y, r[3]),
    add(r[1].xyz, r[1], Light::kAmbient));

template <class P>
inline constexpr Piece kOutput(
    mul(r[1].xyz, r[1], P::kMaterialAmbient),
    mad(r[1].xyz, r[2], P::kMaterialDiffuse, r[1]),
    mad(oC[0].xyz, r[3], P::kMaterialSpecular, r[1]),
    mov(oC[0].w, P::kAlpha.x));

// --- LightLoopProgram and its companions ---

using Loop = LoopConstants;

// Directional light K while the count in r4.x exceeds K, and inside it the lights after it.
// Light 0 reads its slot where it is; the others copy theirs and share subroutine l0.
template <int K>
consteval auto DirectionalLightsFrom() {
    using Slot = SlotLight<K>;
    if constexpr (K == 8) {
        return Piece<0, 0>{};
    } else if constexpr (K == 0) {
        return Piece(
            if_gt(r[4].x, IndexLiteral<Loop>(K)),
                nrm(r[11].xyz, Slot::kDirection),
                kShade<Loop, Slot>,
                DirectionalLightsFrom<K + 1>(),
            endif);
    } else {
        return Piece(
            if_gt(r[4].x, IndexLiteral<Loop>(K)),
                mov(CopiedLight::kDiffuse, Slot::kDiffuse),
                mov(CopiedLight::kAmbient, Slot::kAmbient),
                mov(CopiedLight::kSpecular, Slot::kSpecular),
                nrm(r[11].xyz, Slot::kDirection),
                call(l[0]),
                DirectionalLightsFrom<K + 1>(),
            endif);
    }
}

// r4 = (directional lights, point lights done, spot lights done, 0).
inline constexpr Piece kDirectionalLights(
    mov(r[4], kZero<Loop>),
    mov(r[11].w, kOne<Loop>),  // directional lights are not attenuated
    rep(i[0]),
        add(r[4].x, r[4].x, kOne<Loop>),
    endrep,
    DirectionalLightsFrom<0>());

template <int K, bool Spot>
inline constexpr Piece kCopySlot(
    mov(CopiedLight::kDiffuse, SlotLight<K>::kDiffuse),
    mov(CopiedLight::kAmbient, SlotLight<K>::kAmbient),
    mov(CopiedLight::kSpecular, SlotLight<K>::kSpecular),
    mov(CopiedLight::kPosition, SlotLight<K>::kPosition),
    mov(CopiedLight::kAttenuation, SlotLight<K>::kAttenuation),
    only_if<Spot>(Piece(
        mov(CopiedLight::kDirection, SlotLight<K>::kDirection),
        mov(CopiedLight::kCone, SlotLight<K>::kCone))));

inline constexpr auto kFound = mov(r[5].y, kOne<Loop>);

// The slot whose number equals r5.x: slot 0 unless another matches, so that the copy is
// always made, with r5.y = 1 only where one matched. Any other index lights nothing.
template <bool Spot, int... K>
consteval auto CopySlotByIndex(std::integer_sequence<int, K...>) {
    return Piece(
        mov(r[5].y, kZero<Loop>),
        kCopySlot<0, Spot>,
        if_eq(r[5].x, IndexLiteral<Loop>(0)),
            kFound,
        endif,
        Piece(
            if_eq(r[5].x, IndexLiteral<Loop>(K + 1)),
                kCopySlot<K + 1, Spot>,
                kFound,
            endif)...);
}

// Iteration n of the rep over i1 lights slot c63.x + n as a point light, of the rep over
// i2 slot c57.x + n as a spot light.
template <bool Spot>
inline constexpr Piece kLightLoop(
    rep(i[Spot ? 2 : 1]),
        add(r[5].x, Spot ? r[4].z : r[4].y, (Spot ? Loop::kFirstSpotSlot : Loop::kFirstPointSlot).x),
        CopySlotByIndex<Spot>(std::make_integer_sequence<int, 7>{}),
        if_ne(r[5].y, kZero<Loop>),
            kPointLight<Loop, CopiedLight>,
            only_if<Spot>(kSpotCone<CopiedLight>),
            call(l[0]),
        endif,
        add(Spot ? r[4].z : r[4].y, Spot ? r[4].z : r[4].y, kOne<Loop>),
    endrep);

// The companions leave out the rep blocks and nothing else.
template <bool PointLights, bool SpotLights>
inline constexpr auto kLightLoopVariant = Program(ps_3_0,
    kLiterals<Loop>,
    kInputs,
    kStart<Loop>,
    kDirectionalLights,
    only_if<PointLights>(kLightLoop<false>),
    only_if<SpotLights>(kLightLoop<true>),
    kOutput<Loop>,
    ret,
    label(l[0]),
        kShade<Loop, CopiedLight>,
    ret).tokens;

// --- UnrolledLightProgram ---

using Unrolled = UnrolledConstants;

// Light K while K < c56.x, and inside it the lights after it: directional while K < c64.x,
// else a point light while K < c57.x, else a spot light.
template <int K>
consteval auto UnrolledLightsFrom() {
    using Slot = SlotLight<K>;
    if constexpr (K == 8) {
        return Piece<0, 0>{};
    } else {
        return Piece(
            if_gt(r[4].x, IndexLiteral<Unrolled>(K)),
                if_gt(r[4].y, IndexLiteral<Unrolled>(K)),
                    nrm(r[11].xyz, Slot::kDirection),
                    mov(r[11].w, kOne<Unrolled>),
                else_,
                    kPointLight<Unrolled, Slot>,
                    if_le(r[4].z, IndexLiteral<Unrolled>(K)),
                        kSpotCone<Slot>,
                    endif,
                endif,
                kShade<Unrolled, Slot>,
                UnrolledLightsFrom<K + 1>(),
            endif);
    }
}

inline constexpr auto kUnrolledLights = Program(ps_3_0,
    kLiterals<Unrolled>,
    kInputs,
    kStart<Unrolled>,
    // The counts where a comparison reads no second constant.
    mov(r[4].x, Unrolled::kLights.x),
    mov(r[4].y, Unrolled::kDirectionalLights.x),
    mov(r[4].z, Unrolled::kDirectionalAndPointLights.x),
    UnrolledLightsFrom<0>(),
    kOutput<Unrolled>).tokens;

template <std::uint32_t N>
inline constexpr auto kFirstConstants = [] {
    std::array<std::uint32_t, N> registers{};
    for (std::uint32_t n = 0; n < N; ++n) registers[n] = n;
    return registers;
}();

// The application constants they read: the light slots c0 to c55 and c56 to c63, or c64.
inline constexpr const auto& kLightLoopApplicationConstants = kFirstConstants<64>;
inline constexpr const auto& kUnrolledLightApplicationConstants = kFirstConstants<65>;

}  // namespace programs::light_loop

// The light-loop program, then its companions, bound in its place while i1.x and i2.x are
// both 0, only i1.x is, or only i2.x is.
inline constexpr ReplacementProgram kLightLoopPrograms[] = {
    {"LightLoopProgram", programs::light_loop::kLightLoopVariant<true, true>,
     programs::light_loop::kLightLoopApplicationConstants},
    {"LightLoopCompanion0", programs::light_loop::kLightLoopVariant<false, false>,
     programs::light_loop::kLightLoopApplicationConstants},
    {"LightLoopCompanion1", programs::light_loop::kLightLoopVariant<false, true>,
     programs::light_loop::kLightLoopApplicationConstants},
    {"LightLoopCompanion2", programs::light_loop::kLightLoopVariant<true, false>,
     programs::light_loop::kLightLoopApplicationConstants},
};
inline constexpr const ReplacementProgram& kLightLoopProgram = kLightLoopPrograms[0];
inline constexpr std::span<const ReplacementProgram, 3> kLightLoopCompanions{kLightLoopPrograms + 1, 3};

inline constexpr ReplacementProgram kUnrolledLightProgram{
    "UnrolledLightProgram", programs::light_loop::kUnrolledLights,
    programs::light_loop::kUnrolledLightApplicationConstants};

}  // namespace zeb9
// clang-format on
