#include "apps/two_light_shader_shim.hpp"

#include <algorithm>
#include <iterator>

#include "apps/two_light_programs.hpp"
#include "shim/create_beside_hook.hpp"
#include "shim/out_of_line.hpp"

namespace zeb9 {

namespace {

using namespace ddi;
using D = D3DDDI_DEVICEFUNCS;

constexpr std::int32_t kTwoLights = 2;

// The recognition row of an application shader the shim holds, or -1.
int RowOfHandle(const TwoLightShaderShim& shim, HANDLE shader) noexcept {
    if (shader == nullptr) return -1;
    for (int row = 0; row < static_cast<int>(kTwoLightRecognitionRows); ++row) {
        if (shader == shim.appShaders[row]) return row;
    }
    return -1;
}

// What the host is to be bound with while the light count is 2.
HANDLE WithTwoLights(const TwoLightShaderShim& shim, HANDLE shader) noexcept {
    const int row = RowOfHandle(shim, shader);
    return row < 0 ? shader : shim.replacementShaders[row];
}

// What stands in for each of the application's shaders that loop over their lights.
constexpr RecognisedShader kRows[] = {
    {2404, 0xABD4D9E573AADFF3ull, kTwoLightPrograms[0].tokens},
    {2504, 0xAF80253753A67CDDull, kTwoLightPrograms[1].tokens},
};
// The shim keeps a pair of handles for each row.
static_assert(std::size(kRows) == kTwoLightRecognitionRows);

// A recognised shader created again overwrites its row. The earlier replacement, which nothing
// can bind any more, is deleted; where the host has it bound, it is first given the earlier
// shader, which is what a bind of it gives from now on.
HRESULT KeepRow(TwoLightShaderShim& shim, HANDLE hDevice, const ShaderPair& pair, HRESULT made) noexcept {
    const HANDLE earlierShader = shim.appShaders[pair.row];
    const HANDLE earlierReplacement = shim.replacementShaders[pair.row];
    const bool earlierBoundInHost = earlierReplacement != nullptr && shim.lightCount == kTwoLights &&
                                    RowOfHandle(shim, shim.boundShader) == static_cast<int>(pair.row);
    shim.appShaders[pair.row] = pair.appShader;
    shim.replacementShaders[pair.row] = pair.replacementShader;
    if (earlierReplacement == nullptr) return made;
    // boundShader is set only by the set hook, so the host has a pfnSetVertexShaderFunc here.
    if (earlierBoundInHost) static_cast<void>(shim.host.pfnSetVertexShaderFunc(hDevice, earlierShader));
    DeleteThroughHost<&D::pfnDeleteVertexShaderFunc>(shim, hDevice, earlierReplacement);
    return made;
}

HRESULT ZEB9_APIENTRY DeleteVertexShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    TwoLightShaderShim& shim = ShimOf<TwoLightShaderShim>(hDevice);
    const PFND3DDDI_DELETEVERTEXSHADERFUNC remove = shim.host.pfnDeleteVertexShaderFunc;
    HRESULT result = remove(hDevice, hShader);
    if (result < 0) return result;
    const int row = RowOfHandle(shim, hShader);
    if (row < 0) return result;
    if (shim.replacementShaders[row] != nullptr) result = remove(hDevice, shim.replacementShaders[row]);
    shim.appShaders[row] = nullptr;
    shim.replacementShaders[row] = nullptr;
    return result;
}

// The first failure of two host calls, else the later one's result.
HRESULT FirstFailure(HRESULT earlier, HRESULT later) noexcept { return earlier < 0 ? earlier : later; }

// A write from i0.
ZEB9_OUT_OF_LINE HRESULT WriteI0(HANDLE hDevice, const D3DDDIARG_SETVERTEXSHADERCONSTI* pData,
                                 const INT* pRegisters) noexcept {
    TwoLightShaderShim& shim = ShimOf<TwoLightShaderShim>(hDevice);
    const PFND3DDDI_SETVERTEXSHADERCONSTI write = shim.host.pfnSetVertexShaderConstI;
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
    return FirstFailure(result, shim.host.pfnSetVertexShaderFunc(hDevice, shader));
}

HRESULT ZEB9_APIENTRY SetVertexShaderConstIHook(HANDLE hDevice, const D3DDDIARG_SETVERTEXSHADERCONSTI* pData,
                                                const INT* pRegisters) noexcept {
    if (pData->Register == 0 && pData->Count != 0) return WriteI0(hDevice, pData, pRegisters);
    return ShimOf<TwoLightShaderShim>(hDevice).host.pfnSetVertexShaderConstI(hDevice, pData, pRegisters);
}

HRESULT ZEB9_APIENTRY SetVertexShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    TwoLightShaderShim& shim = ShimOf<TwoLightShaderShim>(hDevice);
    if (hShader == shim.boundShader) return S_OK;
    shim.boundShader = hShader;
    const HANDLE shader = shim.lightCount == kTwoLights ? WithTwoLights(shim, hShader) : hShader;
    return shim.host.pfnSetVertexShaderFunc(hDevice, shader);
}

constexpr std::uint8_t kTakenOver[] = {
    entry_index::pfnCreateVertexShaderFunc, entry_index::pfnDeleteVertexShaderFunc, entry_index::pfnSetVertexShaderFunc,
    entry_index::pfnSetVertexShaderConstI,  entry_index::pfnDestroyDevice,
};
constexpr std::uint8_t kPassedOn[] = {entry_index::pfnSetVertexShaderConstI};

void TakeOverEntries(TwoLightShaderShim& shim, D3DDDI_DEVICEFUNCS& table, const D3DDDIARG_CREATEDEVICE&) noexcept {
    TakeOver<&D::pfnCreateVertexShaderFunc>(shim, table, CreateBesideHook<TwoLightShaderShim, kRows, KeepRow>);
    TakeOver<&D::pfnDeleteVertexShaderFunc>(shim, table, DeleteVertexShaderHook);
    TakeOver<&D::pfnSetVertexShaderConstI>(shim, table, SetVertexShaderConstIHook);
    TakeOver<&D::pfnSetVertexShaderFunc>(shim, table, SetVertexShaderHook);
}

}  // namespace

const DeviceShimType kTwoLightShaderShimType = {
    .name = "TwoLightShaderShim",
    .create = CreateDeviceShim<TwoLightShaderShim, TakeOverEntries>,
    .takenOver = kTakenOver,
    .passedOn = kPassedOn,
    .recognisedStage = ShaderStage::Vertex,
    .recognised = kRows,
    .replacementEffect = "{} created beside it and bound in its place while i0.x is 2",
};

}  // namespace zeb9
