#include <new>

#include "entry/adapter_hook.hpp"
#include "entry/process_name.hpp"

namespace zeb9 {

namespace {

// Only the library puts its hooks in an adapter table: one that holds any of them was opened
// before, and its slot holds our AdapterHook. Saving them as the host's would make each hook
// call itself.
bool HoldsOurHooks(const ddi::D3DDDI_ADAPTERFUNCS& funcs) noexcept {
    return funcs.pfnGetCaps == GetCapsHook || funcs.pfnCreateDevice == CreateDeviceHook ||
           funcs.pfnCloseAdapter == CloseAdapterHook;
}

}  // namespace

std::int32_t InstallAdapterHook(ddi::D3DDDIARG_OPENADAPTER* pOpenData) noexcept {
    char name[kPathBufferSize];
    ReadProcessBaseName(name);
    const AppId appId = MatchApp(name);
    if (appId == 0) return 0;

    ddi::D3DDDI_ADAPTERFUNCS& funcs = *pOpenData->pAdapterFuncs;
    if (HoldsOurHooks(funcs)) return 0;
    // The AdapterHook is released at the host's close: without one it could never be.
    if (funcs.pfnCloseAdapter == nullptr) return 0;
    auto* hook = new (std::nothrow) AdapterHook{appId, funcs.pfnGetCaps, funcs.pfnCreateDevice, funcs.pfnCloseAdapter,
                                                ddi::VersionInUse(pOpenData->Version, pOpenData->DriverVersion)};
    if (hook == nullptr) return ZEB9_OPEN_OUT_OF_MEMORY;

    // Every matched application gets all three, whatever its workaround needs; an entry the
    // host left null stays null, so its hook is never reached.
    funcs.pfnGetCaps = funcs.pfnGetCaps != nullptr ? GetCapsHook : nullptr;
    funcs.pfnCreateDevice = funcs.pfnCreateDevice != nullptr ? CreateDeviceHook : nullptr;
    funcs.pfnCloseAdapter = CloseAdapterHook;
    host::HostAdapter(pOpenData->hAdapter).setAdapterHookSlot(hook);
    return 0;
}

}  // namespace zeb9
