#include "apps/draw_time_vertex_shader_shim.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "apps/grid_vertex_programs.hpp"
#include "shim/create_beside_hook.hpp"
#include "shim/fifth_argument.hpp"
#include "shim/float_zero.hpp"
#include "shim/forwarding_hook.hpp"
#include "shim/out_of_line.hpp"
#include "shim/record_binding_hook.hpp"

namespace zeb9 {

namespace {

using namespace ddi;
using D = D3DDDI_DEVICEFUNCS;
using Shim = DrawTimeVertexShaderShim;

// The float constant whose z and w switch the substitution.
constexpr UINT kSubstitutionSwitchRegister = 10;

// The shader to draw with: the bound one, or its newest node's replacement while the
// substitution is on.
void ChooseDrawShader(Shim& shim) noexcept {
    shim.drawShader = shim.substitutionEnabled != 0 && shim.boundNode != nullptr ? shim.boundNode->replacementShader
                                                                                 : shim.boundShader;
}

// The application's grid shaders and the programs drawn in their place. The sizes differ, so
// no shader matches two rows.
constexpr RecognisedShader kRows[] = {
    {844, 0x6BC980B17810306Full, kGridVertexPrograms[0].tokens},
    {804, 0x7A4526344AF43CB0ull, kGridVertexPrograms[1].tokens},
    {892, 0x1799FEEB0925EDECull, kGridVertexPrograms[2].tokens},
    {852, 0xCD13072F95102E83ull, kGridVertexPrograms[3].tokens},
};

void FindBoundNode(Shim& shim) noexcept {
    shim.boundNode =
        shim.boundShader != nullptr ? NewestReplacementNode(shim.replacementTree, shim.boundShader) : nullptr;
    ChooseDrawShader(shim);
}

HRESULT KeepNode(Shim& shim, HANDLE, const ShaderPair& pair, HRESULT made) noexcept {
    auto* node = new (std::nothrow) ReplacementNode{pair.appShader, pair.replacementShader};
    if (node == nullptr) return E_OUTOFMEMORY;
    node->age = shim.nodesMade++;
    InsertReplacementNode(shim.replacementTree, node);
    if (node->appShader == shim.boundShader) FindBoundNode(shim);
    return made;
}

HRESULT ZEB9_APIENTRY DeleteVertexShaderHook(HANDLE hDevice, HANDLE hShader) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    const PFND3DDDI_DELETEVERTEXSHADERFUNC remove = shim.host.pfnDeleteVertexShaderFunc;
    const HRESULT result = remove(hDevice, hShader);
    if (hShader == nullptr) return result;
    ReplacementNode* node = NewestReplacementNode(shim.replacementTree, hShader);
    if (node == nullptr) return result;
    const HRESULT replacementResult = remove(hDevice, node->replacementShader);
    const bool bound = node == shim.boundNode;
    RemoveReplacementNode(shim.replacementTree, node);
    delete node;
    if (bound) FindBoundNode(shim);
    return result < 0 ? result : replacementResult;
}

// A write that covers c10: the host's, then the substitution switched by its z and w where the
// host took it.
ZEB9_OUT_OF_LINE HRESULT WriteC10(HANDLE hDevice, const D3DDDIARG_SETVERTEXSHADERCONST* pData,
                                  const void* pRegisters) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    const HRESULT result = shim.host.pfnSetVertexShaderConst(hDevice, pData, pRegisters);
    if (result < 0) return result;
    std::uint32_t zw[2];
    const std::size_t at = (4 * std::size_t{kSubstitutionSwitchRegister - pData->Register} + 2) * sizeof(float);
    std::memcpy(zw, static_cast<const unsigned char*>(pRegisters) + at, sizeof zw);
    shim.substitutionEnabled = IsZeroFloatBits(zw[0]) && IsZeroFloatBits(zw[1]) ? 1 : 0;
    ChooseDrawShader(shim);
    return result;
}

HRESULT ZEB9_APIENTRY SetVertexShaderConstHook(HANDLE hDevice, const D3DDDIARG_SETVERTEXSHADERCONST* pData,
                                               const void* pRegisters) noexcept {
    // Register + Count > 10 would wrap for a Count near 2^32.
    if (pData->Register <= kSubstitutionSwitchRegister &&
        pData->Count > kSubstitutionSwitchRegister - pData->Register) {
        return WriteC10(hDevice, pData, pRegisters);
    }
    return ShimOf<Shim>(hDevice).host.pfnSetVertexShaderConst(hDevice, pData, pRegisters);
}

// A failed bind is the draw's result, and the draw does not reach the host.
HRESULT BindForDraw(const Shim& shim, HANDLE hDevice) noexcept {
    return shim.host.pfnSetVertexShaderFunc(hDevice, shim.drawShader);
}

// The draws whose arguments are cheaper kept in registers across the bind than held in the shim.
constexpr DeviceEntries<&D::pfnDrawPrimitive, &D::pfnDrawIndexedPrimitive, &D::pfnDrawPrimitive2>
    kDrawsKeepingArguments{};
static_assert(std::is_same_v<decltype(kDrawsKeepingArguments + DeviceEntries<&D::pfnDrawIndexedPrimitive2>{}),
                             std::remove_const_t<decltype(kPrimitiveDrawEntries)>>);

// Its arguments wait in the shim while the host binds, but for a fifth on the stack.
HRESULT ZEB9_APIENTRY DrawIndexedPrimitive2Hook(HANDLE hDevice, const D3DDDIARG_DRAWINDEXEDPRIMITIVE2* pData,
                                                UINT dwIndicesSize, const void* pIndexBuffer,
                                                const UINT* pFlagBuffer) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    shim.heldDraw = {pData, dwIndicesSize, pIndexBuffer, kFifthArgumentOnStack ? nullptr : pFlagBuffer};
    const HRESULT bound = BindForDraw(shim, hDevice);
    if (bound < 0) return bound;
    // Found again rather than kept across the host's bind.
    const Shim& drawing = ShimOf<Shim>(hDevice);
    const auto& held = drawing.heldDraw;
    return drawing.host.pfnDrawIndexedPrimitive2(hDevice, held.pData, held.dwIndicesSize, held.pIndexBuffer,
                                                 kFifthArgumentOnStack ? pFlagBuffer : held.pFlagBuffer);
}

// A host without pfnSetVertexShaderFunc cannot be given a binding; its draws still go on.
void NoBinding(const Shim&, HANDLE) noexcept {}

// The nodes still in the tree belong to the shim; their replacements end with the device.
void ReleaseWithNodes(DeviceShim* base) noexcept {
    DeleteReplacementNodes(static_cast<Shim*>(base)->replacementTree);
    ReleaseDeviceShim<Shim>(base);
}

constexpr std::uint8_t kTakenOver[] = {
    entry_index::pfnDrawPrimitive,          entry_index::pfnDrawIndexedPrimitive,
    entry_index::pfnDrawPrimitive2,         entry_index::pfnDrawIndexedPrimitive2,
    entry_index::pfnSetVertexShaderConst,   entry_index::pfnCreateVertexShaderFunc,
    entry_index::pfnDeleteVertexShaderFunc, entry_index::pfnSetVertexShaderFunc,
    entry_index::pfnDestroyDevice,
};
constexpr std::uint8_t kPassedOn[] = {entry_index::pfnSetVertexShaderConst};

void TakeOverEntries(Shim& shim, D3DDDI_DEVICEFUNCS& table, const D3DDDIARG_CREATEDEVICE&) noexcept {
    TakeOver<&D::pfnCreateVertexShaderFunc>(shim, table, CreateBesideHook<Shim, kRows, KeepNode>);
    TakeOver<&D::pfnDeleteVertexShaderFunc>(shim, table, DeleteVertexShaderHook);
    TakeOver<&D::pfnSetVertexShaderFunc>(shim, table, RecordBindingHook<Shim, FindBoundNode>);
    TakeOver<&D::pfnSetVertexShaderConst>(shim, table, SetVertexShaderConstHook);
    if (shim.host.pfnSetVertexShaderFunc != nullptr) {
        TakeOverForwarding<BindForDraw>(shim, table, kDrawsKeepingArguments);
        TakeOver<&D::pfnDrawIndexedPrimitive2>(shim, table, DrawIndexedPrimitive2Hook);
    } else {
        TakeOverForwarding<NoBinding>(shim, table, kPrimitiveDrawEntries);
    }
}

}  // namespace

const DeviceShimType kDrawTimeVertexShaderShimType = {
    .name = "DrawTimeVertexShaderShim",
    .create = CreateDeviceShim<Shim, TakeOverEntries, nullptr, ReleaseWithNodes>,
    .takenOver = kTakenOver,
    .passedOn = kPassedOn,
    .recognisedStage = ShaderStage::Vertex,
    .recognised = kRows,
    .replacementEffect = "{} created beside it and bound in its place at draws while c10.z and c10.w are 0",
};

}  // namespace zeb9
