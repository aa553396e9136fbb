// The start of every device shim: the host's functions for the entries it took over,
// and how it is found, taken over with and ended.
#pragma once

#include <cstddef>
#include <new>

#include "ddi/ddi.hpp"
#include "host/host_records.hpp"

namespace zeb9 {

struct DeviceShim {
    using Release = void (*)(DeviceShim* shim) noexcept;

    // Entry k of the host's table once the shim has taken entry k over; pfnColorFill always.
    // A shim that ends its device with work of its own holds DestroyDeviceHook at pfnDestroyDevice.
    ddi::D3DDDI_DEVICEFUNCS host;
    // The host's pfnDestroyDevice, which every shim takes over.
    ddi::PFND3DDDI_DESTROYDEVICE hostDestroyDevice;
    // Frees the shim as the type it was made as; shims have no virtual operations.
    Release release;
};

// The shim as a debugger sees it: 144 pointer slots, slot k entry k of the host's table and
// slot 143 its pfnDestroyDevice, then the release function.
inline constexpr std::size_t kDeviceShimSlotCount = 144;
inline constexpr std::size_t kHostDestroyDeviceSlot = 143;
static_assert(offsetof(DeviceShim, host) == 0);
static_assert(offsetof(DeviceShim, hostDestroyDevice) == kHostDestroyDeviceSlot * sizeof(void*));
static_assert(offsetof(DeviceShim, release) == kDeviceShimSlotCount * sizeof(void*));
static_assert(sizeof(DeviceShim) == (kDeviceShimSlotCount + 1) * sizeof(void*));

// The shim of the device hDevice names; every hook of a Shim starts here.
template <typename Shim>
Shim& ShimOf(ddi::HANDLE hDevice) noexcept {
    return *static_cast<Shim*>(host::HostDevice(hDevice).shim);
}

// What a shim holds for a binding it no longer knows (the host refused it, or its shader was
// deleted): the shim's own address, which no host gives as a handle, so that every shader,
// null included, differs from it.
inline ddi::HANDLE UnknownBinding(DeviceShim& shim) noexcept { return &shim; }

// Deletes an object the shim had the host make, through the host's entry Member where the host
// has one. The host's answer is not passed on: it is not what the caller asked about.
template <auto Member>
void DeleteThroughHost(const DeviceShim& shim, ddi::HANDLE hDevice, ddi::HANDLE object) noexcept {
    const auto remove = shim.host.*Member;
    if (remove != nullptr && object != nullptr) static_cast<void>(remove(hDevice, object));
}

// Saves the host's entry in the shim and puts the hook in its place; an entry the host left
// null stays null, so the hook is never reached.
template <auto Member>
void TakeOver(DeviceShim& shim, ddi::D3DDDI_DEVICEFUNCS& table, typename ddi::DeviceEntry<Member>::Type hook) noexcept {
    shim.host.*Member = table.*Member;
    table.*Member = (table.*Member) != nullptr ? hook : nullptr;
}

// The base half of every shim's construction. Takes pfnDestroyDevice over and saves the
// host's pfnColorFill; returns the table for the shim to take its own entries over in, or
// null when there is none.
ddi::D3DDDI_DEVICEFUNCS* ConstructDeviceShim(DeviceShim& shim, DeviceShim::Release release,
                                             ddi::D3DDDIARG_CREATEDEVICE& createData) noexcept;

// Ends the shim with its device: the host destroys the device, then the shim is freed,
// whatever the host returned. Once the shim has ended, E_INVALIDARG, and the host is not called.
ddi::HRESULT ZEB9_APIENTRY DestroyDeviceHook(ddi::HANDLE hDevice) noexcept;

template <typename Shim>
void ReleaseDeviceShim(DeviceShim* shim) noexcept {
    delete static_cast<Shim*>(shim);
}

// The end of a shim kind's device: BeforeDeviceEnds(shim, hDevice), the kind's work that needs
// the host's device, such as deleting what the shim had the host make, then the base's end.
template <typename Shim, auto BeforeDeviceEnds>
ddi::HRESULT ZEB9_APIENTRY EndDeviceHook(ddi::HANDLE hDevice) noexcept {
    // A shim already ended is DestroyDeviceHook's to refuse.
    if (host::HostDevice(hDevice).shim != nullptr) BeforeDeviceEnds(ShimOf<Shim>(hDevice), hDevice);
    return DestroyDeviceHook(hDevice);
}

// How every shim is made: allocated without throwing, its fields at their initial values,
// the base constructed, then, where there is a table, TakeOverEntries(shim, table, createData)
// takes the kind's own entries over. A kind with work that needs the host's device at its end
// names it BeforeDeviceEnds(shim, hDevice), which then runs first when the device is destroyed;
// Release frees the shim, with what it owns, after the device has gone. Null when the
// allocation fails.
template <typename Shim, auto TakeOverEntries, auto BeforeDeviceEnds = nullptr,
          DeviceShim::Release Release = ReleaseDeviceShim<Shim>>
DeviceShim* CreateDeviceShim(ddi::D3DDDIARG_CREATEDEVICE& createData) noexcept {
    Shim* shim = new (std::nothrow) Shim{};
    if (shim == nullptr) return nullptr;
    if (ddi::D3DDDI_DEVICEFUNCS* table = ConstructDeviceShim(*shim, Release, createData)) {
        if constexpr (BeforeDeviceEnds != nullptr) {
            TakeOver<&ddi::D3DDDI_DEVICEFUNCS::pfnDestroyDevice>(*shim, *table, EndDeviceHook<Shim, BeforeDeviceEnds>);
        }
        TakeOverEntries(*shim, *table, createData);
    }
    return shim;
}

}  // namespace zeb9
