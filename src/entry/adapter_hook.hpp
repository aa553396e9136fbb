// The per-adapter record of a matched process and the hooks on the adapter's functions.
#pragma once

#include "ddi/adapter.hpp"
#include "ddi/interface_version.hpp"
#include "entry/app_table.hpp"
#include "host/host_records.hpp"

namespace zeb9 {

struct AdapterHook {
    AppId appId;
    ddi::PFND3DDDI_GETCAPS savedGetCaps;
    ddi::PFND3DDDI_CREATEDEVICE savedCreateDevice;
    ddi::PFND3DDDI_CLOSEADAPTER savedCloseAdapter;
    // The DDI version in use, which says how long the runtime's device tables are.
    ddi::UINT ddiVersion;
};

inline AdapterHook& AdapterHookOf(ddi::HANDLE hAdapter) noexcept {
    return *static_cast<AdapterHook*>(host::HostAdapter(hAdapter).adapterHookSlot());
}

// Matches the process against the application keys and, on a match, hooks the
// adapter's three functions. Returns ZEB9_OPEN_OUT_OF_MEMORY when the AdapterHook cannot be allocated.
std::int32_t InstallAdapterHook(ddi::D3DDDIARG_OPENADAPTER* pOpenData) noexcept;

ddi::HRESULT ZEB9_APIENTRY GetCapsHook(ddi::HANDLE hAdapter, const ddi::D3DDDIARG_GETCAPS* pGetCaps) noexcept;
ddi::HRESULT ZEB9_APIENTRY CreateDeviceHook(ddi::HANDLE hAdapter, ddi::D3DDDIARG_CREATEDEVICE* pCreateData) noexcept;
ddi::HRESULT ZEB9_APIENTRY CloseAdapterHook(ddi::HANDLE hAdapter) noexcept;

}  // namespace zeb9
