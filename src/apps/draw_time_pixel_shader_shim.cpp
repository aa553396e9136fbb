#include "apps/draw_time_pixel_shader_shim.hpp"

#include <bit>

#include "shim/forwarding_hook.hpp"
#include "shim/recognised_shader.hpp"

namespace zeb9 {

namespace {

using namespace ddi;
using D = D3DDDI_DEVICEFUNCS;

// The application's shader that the volume lookup stands in for.
constexpr RecognisedShader kRecognised[] = {{392, 0x3C8C2390334EE20Aull, kVolumeLookupProgram.tokens}};

HRESULT ZEB9_APIENTRY SetPixelShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    ShimOf<DrawTimePixelShaderShim>(hDevice).boundShader = hShader;
    return S_OK;
}

HRESULT ZEB9_APIENTRY SetPixelShaderConstHook(HANDLE hDevice, const D3DDDIARG_SETPIXELSHADERCONST* pData,
                                              const FLOAT* pRegisters) noexcept {
    DrawTimePixelShaderShim& shim = ShimOf<DrawTimePixelShaderShim>(hDevice);
    const HRESULT result = HostEntry<&D::pfnSetPixelShaderConst>(shim)(hDevice, pData, pRegisters);
    if (result >= 0 && pData->Register == 0 && pData->Count >= 1) shim.lastC0x = std::bit_cast<std::uint32_t>(pRegisters[0]);
    return result;
}

HRESULT ZEB9_APIENTRY CreatePixelShaderHook(HANDLE hDevice, D3DDDIARG_CREATEPIXELSHADER* pData, const UINT* pCode) noexcept {
    DrawTimePixelShaderShim& shim = ShimOf<DrawTimePixelShaderShim>(hDevice);
    const HRESULT result = HostEntry<&D::pfnCreatePixelShader>(shim)(hDevice, pData, pCode);
    if (result >= 0 && FindRecognisedShader(kRecognised, pData->CodeSize, pCode) != nullptr) {
        shim.recognisedShader = pData->ShaderHandle;
    }
    return result;
}

HRESULT ZEB9_APIENTRY DeletePixelShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    DrawTimePixelShaderShim& shim = ShimOf<DrawTimePixelShaderShim>(hDevice);
    const HRESULT result = HostEntry<&D::pfnDeletePixelShader>(shim)(hDevice, hShader);
    // The host may give the handle to an unrelated shader from now on.
    if (result >= 0 && hShader == shim.recognisedShader) shim.recognisedShader = nullptr;
    return result;
}

// Gives the host the shader to draw with, if it is not the one it has. Inline, as it runs
// on every draw and mostly finds the shader unchanged.
inline void BindForDraw(DrawTimePixelShaderShim& shim, HANDLE hDevice) noexcept {
    HANDLE shader = shim.boundShader;
    // -0.0 equals 0.0; a NaN equals nothing.
    if (shim.recognisedShader != nullptr && shim.recognisedShader == shader &&
        std::bit_cast<float>(shim.lastC0x) == 0.0f && shim.replacementShader != nullptr) {
        shader = shim.replacementShader;
    }
    if (shader == shim.hostShader) return;
    shim.hostShader = shader;
    // A failed bind leaves the draw to the host's own state.
    static_cast<void>(HostEntry<&D::pfnSetPixelShader>(shim)(hDevice, shader));
}

HRESULT ZEB9_APIENTRY DeleteReplacementThenDestroyHook(HANDLE hDevice) noexcept {
    const DrawTimePixelShaderShim& shim = ShimOf<DrawTimePixelShaderShim>(hDevice);
    // A host without pfnDeletePixelShader keeps the replacement until the device goes.
    const PFND3DDDI_DELETEPIXELSHADER remove = HostEntry<&D::pfnDeletePixelShader>(shim);
    if (shim.replacementShader != nullptr && remove != nullptr) {
        static_cast<void>(remove(hDevice, shim.replacementShader));
    }
    // The base's hook, which destroys the device and frees this shim.
    return HostEntry<&D::pfnDestroyDevice>(shim)(hDevice);
}

}  // namespace

DeviceShim* CreateDrawTimePixelShaderShim(D3DDDIARG_CREATEDEVICE& createData) noexcept {
    DrawTimePixelShaderShim* shim = AllocateDeviceShim<DrawTimePixelShaderShim>();
    if (shim == nullptr) return nullptr;
    if (!ConstructDeviceShim(*shim, ReleaseDeviceShim<DrawTimePixelShaderShim>, createData)) return shim;
    D3DDDI_DEVICEFUNCS& table = *createData.pDeviceFuncs;
    TakeOver<&D::pfnDestroyDevice>(*shim, table, DeleteReplacementThenDestroyHook);
    TakeOver<&D::pfnSetPixelShader>(*shim, table, SetPixelShaderHook);
    TakeOver<&D::pfnSetPixelShaderConst>(*shim, table, SetPixelShaderConstHook);
    TakeOver<&D::pfnCreatePixelShader>(*shim, table, CreatePixelShaderHook);
    TakeOver<&D::pfnDeletePixelShader>(*shim, table, DeletePixelShaderHook);
    TakeOverForwarding<&D::pfnDrawPrimitive, BindForDraw>(*shim, table);
    TakeOverForwarding<&D::pfnDrawIndexedPrimitive, BindForDraw>(*shim, table);
    TakeOverForwarding<&D::pfnDrawRectPatch, BindForDraw>(*shim, table);
    TakeOverForwarding<&D::pfnDrawTriPatch, BindForDraw>(*shim, table);
    TakeOverForwarding<&D::pfnDrawPrimitive2, BindForDraw>(*shim, table);
    TakeOverForwarding<&D::pfnDrawIndexedPrimitive2, BindForDraw>(*shim, table);

    const PFND3DDDI_CREATEPIXELSHADER create = HostEntry<&D::pfnCreatePixelShader>(*shim);
    if (create != nullptr) {
        D3DDDIARG_CREATEPIXELSHADER replacement{kRecognised[0].replacementSize(), nullptr};
        if (create(createData.hDevice, &replacement, kRecognised[0].replacement.data()) >= 0) {
            shim->replacementShader = replacement.ShaderHandle;
        }
    }
    return shim;
}

}  // namespace zeb9
