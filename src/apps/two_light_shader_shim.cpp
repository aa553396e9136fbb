#include "apps/two_light_shader_shim.hpp"

#include <algorithm>

#include "shim/recognised_shader.hpp"

namespace zeb9 {

namespace {

using namespace ddi;
using D = D3DDDI_DEVICEFUNCS;

// The application's shaders that loop over their lights, and what stands in for each.
constexpr RecognisedShader kRecognised[2] = {
    {2404, 0xABD4D9E573AADFF3ull, kTwoLightVs20Program},
    {2504, 0xAF80253753A67CDDull, kTwoLightVs30Program},
};

constexpr std::int32_t kTwoLights = 2;

int RowOfHandle(const TwoLightShaderShim& shim, HANDLE shader) noexcept {
    if (shader == nullptr) return -1;
    for (int row = 0; row < 2; ++row) {
        if (shader == shim.appShaders[row]) return row;
    }
    return -1;
}

// What the host is to be bound with while the light count is 2.
HANDLE WithTwoLights(const TwoLightShaderShim& shim, HANDLE shader) noexcept {
    const int row = RowOfHandle(shim, shader);
    return row < 0 ? shader : shim.replacementShaders[row];
}

// The first failure of two host calls, else the later one's result.
HRESULT FirstFailure(HRESULT earlier, HRESULT later) noexcept { return earlier < 0 ? earlier : later; }

HRESULT ZEB9_APIENTRY CreateVertexShaderHook(HANDLE hDevice, D3DDDIARG_CREATEVERTEXSHADERFUNC* pData,
                                             const UINT* pCode) noexcept {
    TwoLightShaderShim& shim = ShimOf<TwoLightShaderShim>(hDevice);
    const PFND3DDDI_CREATEVERTEXSHADERFUNC create = HostEntry<&D::pfnCreateVertexShaderFunc>(shim);
    const HRESULT result = create(hDevice, pData, pCode);
    if (result < 0) return result;
    const RecognisedShader* recognised = FindRecognisedShader(kRecognised, pData->Size, pCode);
    if (recognised == nullptr) return result;
    const auto row = recognised - kRecognised;
    shim.appShaders[row] = pData->ShaderHandle;
    D3DDDIARG_CREATEVERTEXSHADERFUNC replacement{recognised->replacementSize(), nullptr};
    const HRESULT made = create(hDevice, &replacement, recognised->replacement.data());
    shim.replacementShaders[row] = made >= 0 ? replacement.ShaderHandle : nullptr;
    return made;
}

HRESULT ZEB9_APIENTRY DeleteVertexShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    TwoLightShaderShim& shim = ShimOf<TwoLightShaderShim>(hDevice);
    const PFND3DDDI_DELETEVERTEXSHADERFUNC remove = HostEntry<&D::pfnDeleteVertexShaderFunc>(shim);
    HRESULT result = remove(hDevice, hShader);
    if (result < 0) return result;
    const int row = RowOfHandle(shim, hShader);
    if (row < 0) return result;
    if (shim.replacementShaders[row] != nullptr) result = remove(hDevice, shim.replacementShaders[row]);
    shim.appShaders[row] = nullptr;
    shim.replacementShaders[row] = nullptr;
    return result;
}

HRESULT ZEB9_APIENTRY SetVertexShaderConstIHook(HANDLE hDevice, const D3DDDIARG_SETVERTEXSHADERCONSTI* pData,
                                                const INT* pRegisters) noexcept {
    TwoLightShaderShim& shim = ShimOf<TwoLightShaderShim>(hDevice);
    const PFND3DDDI_SETVERTEXSHADERCONSTI write = HostEntry<&D::pfnSetVertexShaderConstI>(shim);
    if (pData->Register != 0 || pData->Count != 1) {
        // A longer write from i0 gives the host an i0 the filter has not seen.
        if (pData->Register == 0 && pData->Count != 0) shim.hostI0Known = false;
        return write(hDevice, pData, pRegisters);
    }

    // Only an exact repeat of what the host holds is dropped: the application's own shaders
    // read all of i0.
    HRESULT result = S_OK;
    if (!shim.hostI0Known || !std::equal(pRegisters, pRegisters + 4, shim.hostI0)) {
        result = write(hDevice, pData, pRegisters);
        shim.hostI0Known = result >= 0;
        if (shim.hostI0Known) std::copy(pRegisters, pRegisters + 4, shim.hostI0);
    }

    const bool hadTwoLights = shim.lightCount == kTwoLights;
    shim.lightCount = pRegisters[0];
    const bool hasTwoLights = shim.lightCount == kTwoLights;
    if (hadTwoLights == hasTwoLights || RowOfHandle(shim, shim.boundShader) < 0) return result;
    const HANDLE shader = hasTwoLights ? WithTwoLights(shim, shim.boundShader) : shim.boundShader;
    return FirstFailure(result, HostEntry<&D::pfnSetVertexShaderFunc>(shim)(hDevice, shader));
}

HRESULT ZEB9_APIENTRY SetVertexShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    TwoLightShaderShim& shim = ShimOf<TwoLightShaderShim>(hDevice);
    if (hShader == shim.boundShader) return S_OK;
    shim.boundShader = hShader;
    const HANDLE shader = shim.lightCount == kTwoLights ? WithTwoLights(shim, hShader) : hShader;
    return HostEntry<&D::pfnSetVertexShaderFunc>(shim)(hDevice, shader);
}

}  // namespace

DeviceShim* CreateTwoLightShaderShim(D3DDDIARG_CREATEDEVICE& createData) noexcept {
    TwoLightShaderShim* shim = AllocateDeviceShim<TwoLightShaderShim>();
    if (shim == nullptr) return nullptr;
    if (!ConstructDeviceShim(*shim, ReleaseDeviceShim<TwoLightShaderShim>, createData)) return shim;
    D3DDDI_DEVICEFUNCS& table = *createData.pDeviceFuncs;
    TakeOver<&D::pfnCreateVertexShaderFunc>(*shim, table, CreateVertexShaderHook);
    TakeOver<&D::pfnDeleteVertexShaderFunc>(*shim, table, DeleteVertexShaderHook);
    TakeOver<&D::pfnSetVertexShaderConstI>(*shim, table, SetVertexShaderConstIHook);
    TakeOver<&D::pfnSetVertexShaderFunc>(*shim, table, SetVertexShaderHook);
    return shim;
}

}  // namespace zeb9
