#include "apps/draw_time_vertex_shader_shim.hpp"

#include <cstring>

#include "apps/grid_vertex_programs.hpp"
#include "shim/create_beside_hook.hpp"
#include "shim/float_zero.hpp"
#include "shim/forwarding_hook.hpp"
#include "shim/record_binding_hook.hpp"

namespace zeb9 {

namespace {

using namespace ddi;
using D = D3DDDI_DEVICEFUNCS;
using Shim = DrawTimeVertexShaderShim;

// The sizes differ, so no shader matches two rows.
constexpr RecognisedShader kRows[] = {
    {844, 0x6BC980B17810306Full, kGridVertexPrograms[0].tokens},
    {804, 0x7A4526344AF43CB0ull, kGridVertexPrograms[1].tokens},
    {892, 0x1799FEEB0925EDECull, kGridVertexPrograms[2].tokens},
    {852, 0xCD13072F95102E83ull, kGridVertexPrograms[3].tokens},
};

constexpr UINT kSwitchRegister = 10;

ReplacementNode* NodeFor(const Shim& shim, HANDLE appShader) noexcept {
    for (ReplacementNode* node = shim.replacementList; node != nullptr; node = node->next) {
        if (node->appShader == appShader) return node;
    }
    return nullptr;
}

HRESULT KeepNode(Shim& shim, HANDLE, const ShaderPair& pair, HRESULT made) noexcept {
    auto* node = new (std::nothrow) ReplacementNode{pair.appShader, pair.replacementShader, shim.replacementList};
    if (node == nullptr) return E_OUTOFMEMORY;
    shim.replacementList = node;
    return made;
}

HRESULT ZEB9_APIENTRY DeleteVertexShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    const PFND3DDDI_DELETEVERTEXSHADERFUNC remove = HostEntry<&D::pfnDeleteVertexShaderFunc>(shim);
    const HRESULT result = remove(hDevice, hShader);
    if (hShader == nullptr) return result;
    for (ReplacementNode** link = &shim.replacementList; *link != nullptr; link = &(*link)->next) {
        ReplacementNode* node = *link;
        if (node->appShader != hShader) continue;
        const HRESULT replacementResult = remove(hDevice, node->replacementShader);
        *link = node->next;
        delete node;
        return result < 0 ? result : replacementResult;
    }
    return result;
}

HRESULT ZEB9_APIENTRY SetVertexShaderConstHook(HANDLE hDevice, const D3DDDIARG_SETVERTEXSHADERCONST* pData,
                                               const void* pRegisters) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    const HRESULT result = HostEntry<&D::pfnSetVertexShaderConst>(shim)(hDevice, pData, pRegisters);
    if (result < 0) return result;
    // Register + Count > 10 would wrap for a Count near 2^32.
    if (pData->Register <= kSwitchRegister && pData->Count > kSwitchRegister - pData->Register) {
        std::uint32_t zw[2];
        const std::size_t at = (4 * std::size_t{kSwitchRegister - pData->Register} + 2) * sizeof(float);
        std::memcpy(zw, static_cast<const unsigned char*>(pRegisters) + at, sizeof zw);
        shim.substitutionEnabled = IsZeroFloatBits(zw[0]) && IsZeroFloatBits(zw[1]) ? 1 : 0;
    }
    return result;
}

HANDLE ShaderToDraw(const Shim& shim) noexcept {
    if (shim.boundShader != nullptr && shim.substitutionEnabled != 0) {
        if (const ReplacementNode* node = NodeFor(shim, shim.boundShader)) return node->replacementShader;
    }
    return shim.boundShader;
}

// A failed bind is the draw's result, and the draw does not reach the host.
HRESULT BindForDraw(const Shim& shim, HANDLE hDevice) noexcept {
    // A host without pfnSetVertexShaderFunc cannot be given a binding; its draws still go on.
    const PFND3DDDI_SETVERTEXSHADERFUNC bind = HostEntry<&D::pfnSetVertexShaderFunc>(shim);
    return bind != nullptr ? bind(hDevice, ShaderToDraw(shim)) : S_OK;
}

// The nodes still listed belong to the shim; their replacements end with the device.
void ReleaseWithNodes(DeviceShim* base) noexcept {
    auto* shim = static_cast<Shim*>(base);
    for (ReplacementNode* node = shim->replacementList; node != nullptr;) {
        ReplacementNode* next = node->next;
        delete node;
        node = next;
    }
    ReleaseDeviceShim<Shim>(base);
}

void TakeOverEntries(Shim& shim, D3DDDI_DEVICEFUNCS& table, const D3DDDIARG_CREATEDEVICE&) noexcept {
    TakeOver<&D::pfnCreateVertexShaderFunc>(shim, table, CreateBesideHook<Shim, kRows, KeepNode>);
    TakeOver<&D::pfnDeleteVertexShaderFunc>(shim, table, DeleteVertexShaderHook);
    TakeOver<&D::pfnSetVertexShaderFunc>(shim, table, RecordBindingHook<Shim>);
    TakeOver<&D::pfnSetVertexShaderConst>(shim, table, SetVertexShaderConstHook);
    TakeOverForwarding<BindForDraw>(shim, table, kPrimitiveDrawEntries);
}

}  // namespace

const std::span<const RecognisedShader> kVertexSubstitutionTable = kRows;

DeviceShim* CreateDrawTimeVertexShaderShim(D3DDDIARG_CREATEDEVICE& createData) noexcept {
    return CreateDeviceShim<Shim, TakeOverEntries, ReleaseWithNodes>(createData);
}

}  // namespace zeb9
