// "fifa"'s volume lookup, redone: a 2D look-up scaled by c1.x picks a point in the volume s3,
// whose colour, with its red turned over, picks the colour from the volume s1.
#pragma once

#include <cstdint>

#include "apps/replacement_program.hpp"
#include "assembly/builder.hpp"

// Programs are laid out one instruction to a line, as assembly is.
// clang-format off

namespace zeb9 {

namespace programs {
using namespace assembly;

inline constexpr auto kVolumeLookup = Program(ps_3_0,
    def(c[2], -1.0f, 0.0f, 1.0f, 0.0f),
    dcl_texcoord(0, v[0].xy),
    dcl_2d(s[0]),
    dcl_volume(s[1]),
    dcl_volume(s[3]),
    texld(r[0], v[0], s[0]),
    mul(r[0].xyz, r[0], c[1].x),
    texld(r[1], r[0], s[3]),
    mov(r[2].xz, r[1].yyzz),            // (t3.g, _, t3.b)
    mad(r[2].y, r[1].x, c[2].x, c[2].z),  // 1 - t3.r
    texld(r[3], r[2], s[1]),
    mov(r[3].w, c[2].z),
    mov(oC[0], r[3])).tokens;

inline constexpr std::uint32_t kVolumeLookupApplicationConstants[] = {1};

}  // namespace programs

inline constexpr ReplacementProgram kVolumeLookupProgram{
    "VolumeLookupProgram", programs::kVolumeLookup, programs::kVolumeLookupApplicationConstants};

}  // namespace zeb9
// clang-format on
