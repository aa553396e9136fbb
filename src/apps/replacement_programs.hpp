// Every shader program the library gives the host, by application, for the tools and the
// tests; the library itself reaches each program through its shim's recognition table.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "apps/grid_vertex_programs.hpp"
#include "apps/light_loop_programs.hpp"
#include "apps/replacement_program.hpp"
#include "apps/two_light_programs.hpp"
#include "apps/volume_lookup_program.hpp"

namespace zeb9 {

struct ProgramFamily {
    const char* application;
    std::span<const ReplacementProgram> programs;
};

inline constexpr ProgramFamily kProgramFamilies[] = {
    // clang-format off
    {"fifa", {&kVolumeLookupProgram, 1}},
    {"MstnBenchmark", kTwoLightPrograms},
    {"BF2", kGridVertexPrograms},
    {"acad", kLightLoopPrograms},
    {"acad", {&kUnrolledLightProgram, 1}},
    // clang-format on
};

struct CataloguedProgram {
    const char* application;
    ReplacementProgram program;
};

// The families' programs one after the other.
inline constexpr auto kReplacementPrograms = [] {
    constexpr std::size_t count = [] {
        std::size_t n = 0;
        for (const ProgramFamily& family : kProgramFamilies) n += family.programs.size();
        return n;
    }();
    std::array<CataloguedProgram, count> all{};
    std::size_t at = 0;
    for (const ProgramFamily& family : kProgramFamilies) {
        for (const ReplacementProgram& program : family.programs) all[at++] = {family.application, program};
    }
    return all;
}();

}  // namespace zeb9
