// "MstnBenchmark": two of the application's vertex shaders, which loop over its lights, are
// given a companion that lights exactly two without a loop; the companion is bound in their
// place while the application's i0.x, its light count, is 2.
#pragma once

#include <cstdint>
#include <span>

#include "apps/device_shim_catalog.hpp"
#include "apps/replacement_tree.hpp"
#include "shim/device_shim.hpp"

namespace zeb9 {

struct TwoLightShaderShim : DeviceShim {
    // i0.x as the application last wrote it alone, once the host's binding follows it.
    std::int32_t lightCount = 0;
    // The application's view of the host's binding, also while a replacement is bound; set only
    // once the host has taken the bind. Once that shader is deleted, a handle no host gives.
    ddi::HANDLE boundShader = nullptr;
    // The application's shader of the bind the host is answering: held here across the host's
    // call, which is cheaper than a register saved around it.
    ddi::HANDLE bindingShader = nullptr;
    // A node for each recognised shader alive, by application shader, and how many were made.
    ReplacementNode* replacementTree = nullptr;
    std::uint64_t nodesMade = 0;
    // The i0 the host last took from this shim, so that only an exact repeat is dropped.
    bool hostI0Known = false;
    std::int32_t hostI0[4] = {};
};

extern const DeviceShimType kTwoLightShaderShimType;

}  // namespace zeb9
