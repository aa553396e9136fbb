// Hooks that do a shim's own work and then pass the call on to the host unchanged,
// generated with the exact parameter list of the entry they replace.
#pragma once

#include "shim/device_shim.hpp"

namespace zeb9 {

template <typename Shim, auto Member, auto Before, typename Entry = typename ddi::DeviceEntry<Member>::Type>
struct ForwardingHook;

template <typename Shim, auto Member, auto Before, typename... Args>
struct ForwardingHook<Shim, Member, Before, ddi::HRESULT(ZEB9_APIENTRY*)(ddi::HANDLE, Args...)> {
    static ddi::HRESULT ZEB9_APIENTRY hook(ddi::HANDLE hDevice, Args... args) noexcept {
        Shim& shim = ShimOf<Shim>(hDevice);
        Before(shim, hDevice);
        return HostEntry<Member>(shim)(hDevice, args...);
    }
};

// Takes entry Member over with a hook that runs Before(shim, hDevice), then the host's entry.
template <auto Member, auto Before, typename Shim>
void TakeOverForwarding(Shim& shim, ddi::D3DDDI_DEVICEFUNCS& table) noexcept {
    TakeOver<Member>(shim, table, ForwardingHook<Shim, Member, Before>::hook);
}

}  // namespace zeb9
