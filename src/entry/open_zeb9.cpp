// The library's only export.
#include "entry/adapter_hook.hpp"
#include "zeb9.h"

// The host's record, read through our declaration of its layout.
extern "C" std::int32_t ZEB9_APIENTRY OpenZEB9(_D3DDDIARG_OPENADAPTER* pOpenData) noexcept {
    return zeb9::InstallAdapterHook(reinterpret_cast<zeb9::ddi::D3DDDIARG_OPENADAPTER*>(pOpenData));
}
