// "fifa"'s hooks' work for the calls they watch, apart from the hooks.
#include <bit>
#include <cstdint>

#include "apps/draw_time_pixel_shader_shim.hpp"

namespace zeb9::draw_time_pixel_shader {

using namespace ddi;
using D = D3DDDI_DEVICEFUNCS;

template <auto Member, typename... Args>
HRESULT ZEB9_APIENTRY BindingDraw<Member, HRESULT(ZEB9_APIENTRY*)(HANDLE, Args...)>::call(HANDLE hDevice,
                                                                                          Args... args) noexcept {
    DrawTimePixelShaderShim& shim = ShimOf<DrawTimePixelShaderShim>(hDevice);
    shim.hostShader = shim.drawShader;
    shim.drawBinds = false;
    // A failed bind leaves the draw to the host's own state.
    static_cast<void>(HostEntry<&D::pfnSetPixelShader>(shim)(hDevice, shim.hostShader));
    return HostEntry<Member>(shim)(hDevice, args...);
}

// Every draw entry the shim takes over.
template struct BindingDraw<&D::pfnDrawPrimitive>;
template struct BindingDraw<&D::pfnDrawIndexedPrimitive>;
template struct BindingDraw<&D::pfnDrawRectPatch>;
template struct BindingDraw<&D::pfnDrawTriPatch>;
template struct BindingDraw<&D::pfnDrawPrimitive2>;
template struct BindingDraw<&D::pfnDrawIndexedPrimitive2>;

HRESULT ZEB9_APIENTRY WriteC0(HANDLE hDevice, const D3DDDIARG_SETPIXELSHADERCONST* pData,
                              const FLOAT* pRegisters) noexcept {
    DrawTimePixelShaderShim& shim = ShimOf<DrawTimePixelShaderShim>(hDevice);
    const HRESULT result = HostEntry<&D::pfnSetPixelShaderConst>(shim)(hDevice, pData, pRegisters);
    if (result >= 0) {
        shim.lastC0x = std::bit_cast<std::uint32_t>(pRegisters[0]);
        ChooseDrawShader(shim);
    }
    return result;
}

}  // namespace zeb9::draw_time_pixel_shader
