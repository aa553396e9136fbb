// D3D9 shader programs written like their assembly and turned into tokens by the compiler.
//
//     namespace zeb9::programs {
//     using namespace assembly;  // inside a namespace: abs, min, log... stay ours
//
//     // Pieces are shared between programs, never copied.
//     constexpr Piece kInputs(
//         dcl_texcoord(0, v[0].xy), dcl_color(0, v[1]), dcl_2d(s[0]), dcl_volume(s[1]));
//     constexpr Piece kFog(
//         mad(r[1].x, v[0].y, c[3].x, c[3].y),
//         sat(lrp)(r[0].xyz, r[1].x, r[0], c[4]));
//
//     // A variant leaves a piece out: only_if<false>(piece) is no tokens at all.
//     template <bool Fog>
//     constexpr auto kVolumeLookup = Program(ps_3_0,
//         def(c[2], -1.0f, 0.0f, 1.0f, 0.0f),
//         kInputs,
//         texld(r[0], v[0], s[0]),
//         mul(r[0].xyz, r[0], c[1].x),
//         setp_lt(p0, r[0], c[2].y),
//         pred(!p0, add(r[0], r[0], -c[2].wzyx)),    // (!p0) add r0, r0, -c2.wzyx
//         only_if<Fog>(kFog),
//         mov(oC[0], r[0])).tokens;
//     static_assert(kVolumeLookup<true>.size() == 50 && kVolumeLookup<false>.size() == 40);
//     }
//
// kVolumeLookup<true> is a std::array of the tokens, which is what the host takes. Programs are
// kept as their arrays: GCC places a Program object, whose constructor is consteval, in writable
// data when a span is made of its member, and MinGW's GCC in writable or read-only data as it
// pleases in each translation unit, whose copies its linker then takes for two definitions.
//
// Registers: r[n] v[n] c[n] i[n] b[n] s[n] l[n] o[n] oT[n] oD[n] oC[n] a0 aL p0 oPos oFog oPts
// oDepth vPos vFace. Any of the letters x y z w after a register: a write mask where it is
// written (letters in xyzw order), a swizzle where it is read.
// Relative addressing: c[a0.x + 4], c[aL + 2], v[aL], o[a0.x + 1].
// Source modifiers: -r[0], abs(r[0]), -abs(c[1].x), !b[0], !p0.x.
// Result modifiers: sat(op), pp(op), centroid(op): sat(mova)(a0.x, r[1]), centroid(dcl_2d)(s[0]).
// Keywords take an underscore: if_, else_, break_; if_gt / break_ne / setp_le for comparisons.
// Instructions without operands are pieces already: else_, endif, endloop, endrep, ret, nop.
// Write the instructions as the model has them: mov(a0.x, ...) in vs_1_1, mova in vs_2_0 and
// later, sincos with 3 sources in vs_2_0. The same pieces give vs_1_1's form (no length fields,
// no relative-address tokens) in a vs_1_1 program.
//
// Everything is built in constant evaluation; no program exists at run time but as its tokens.
// A mistake the builder sees (a write mask .yx, a c register written, p0 in vs_1_1...) stops
// the compiler in a function of zeb9::assembly::rejected named after it. Whether the
// program is legal for its model is the shader validator's question, not the builder's.
#pragma once

#include "assembly/encoding.hpp"
#include "assembly/instructions.hpp"
#include "assembly/operands.hpp"
#include "assembly/program.hpp"
