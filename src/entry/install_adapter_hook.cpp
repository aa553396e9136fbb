#include <new>

#include "entry/adapter_hook.hpp"
#include "entry/process_name.hpp"

namespace zeb9 {

std::int32_t InstallAdapterHook(ddi::D3DDDIARG_OPENADAPTER* pOpenData) noexcept {
    char name[kPathBufferSize];
    ReadProcessBaseName(name);
    const AppId appId = MatchApp(name);
    if (appId == 0) return 0;

    ddi::D3DDDI_ADAPTERFUNCS& funcs = *pOpenData->pAdapterFuncs;
    auto* hook = new (std::nothrow) AdapterHook{appId, funcs.pfnGetCaps, funcs.pfnCreateDevice, funcs.pfnCloseAdapter,
                                                ddi::VersionInUse(pOpenData->Version, pOpenData->DriverVersion)};
    if (hook == nullptr) return ZEB9_OPEN_OUT_OF_MEMORY;

    // Every matched application gets all three, whatever its workaround needs.
    funcs.pfnGetCaps = GetCapsHook;
    funcs.pfnCreateDevice = CreateDeviceHook;
    funcs.pfnCloseAdapter = CloseAdapterHook;
    host::HostAdapter(pOpenData->hAdapter).setAdapterHookSlot(hook);
    return 0;
}

}  // namespace zeb9
