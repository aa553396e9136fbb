#include "apps/two_light_shader_shim.hpp"

#include <iterator>

#include "apps/two_light_programs.hpp"
#include "shim/create_beside_hook.hpp"

namespace zeb9 {

namespace {

using namespace ddi;
using namespace two_light_shader;
using D = D3DDDI_DEVICEFUNCS;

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
    if (earlierBoundInHost) static_cast<void>(HostEntry<&D::pfnSetVertexShaderFunc>(shim)(hDevice, earlierShader));
    DeleteThroughHost<&D::pfnDeleteVertexShaderFunc>(shim, hDevice, earlierReplacement);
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
    if (pData->Register == 0 && pData->Count != 0) return WriteI0(hDevice, pData, pRegisters);
    return HostEntry<&D::pfnSetVertexShaderConstI>(ShimOf<TwoLightShaderShim>(hDevice))(hDevice, pData, pRegisters);
}

HRESULT ZEB9_APIENTRY SetVertexShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    TwoLightShaderShim& shim = ShimOf<TwoLightShaderShim>(hDevice);
    if (hShader == shim.boundShader) return S_OK;
    shim.boundShader = hShader;
    const HANDLE shader = shim.lightCount == kTwoLights ? WithTwoLights(shim, hShader) : hShader;
    return HostEntry<&D::pfnSetVertexShaderFunc>(shim)(hDevice, shader);
}

void TakeOverEntries(TwoLightShaderShim& shim, D3DDDI_DEVICEFUNCS& table, const D3DDDIARG_CREATEDEVICE&) noexcept {
    TakeOver<&D::pfnCreateVertexShaderFunc>(shim, table, CreateBesideHook<TwoLightShaderShim, kRows, KeepRow>);
    TakeOver<&D::pfnDeleteVertexShaderFunc>(shim, table, DeleteVertexShaderHook);
    TakeOver<&D::pfnSetVertexShaderConstI>(shim, table, SetVertexShaderConstIHook);
    TakeOver<&D::pfnSetVertexShaderFunc>(shim, table, SetVertexShaderHook);
}

}  // namespace

const std::span<const RecognisedShader, kTwoLightRecognitionRows> kTwoLightRecognitionTable = kRows;

DeviceShim* CreateTwoLightShaderShim(D3DDDIARG_CREATEDEVICE& createData) noexcept {
    return CreateDeviceShim<TwoLightShaderShim, TakeOverEntries>(createData);
}

}  // namespace zeb9
