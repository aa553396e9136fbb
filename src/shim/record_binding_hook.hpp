// The set hook of a shim that gives the host its shader bindings only at draws.
#pragma once

#include "shim/device_shim.hpp"

namespace zeb9 {

// Notes the application's binding in Shim::boundShader, and Noted(shim) brings what the next
// draw binds up to date; the host is not called.
template <typename Shim, auto Noted>
ddi::HRESULT ZEB9_APIENTRY RecordBindingHook(ddi::HANDLE hDevice, ddi::HANDLE hShader) noexcept {
    Shim& shim = ShimOf<Shim>(hDevice);
    shim.boundShader = hShader;
    Noted(shim);
    return ddi::S_OK;
}

}  // namespace zeb9
