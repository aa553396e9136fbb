// "acad": two of the application's pixel shaders are created as our lighting programs
// instead. With the light-loop one come three companions, one of which is bound in its
// place while the application's i1.x or i2.x (its point and spot light counts) is 0.
#pragma once

#include <cstdint>
#include <span>

#include "apps/light_loop_programs.hpp"
#include "shim/device_shim.hpp"
#include "shim/recognised_shader.hpp"

namespace zeb9 {

// Searched in this order.
inline constexpr RecognisedShader kSubstitutionTable[] = {
    {4472, 0xA5B027762722E487ull, kLightLoopProgram.tokens},
    {4056, 0xF8FF326D136925EFull, kUnrolledLightProgram.tokens},
};

// Created after entry 0's replacement: without the point-light loop and the spot-light
// loop, without the point-light loop, without the spot-light loop.
inline constexpr std::span<const std::uint32_t> kLightLoopCompanions[] = {
    kLightLoopCompanion0.tokens,
    kLightLoopCompanion1.tokens,
    kLightLoopCompanion2.tokens,
};

struct ShaderSubstitutionShim : DeviceShim {
    // The x of i1 and i2 as the application last wrote them; -1 (not 0) until then.
    std::int32_t pointLightCount;
    std::int32_t spotLightCount;
    // The application's view of the binding, never the companion given to the host.
    ddi::HANDLE boundShader;
    // Entry 0's replacement and its companions, as last created.
    ddi::HANDLE lightLoopShader;
    ddi::HANDLE companionShaders[3];
};

DeviceShim* CreateShaderSubstitutionShim(ddi::D3DDDIARG_CREATEDEVICE& createData) noexcept;

}  // namespace zeb9
