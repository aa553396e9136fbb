// "fifa": one of the application's pixel shaders is drawn with our volume-lookup program
// instead, while the application's c0.x is zero. Binds reach the host only at draws.
#pragma once

#include <cstdint>

#include "apps/device_shim_catalog.hpp"
#include "apps/replacement_tree.hpp"
#include "shim/device_shim.hpp"

namespace zeb9 {

struct DrawTimePixelShaderShim : DeviceShim {
    ddi::HANDLE boundShader = nullptr;
    // What a draw last gave the host's pfnSetPixelShader, or, where that is not known (the host
    // refused it, or its shader was deleted), the shim's own address, a handle no host gives.
    ddi::HANDLE hostShader = nullptr;
    std::uint32_t lastC0x = 0;  // the float's bits as the application wrote them
    // A node for each recognised shader alive, by its handle, how many were made, and whether
    // boundShader is one of them, found at the bind so that a draw does not look.
    ReplacementNode* recognisedTree = nullptr;
    std::uint64_t nodesMade = 0;
    bool boundRecognised = false;
    ddi::HANDLE replacementShader = nullptr;
    // What the next draw gives the host, chosen whenever what it depends on changes, and
    // whether that differs from hostShader, so that a draw only tests that.
    ddi::HANDLE drawShader = nullptr;
    bool drawBinds = false;
};

extern const DeviceShimType kDrawTimePixelShaderShimType;

}  // namespace zeb9
