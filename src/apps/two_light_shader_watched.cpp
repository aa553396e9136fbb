// "MstnBenchmark"'s constant hook's work for the writes from i0, apart from the hook.
#include <algorithm>

#include "apps/two_light_shader_shim.hpp"

namespace zeb9::two_light_shader {

using namespace ddi;
using D = D3DDDI_DEVICEFUNCS;

namespace {

// The first failure of two host calls, else the later one's result.
HRESULT FirstFailure(HRESULT earlier, HRESULT later) noexcept { return earlier < 0 ? earlier : later; }

}  // namespace

HRESULT ZEB9_APIENTRY WriteI0(HANDLE hDevice, const D3DDDIARG_SETVERTEXSHADERCONSTI* pData,
                              const INT* pRegisters) noexcept {
    TwoLightShaderShim& shim = ShimOf<TwoLightShaderShim>(hDevice);
    const PFND3DDDI_SETVERTEXSHADERCONSTI write = HostEntry<&D::pfnSetVertexShaderConstI>(shim);
    if (pData->Count != 1) {
        // A longer write from i0 gives the host an i0 this hook has not seen, so the next
        // one-register write cannot be a repeat.
        shim.hostI0Known = false;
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

}  // namespace zeb9::two_light_shader
