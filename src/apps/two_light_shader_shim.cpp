#include "apps/two_light_shader_shim.hpp"

#include <algorithm>
#include <new>

#include "apps/two_light_programs.hpp"
#include "shim/create_beside_hook.hpp"
#include "shim/out_of_line.hpp"

namespace zeb9 {

namespace {

using namespace ddi;
using D = D3DDDI_DEVICEFUNCS;

constexpr std::int32_t kTwoLights = 2;

// The node of a recognised application shader alive, or null.
const ReplacementNode* NodeOf(const TwoLightShaderShim& shim, HANDLE shader) noexcept {
    return shader != nullptr ? NewestReplacementNode(shim.replacementTree, shader) : nullptr;
}

// What the host is to be bound with while the light count is 2.
HANDLE WithTwoLights(const TwoLightShaderShim& shim, HANDLE shader) noexcept {
    const ReplacementNode* node = NodeOf(shim, shader);
    return node != nullptr ? node->replacementShader : shader;
}

// What stands in for each of the application's shaders that loop over their lights.
constexpr RecognisedShader kRows[] = {
    {2404, 0xABD4D9E573AADFF3ull, kTwoLightPrograms[0].tokens},
    {2504, 0xAF80253753A67CDDull, kTwoLightPrograms[1].tokens},
};

// Every recognised shader alive keeps its own replacement, so a second one created takes
// nothing from the first.
HRESULT KeepNode(TwoLightShaderShim& shim, HANDLE, const ShaderPair& pair, HRESULT made) noexcept {
    auto* node = new (std::nothrow) ReplacementNode{pair.appShader, pair.replacementShader};
    if (node == nullptr) return E_OUTOFMEMORY;
    node->age = shim.nodesMade++;
    InsertReplacementNode(shim.replacementTree, node);
    return made;
}

HRESULT ZEB9_APIENTRY DeleteVertexShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    TwoLightShaderShim& shim = ShimOf<TwoLightShaderShim>(hDevice);
    const PFND3DDDI_DELETEVERTEXSHADERFUNC remove = shim.host.pfnDeleteVertexShaderFunc;
    HRESULT result = remove(hDevice, hShader);
    if (result < 0 || hShader == nullptr) return result;
    // The host may give the handle to its next shader, which a bind must then reach.
    if (hShader == shim.boundShader) shim.boundShader = UnknownBinding(shim);
    ReplacementNode* node = NewestReplacementNode(shim.replacementTree, hShader);
    if (node == nullptr) return result;
    if (node->replacementShader != nullptr) result = remove(hDevice, node->replacementShader);
    RemoveReplacementNode(shim.replacementTree, node);
    delete node;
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

    const std::int32_t lights = pRegisters[0];
    const bool hasTwoLights = lights == kTwoLights;
    const ReplacementNode* node =
        (shim.lightCount == kTwoLights) != hasTwoLights ? NodeOf(shim, shim.boundShader) : nullptr;
    if (node == nullptr) {
        shim.lightCount = lights;
        return result;
    }
    // Where the host refuses the swap, the count stays, so that the runtime's retry swaps.
    const HRESULT bound =
        shim.host.pfnSetVertexShaderFunc(hDevice, hasTwoLights ? node->replacementShader : shim.boundShader);
    if (bound >= 0) shim.lightCount = lights;
    return FirstFailure(result, bound);
}

HRESULT ZEB9_APIENTRY SetVertexShaderConstIHook(HANDLE hDevice, const D3DDDIARG_SETVERTEXSHADERCONSTI* pData,
                                                const INT* pRegisters) noexcept {
    if (pData->Register == 0 && pData->Count != 0) return WriteI0(hDevice, pData, pRegisters);
    return ShimOf<TwoLightShaderShim>(hDevice).host.pfnSetVertexShaderConstI(hDevice, pData, pRegisters);
}

// A bind that is not a repeat. One the host refuses is not recorded, so the runtime's retry
// reaches the host. Kept out of the hook, whose repeats return without a frame.
ZEB9_OUT_OF_LINE HRESULT Bind(HANDLE hDevice, HANDLE hShader) noexcept {
    TwoLightShaderShim& shim = ShimOf<TwoLightShaderShim>(hDevice);
    shim.bindingShader = hShader;
    const HANDLE shader = shim.lightCount == kTwoLights ? WithTwoLights(shim, hShader) : hShader;
    const HRESULT result = shim.host.pfnSetVertexShaderFunc(hDevice, shader);
    if (result >= 0) shim.boundShader = shim.bindingShader;
    return result;
}

HRESULT ZEB9_APIENTRY SetVertexShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    if (hShader == ShimOf<TwoLightShaderShim>(hDevice).boundShader) return S_OK;
    return Bind(hDevice, hShader);
}

// The nodes still in the tree belong to the shim; their replacements end with the device.
void ReleaseWithNodes(DeviceShim* base) noexcept {
    DeleteReplacementNodes(static_cast<TwoLightShaderShim*>(base)->replacementTree);
    ReleaseDeviceShim<TwoLightShaderShim>(base);
}

constexpr std::uint8_t kTakenOver[] = {
    entry_index::pfnCreateVertexShaderFunc, entry_index::pfnDeleteVertexShaderFunc, entry_index::pfnSetVertexShaderFunc,
    entry_index::pfnSetVertexShaderConstI,  entry_index::pfnDestroyDevice,
};
constexpr std::uint8_t kPassedOn[] = {entry_index::pfnSetVertexShaderConstI};

void TakeOverEntries(TwoLightShaderShim& shim, D3DDDI_DEVICEFUNCS& table, const D3DDDIARG_CREATEDEVICE&) noexcept {
    TakeOver<&D::pfnCreateVertexShaderFunc>(shim, table, CreateBesideHook<TwoLightShaderShim, kRows, KeepNode>);
    TakeOver<&D::pfnDeleteVertexShaderFunc>(shim, table, DeleteVertexShaderHook);
    TakeOver<&D::pfnSetVertexShaderConstI>(shim, table, SetVertexShaderConstIHook);
    TakeOver<&D::pfnSetVertexShaderFunc>(shim, table, SetVertexShaderHook);
}

}  // namespace

const DeviceShimType kTwoLightShaderShimType = {
    .name = "TwoLightShaderShim",
    .create = CreateDeviceShim<TwoLightShaderShim, TakeOverEntries, nullptr, ReleaseWithNodes>,
    .takenOver = kTakenOver,
    .passedOn = kPassedOn,
    .recognisedStage = ShaderStage::Vertex,
    .recognised = kRows,
    .replacementEffect = "{} created beside it and bound in its place while i0.x is 2",
};

}  // namespace zeb9
