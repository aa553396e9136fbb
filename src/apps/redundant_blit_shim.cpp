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

void TakeOverEntries(RedundantBlitShim& shim, D3DDDI_DEVICEFUNCS& table, const D3DDDIARG_CREATEDEVICE&) noexcept {
    TakeOver<&D3DDDI_DEVICEFUNCS::pfnBlt>(shim, table, BltHook);
    constexpr DeviceEntries<&D3DDDI_DEVICEFUNCS::pfnClear, &D3DDDI_DEVICEFUNCS::pfnColorFill,
                            &D3DDDI_DEVICEFUNCS::pfnPresent, &D3DDDI_DEVICEFUNCS::pfnPresent1>
        kClearsAndPresents;
    TakeOverForwarding<EndRepeats>(shim, table, kDrawEntries + kClearsAndPresents);
}

}  // namespace

DeviceShim* CreateRedundantBlitShim(D3DDDIARG_CREATEDEVICE& createData) noexcept {
    return CreateDeviceShim<RedundantBlitShim, TakeOverEntries>(createData);
}

}  // namespace zeb9
