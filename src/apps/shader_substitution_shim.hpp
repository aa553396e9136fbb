// "acad": two of the application's pixel shaders are created as our lighting programs
// instead. With the light-loop one come three companions, one of which is bound in its
// place while the application's i1.x or i2.x (its point and spot light counts) is 0.
#pragma once

#include <cstdint>

#include "apps/light_loop_programs.hpp"
#include "shim/device_shim.hpp"

namespace zeb9 {

// An application shader, known by its code size and fingerprint, and the program the host
// creates in its place.
struct SubstitutionEntry {
    ddi::UINT codeSize;
    std::uint64_t fingerprint;
    ddi::UINT replacementSize;
    const ddi::UINT* replacementCode;
};

// Searched in this order.
inline constexpr SubstitutionEntry kSubstitutionTable[] = {
    {4472, 0xA5B027762722E487ull, kLightLoopProgram.sizeInBytes(), kLightLoopProgram.data()},
    {4056, 0xF8FF326D136925EFull, kUnrolledLightProgram.sizeInBytes(), kUnrolledLightProgram.data()},
};

struct ShaderProgram {
    ddi::UINT size;
    const ddi::UINT* code;
};

// Created after entry 0's replacement: without the point-light loop and the spot-light
// loop, without the point-light loop, without the spot-light loop.
inline constexpr ShaderProgram kLightLoopCompanions[] = {
    {kLightLoopCompanion0.sizeInBytes(), kLightLoopCompanion0.data()},
    {kLightLoopCompanion1.sizeInBytes(), kLightLoopCompanion1.data()},
    {kLightLoopCompanion2.sizeInBytes(), kLightLoopCompanion2.data()},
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
