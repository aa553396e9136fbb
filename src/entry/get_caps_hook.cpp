/*
 * Passes every capability query to the saved host function first and edits only a successful
 * answer, zeroing DF24's operations in a format list when the matched application's row asks for
 * it.
 */
#include "entry/adapter_hook.hpp"

namespace zeb9 {

namespace {

// Only the first DF24 entry loses its operations; the list keeps its length.
void HideDf24(const ddi::D3DDDIARG_GETCAPS& query) noexcept {
    auto* formats = static_cast<ddi::FORMATOP*>(query.pData);
    // DataSize counts bytes; the division drops a partial last entry, so the loop stays inside the
    // buffer.
    const ddi::UINT count = query.DataSize / sizeof(ddi::FORMATOP);
    for (ddi::UINT i = 0; i < count; ++i) {
        if (formats[i].Format == ddi::D3DDDIFMT_DF24) {
            formats[i].Operations = 0;
            return;
        }
    }
}

}  // namespace

ddi::HRESULT ZEB9_APIENTRY GetCapsHook(ddi::HANDLE hAdapter, const ddi::D3DDDIARG_GETCAPS* pGetCaps) noexcept {
    const AdapterHook& hook = AdapterHookOf(hAdapter);
    const ddi::HRESULT result = hook.savedGetCaps(hAdapter, pGetCaps);
    if (result == ddi::S_OK && pGetCaps != nullptr && AppRowOf(hook.appId).hidesDf24 &&
        pGetCaps->Type == ddi::D3DDDICAPS_GETFORMATDATA &&
        host::HostAdapter(hAdapter).capsFilterLevel() >= kMinimumFilterLevel) {
        HideDf24(*pGetCaps);
    }
    return result;
}

}  // namespace zeb9
