// The library's only export.
#include "entry/adapter_hook.hpp"

extern "C" std::int32_t ZEB9_APIENTRY OpenZEB9(zeb9::ddi::D3DDDIARG_OPENADAPTER* pOpenData) noexcept {
    return zeb9::InstallAdapterHook(pOpenData);
}
