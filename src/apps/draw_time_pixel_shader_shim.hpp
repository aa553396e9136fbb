// "fifa": one of the application's pixel shaders is drawn with our volume-lookup program
// instead, while the application's c0.x is zero. Binds reach the host only at draws.
#pragma once

#include <cstdint>
#include <span>

#include "apps/device_shim_catalog.hpp"
#include "shim/device_shim.hpp"
#include "shim/float_zero.hpp"

namespace zeb9 {

struct DrawTimePixelShaderShim : DeviceShim {
    ddi::HANDLE boundShader = nullptr;
    ddi::HANDLE hostShader = nullptr;
    std::uint32_t lastC0x = 0;  // the float's bits as the application wrote them
    ddi::HANDLE recognisedShader = nullptr;
    ddi::HANDLE replacementShader = nullptr;
    // What the next draw gives the host, chosen whenever what it depends on changes, and
    // whether that differs from hostShader, so that a draw only tests that.
    ddi::HANDLE drawShader = nullptr;
    bool drawBinds = false;
};

extern const DeviceShimType kDrawTimePixelShaderShimType;

namespace draw_time_pixel_shader {

// The shader to draw with: the application's, or the replacement in the recognised one's
// place while c0.x is zero.
inline void ChooseDrawShader(DrawTimePixelShaderShim& shim) noexcept {
    ddi::HANDLE shader = shim.boundShader;
    if (shim.recognisedShader != nullptr && shim.recognisedShader == shader && IsZeroFloatBits(shim.lastC0x) &&
        shim.replacementShader != nullptr) {
        shader = shim.replacementShader;
    }
    shim.drawShader = shader;
    shim.drawBinds = shader != shim.hostShader;
}

}  // namespace draw_time_pixel_shader

}  // namespace zeb9
