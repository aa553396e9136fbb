// Every shader program the library gives the host in place of an application's, with the
// application constants each reads (its own literals must stay clear of those).
#pragma once

#include <cstdint>
#include <span>

#include "apps/draw_time_pixel_shader_shim.hpp"

namespace zeb9 {

struct ReplacementProgram {
    const char* application;
    const char* name;
    std::span<const std::uint32_t> tokens;
    std::span<const std::uint32_t> applicationConstants;
};

inline constexpr ReplacementProgram kReplacementPrograms[] = {
    {"fifa", "VolumeLookupProgram", kVolumeLookupProgram.tokens, kVolumeLookupApplicationConstants},
};

}  // namespace zeb9
