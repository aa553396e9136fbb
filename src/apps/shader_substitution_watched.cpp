// "acad"'s integer constant hook's work for the writes it watches, apart from the hook.
#include "apps/shader_substitution_shim.hpp"

namespace zeb9::shader_substitution {

using namespace ddi;
using D = D3DDDI_DEVICEFUNCS;

HRESULT ZEB9_APIENTRY WriteWithLightLoopBound(HANDLE hDevice, const D3DDDIARG_SETPIXELSHADERCONSTI* pData,
                                              const INT* pRegisters) noexcept {
    ShaderSubstitutionShim& shim = ShimOf<ShaderSubstitutionShim>(hDevice);
    if (pData != nullptr) NoteLightCounts(shim, *pData, pRegisters);
    // Before the constants reach the host. boundShader is set only by the set hook, so the
    // host has a pfnSetPixelShader here.
    static_cast<void>(HostEntry<&D::pfnSetPixelShader>(shim)(hDevice, ChosenForLightLoop(shim)));
    return HostEntry<&D::pfnSetPixelShaderConstI>(shim)(hDevice, pData, pRegisters);
}

HRESULT ZEB9_APIENTRY WriteFromI2Down(HANDLE hDevice, const D3DDDIARG_SETPIXELSHADERCONSTI* pData,
                                      const INT* pRegisters) noexcept {
    ShaderSubstitutionShim& shim = ShimOf<ShaderSubstitutionShim>(hDevice);
    NoteLightCounts(shim, *pData, pRegisters);
    return HostEntry<&D::pfnSetPixelShaderConstI>(shim)(hDevice, pData, pRegisters);
}

}  // namespace zeb9::shader_substitution
