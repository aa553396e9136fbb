// Hooks that do a shim's own work and then pass the call on to the host unchanged,
// generated with the exact parameter list of the entry they replace.
#pragma once

#include <type_traits>

#include "shim/device_entries.hpp"
#include "shim/device_shim.hpp"

namespace zeb9 {

// Before(shim, hDevice), or Before(shim, hDevice, the call's other arguments), runs first.
// Where it returns an HRESULT, a failure is the hook's result and the call does not reach the
// host.
template <typename Shim, auto Member, auto Before, typename Entry = typename ddi::DeviceEntry<Member>::Type>
struct ForwardingHook;

template <typename Shim, auto Member, auto Before, typename... Args>
struct ForwardingHook<Shim, Member, Before, ddi::HRESULT(ZEB9_APIENTRY*)(ddi::HANDLE, Args...)> {
    static decltype(auto) RunBefore(Shim& shim, ddi::HANDLE hDevice, Args... args) noexcept {
        if constexpr (std::is_invocable_v<decltype(Before), Shim&, ddi::HANDLE, Args...>) {
            return Before(shim, hDevice, args...);
        } else {
            return Before(shim, hDevice);
        }
    }

    static ddi::HRESULT ZEB9_APIENTRY hook(ddi::HANDLE hDevice, Args... args) noexcept {
        Shim& shim = ShimOf<Shim>(hDevice);
        if constexpr (std::is_void_v<decltype(RunBefore(shim, hDevice, args...))>) {
            RunBefore(shim, hDevice, args...);
        } else {
            const ddi::HRESULT before = RunBefore(shim, hDevice, args...);
            if (before < 0) return before;
            // Found again rather than kept across a host call that Before made.
            return (ShimOf<Shim>(hDevice).host.*Member)(hDevice, args...);
        }
        return (shim.host.*Member)(hDevice, args...);
    }
};

// Takes each entry over, in the list's order, with a hook that runs Before, then the host's
// entry.
template <auto Before, typename Shim, auto... Members>
void TakeOverForwarding(Shim& shim, ddi::D3DDDI_DEVICEFUNCS& table, DeviceEntries<Members...>) noexcept {
    (TakeOver<Members>(shim, table, ForwardingHook<Shim, Members, Before>::hook), ...);
}

}  // namespace zeb9
