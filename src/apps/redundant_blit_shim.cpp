#include "apps/redundant_blit_shim.hpp"

#include <cstring>

#include "shim/forwarding_hook.hpp"

namespace zeb9 {

namespace {

using namespace ddi;

HRESULT ZEB9_APIENTRY BltHook(HANDLE hDevice, const D3DDDIARG_BLT* pData) noexcept {
    RedundantBlitShim& shim = ShimOf<RedundantBlitShim>(hDevice);
    if (std::memcmp(pData, shim.lastBlt, sizeof shim.lastBlt) != 0) {
        std::memcpy(shim.lastBlt, pData, sizeof shim.lastBlt);
        shim.suppressRepeat = true;
    } else if (shim.suppressRepeat) {
        return S_OK;
    }
    const HRESULT result = HostEntry<&D3DDDI_DEVICEFUNCS::pfnBlt>(shim)(hDevice, pData);
    // A blit the host failed never happened, so its retry must reach the host.
    if (result < 0) shim.suppressRepeat = false;
    return result;
}

// Anything drawn, cleared, filled or presented may change what a repeated blit reads.
void EndRepeats(RedundantBlitShim& shim, HANDLE) noexcept { shim.suppressRepeat = false; }

template <auto Member>
void TakeOverPassOn(RedundantBlitShim& shim, D3DDDI_DEVICEFUNCS& table) noexcept {
    TakeOverForwarding<Member, EndRepeats>(shim, table);
}

}  // namespace

DeviceShim* CreateRedundantBlitShim(D3DDDIARG_CREATEDEVICE& createData) noexcept {
    RedundantBlitShim* shim = AllocateDeviceShim<RedundantBlitShim>();
    if (shim == nullptr) return nullptr;
    if (ConstructDeviceShim(*shim, ReleaseDeviceShim<RedundantBlitShim>, createData)) {
        D3DDDI_DEVICEFUNCS& table = *createData.pDeviceFuncs;
        TakeOver<&D3DDDI_DEVICEFUNCS::pfnBlt>(*shim, table, BltHook);
        TakeOverPassOn<&D3DDDI_DEVICEFUNCS::pfnDrawPrimitive>(*shim, table);
        TakeOverPassOn<&D3DDDI_DEVICEFUNCS::pfnDrawIndexedPrimitive>(*shim, table);
        TakeOverPassOn<&D3DDDI_DEVICEFUNCS::pfnDrawRectPatch>(*shim, table);
        TakeOverPassOn<&D3DDDI_DEVICEFUNCS::pfnDrawTriPatch>(*shim, table);
        TakeOverPassOn<&D3DDDI_DEVICEFUNCS::pfnDrawPrimitive2>(*shim, table);
        TakeOverPassOn<&D3DDDI_DEVICEFUNCS::pfnDrawIndexedPrimitive2>(*shim, table);
        TakeOverPassOn<&D3DDDI_DEVICEFUNCS::pfnClear>(*shim, table);
        TakeOverPassOn<&D3DDDI_DEVICEFUNCS::pfnColorFill>(*shim, table);
        TakeOverPassOn<&D3DDDI_DEVICEFUNCS::pfnPresent>(*shim, table);
        TakeOverPassOn<&D3DDDI_DEVICEFUNCS::pfnPresent1>(*shim, table);
    }
    return shim;
}

}  // namespace zeb9
