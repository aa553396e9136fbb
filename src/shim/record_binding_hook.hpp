// The set hook of a shim that gives the host its shader bindings only at draws.
#pragma once

#include "shim/device_shim.hpp"

namespace zeb9 {

// Notes the application's binding in Shim::boundShader; the host is not called.
template <typename Shim>
ddi::HRESULT ZEB9_APIENTRY RecordBindingHook(ddi::HANDLE hDevice, ddi::HANDLE hShader) noexcept {
    ShimOf<Shim>(hDevice).boundShader = hShader;
    return ddi::S_OK;
}

}  // namespace zeb9
