// "acad": two of the application's pixel shaders are created as our lighting programs
// instead. With the light-loop one come three companions, one of which is bound in its
// place while the application's i1.x or i2.x (its point and spot light counts) is 0.
#pragma once

#include <cstdint>
#include <span>

#include "apps/device_shim_catalog.hpp"
#include "shim/device_shim.hpp"

namespace zeb9 {

struct ShaderSubstitutionShim : DeviceShim {
    // The x of i1 and i2 as the application last wrote them; -1 (not 0) until then.
    std::int32_t pointLightCount = -1;
    std::int32_t spotLightCount = -1;
    // The application's view of the binding, never the companion given to the host.
    ddi::HANDLE boundShader = nullptr;
    // Row 0's replacement and its companions, as last created.
    ddi::HANDLE lightLoopShader = nullptr;
    ddi::HANDLE companionShaders[3] = {};
    // What the host took in its last bind it accepted, so that no companion it holds is deleted.
    ddi::HANDLE hostShader = nullptr;
};

extern const DeviceShimType kShaderSubstitutionShimType;

}  // namespace zeb9
