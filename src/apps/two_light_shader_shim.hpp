// "MstnBenchmark": two of the application's vertex shaders, which loop over its lights, are
// given a companion that lights exactly two without a loop; the companion is bound in their
// place while the application's i0.x, its light count, is 2.
#pragma once

#include <cstdint>
#include <span>

#include "apps/device_shim_catalog.hpp"
#include "shim/device_shim.hpp"

namespace zeb9 {

// The application's shaders that loop over their lights.
inline constexpr std::size_t kTwoLightRecognitionRows = 2;

struct TwoLightShaderShim : DeviceShim {
    std::int32_t lightCount = 0;        // i0.x as the application last wrote it alone
    ddi::HANDLE boundShader = nullptr;  // the application's view, also while a replacement is bound
    // By row of the recognition table.
    ddi::HANDLE appShaders[kTwoLightRecognitionRows] = {};
    ddi::HANDLE replacementShaders[kTwoLightRecognitionRows] = {};
    // The i0 the host last took from this shim, so that only an exact repeat is dropped.
    bool hostI0Known = false;
    std::int32_t hostI0[4] = {};
};

extern const DeviceShimType kTwoLightShaderShimType;

}  // namespace zeb9
