#include "entry/adapter_hook.hpp"

namespace zeb9 {

ddi::HRESULT ZEB9_APIENTRY CloseAdapterHook(ddi::HANDLE hAdapter) noexcept {
    host::HostAdapter adapter(hAdapter);
    AdapterHook* hook = static_cast<AdapterHook*>(adapter.adapterHookSlot());
    // A close after ours, such as a retry of one the host failed: the host's function went with
    // the hook, and nothing of ours is left to end.
    if (hook == nullptr) return ddi::E_INVALIDARG;
    // The adapter record is the host's again once its close begins.
    adapter.setAdapterHookSlot(nullptr);
    const ddi::HRESULT result = hook->savedCloseAdapter(hAdapter);
    delete hook;
    return result;
}

}  // namespace zeb9
