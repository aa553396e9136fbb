// Every shader program the library gives the host in place of an application's, with the
// application constants each reads (its own literals must stay clear of those).
#pragma once

#include <cstdint>
#include <span>

#include "apps/draw_time_pixel_shader_shim.hpp"
#include "apps/draw_time_vertex_shader_shim.hpp"
#include "apps/light_loop_programs.hpp"
#include "apps/two_light_shader_shim.hpp"

namespace zeb9 {

struct ReplacementProgram {
    const char* application;
    const char* name;
    std::span<const std::uint32_t> tokens;
    std::span<const std::uint32_t> applicationConstants;
};

inline constexpr ReplacementProgram kReplacementPrograms[] = {
    {"fifa", "VolumeLookupProgram", kVolumeLookupProgram.tokens, kVolumeLookupApplicationConstants},
    {"MstnBenchmark", "TwoLightVs20Program", kTwoLightVs20Program, kTwoLightApplicationConstants},
    {"MstnBenchmark", "TwoLightVs30Program", kTwoLightVs30Program, kTwoLightApplicationConstants},
    {"BF2", "GridVertexProgram0", kGridVertexProgram<0>.tokens, kGridVertexApplicationConstants<0>},
    {"BF2", "GridVertexProgram1", kGridVertexProgram<1>.tokens, kGridVertexApplicationConstants<1>},
    {"BF2", "GridVertexProgram2", kGridVertexProgram<2>.tokens, kGridVertexApplicationConstants<2>},
    {"BF2", "GridVertexProgram3", kGridVertexProgram<3>.tokens, kGridVertexApplicationConstants<3>},
    {"acad", "LightLoopProgram", kLightLoopProgram.tokens, kLightLoopApplicationConstants},
    {"acad", "LightLoopCompanion0", kLightLoopCompanion0.tokens, kLightLoopApplicationConstants},
    {"acad", "LightLoopCompanion1", kLightLoopCompanion1.tokens, kLightLoopApplicationConstants},
    {"acad", "LightLoopCompanion2", kLightLoopCompanion2.tokens, kLightLoopApplicationConstants},
    {"acad", "UnrolledLightProgram", kUnrolledLightProgram.tokens, kUnrolledLightApplicationConstants},
};

}  // namespace zeb9
