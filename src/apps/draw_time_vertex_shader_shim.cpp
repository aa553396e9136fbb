#include "apps/draw_time_vertex_shader_shim.hpp"

#include <cstring>

namespace zeb9 {

namespace {

using namespace ddi;
using D = D3DDDI_DEVICEFUNCS;
using Shim = DrawTimeVertexShaderShim;

constexpr UINT kSwitchRegister = 10;

ReplacementNode* NodeFor(const Shim& shim, HANDLE appShader) noexcept {
    for (ReplacementNode* node = shim.replacementList; node != nullptr; node = node->next) {
        if (node->appShader == appShader) return node;
    }
    return nullptr;
}

HRESULT ZEB9_APIENTRY CreateVertexShaderHook(HANDLE hDevice, D3DDDIARG_CREATEVERTEXSHADERFUNC* pData,
                                             const UINT* pCode) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    const PFND3DDDI_CREATEVERTEXSHADERFUNC create = HostEntry<&D::pfnCreateVertexShaderFunc>(shim);
    const HRESULT result = create(hDevice, pData, pCode);
    if (result < 0) return result;
    const RecognisedShader* row = FindRecognisedShader(kVertexSubstitutionTable, pData->Size, pCode);
    if (row == nullptr) return result;
    D3DDDIARG_CREATEVERTEXSHADERFUNC replacement{row->replacementSize(), nullptr};
    const HRESULT replaced = create(hDevice, &replacement, row->replacement.data());
    if (replaced < 0) return replaced;
    auto* node = new (std::nothrow) ReplacementNode{pData->ShaderHandle, replacement.ShaderHandle, shim.replacementList};
    if (node == nullptr) return E_OUTOFMEMORY;
    shim.replacementList = node;
    return replaced;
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

HRESULT ZEB9_APIENTRY SetVertexShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    ShimOf<Shim>(hDevice).boundShader = hShader;
    return S_OK;
}

HRESULT ZEB9_APIENTRY SetVertexShaderConstHook(HANDLE hDevice, const D3DDDIARG_SETVERTEXSHADERCONST* pData,
                                               const void* pRegisters) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    const HRESULT result = HostEntry<&D::pfnSetVertexShaderConst>(shim)(hDevice, pData, pRegisters);
    if (result < 0) return result;
    // Register + Count > 10 would wrap for a Count near 2^32.
    if (pData->Register <= kSwitchRegister && pData->Count > kSwitchRegister - pData->Register) {
        float zw[2];
        const std::size_t at = (4 * std::size_t{kSwitchRegister - pData->Register} + 2) * sizeof(float);
        std::memcpy(zw, static_cast<const unsigned char*>(pRegisters) + at, sizeof zw);
        // -0.0 equals 0.0; a NaN equals nothing.
        shim.substitutionEnabled = zw[0] == 0.0f && zw[1] == 0.0f ? 1 : 0;
    }
    return result;
}

HANDLE ShaderToDraw(const Shim& shim) noexcept {
    if (shim.boundShader != nullptr && shim.substitutionEnabled != 0) {
        if (const ReplacementNode* node = NodeFor(shim, shim.boundShader)) return node->replacementShader;
    }
    return shim.boundShader;
}

template <auto Member, typename Entry = typename DeviceEntry<Member>::Type>
struct BindThenDraw;

template <auto Member, typename... Args>
struct BindThenDraw<Member, HRESULT(ZEB9_APIENTRY*)(HANDLE, Args...)> {
    static HRESULT ZEB9_APIENTRY hook(HANDLE hDevice, Args... args) noexcept {
        const Shim& shim = ShimOf<Shim>(hDevice);
        // A host without pfnSetVertexShaderFunc cannot be given a binding; its draws still go on.
        if (const PFND3DDDI_SETVERTEXSHADERFUNC bind = HostEntry<&D::pfnSetVertexShaderFunc>(shim)) {
            const HRESULT bound = bind(hDevice, ShaderToDraw(shim));
            if (bound < 0) return bound;
        }
        return HostEntry<Member>(shim)(hDevice, args...);
    }
};

template <auto Member>
void TakeOverDraw(Shim& shim, D3DDDI_DEVICEFUNCS& table) noexcept {
    TakeOver<Member>(shim, table, BindThenDraw<Member>::hook);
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

}  // namespace

DeviceShim* CreateDrawTimeVertexShaderShim(D3DDDIARG_CREATEDEVICE& createData) noexcept {
    Shim* shim = AllocateDeviceShim<Shim>();
    if (shim == nullptr) return nullptr;
    if (!ConstructDeviceShim(*shim, ReleaseWithNodes, createData)) return shim;
    D3DDDI_DEVICEFUNCS& table = *createData.pDeviceFuncs;
    TakeOver<&D::pfnCreateVertexShaderFunc>(*shim, table, CreateVertexShaderHook);
    TakeOver<&D::pfnDeleteVertexShaderFunc>(*shim, table, DeleteVertexShaderHook);
    TakeOver<&D::pfnSetVertexShaderFunc>(*shim, table, SetVertexShaderHook);
    TakeOver<&D::pfnSetVertexShaderConst>(*shim, table, SetVertexShaderConstHook);
    TakeOverDraw<&D::pfnDrawPrimitive>(*shim, table);
    TakeOverDraw<&D::pfnDrawIndexedPrimitive>(*shim, table);
    TakeOverDraw<&D::pfnDrawPrimitive2>(*shim, table);
    TakeOverDraw<&D::pfnDrawIndexedPrimitive2>(*shim, table);
    return shim;
}

}  // namespace zeb9
