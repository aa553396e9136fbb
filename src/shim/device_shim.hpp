// The start of every device shim: the host's functions for the entries it took over,
// and how it is found, taken over with and ended.
#pragma once

#include <cstddef>
#include <new>

#include "ddi/ddi.hpp"
#include "host/host_records.hpp"

namespace zeb9 {

inline constexpr std::size_t kDeviceShimSlotCount = 144;
// Where the host's pfnDestroyDevice is kept, so that a shim may take entry 91 over itself.
inline constexpr std::size_t kHostDestroyDeviceSlot = 143;

struct DeviceShim {
    // Any function pointer type converts to this and back unchanged.
    using Slot = void (*)();
    using Release = void (*)(DeviceShim* shim) noexcept;

    // Slot k: the host's entry k once the shim has taken it over; slot 56 the host's
    // pfnColorFill always; slot 143 the host's pfnDestroyDevice.
    Slot slots[kDeviceShimSlotCount];
    // Frees the shim as the type it was made as; shims have no virtual operations.
    Release release;
};

// The shim of the device hDevice names; every hook of a Shim starts here.
template <typename Shim>
Shim& ShimOf(ddi::HANDLE hDevice) noexcept {
    return *static_cast<Shim*>(host::HostDevice(hDevice).shim);
}

// The host's function for the entry Member, as the shim saved it.
template <auto Member>
typename ddi::DeviceEntry<Member>::Type HostEntry(const DeviceShim& shim) noexcept {
    using Entry = ddi::DeviceEntry<Member>;
    return reinterpret_cast<typename Entry::Type>(shim.slots[Entry::index]);
}

// Deletes an object the shim had the host make, through the host's entry Member where the host
// has one. The host's answer is not passed on: it is not what the caller asked about.
template <auto Member>
void DeleteThroughHost(const DeviceShim& shim, ddi::HANDLE hDevice, ddi::HANDLE object) noexcept {
    const auto remove = HostEntry<Member>(shim);
    if (remove != nullptr && object != nullptr) static_cast<void>(remove(hDevice, object));
}

// Saves the host's entry in its slot and puts the hook in its place; an entry the host
// left null stays null, so the hook is never reached.
template <auto Member>
void TakeOver(DeviceShim& shim, ddi::D3DDDI_DEVICEFUNCS& table, typename ddi::DeviceEntry<Member>::Type hook) noexcept {
    using Entry = ddi::DeviceEntry<Member>;
    shim.slots[Entry::index] = reinterpret_cast<DeviceShim::Slot>(table.*Member);
    table.*Member = (table.*Member) != nullptr ? hook : nullptr;
}

// The base half of every shim's construction. Takes pfnDestroyDevice over and saves the
// host's pfnColorFill; returns the table for the shim to take its own entries over in, or
// null when there is none.
ddi::D3DDDI_DEVICEFUNCS* ConstructDeviceShim(DeviceShim& shim, DeviceShim::Release release,
                                             ddi::D3DDDIARG_CREATEDEVICE& createData) noexcept;

// Ends the shim with its device: the host destroys the device, then the shim is freed,
// whatever the host returned.
ddi::HRESULT ZEB9_APIENTRY DestroyDeviceHook(ddi::HANDLE hDevice) noexcept;

template <typename Shim>
void ReleaseDeviceShim(DeviceShim* shim) noexcept {
    delete static_cast<Shim*>(shim);
}

// How every shim is made: allocated without throwing, its fields at their initial values,
// the base constructed, then, where there is a table, TakeOverEntries(shim, table, createData)
// takes its own entries over. Null when the allocation fails.
template <typename Shim, auto TakeOverEntries, DeviceShim::Release Release = ReleaseDeviceShim<Shim>>
DeviceShim* CreateDeviceShim(ddi::D3DDDIARG_CREATEDEVICE& createData) noexcept {
    Shim* shim = new (std::nothrow) Shim{};
    if (shim == nullptr) return nullptr;
    if (ddi::D3DDDI_DEVICEFUNCS* table = ConstructDeviceShim(*shim, Release, createData)) {
        TakeOverEntries(*shim, *table, createData);
    }
    return shim;
}

}  // namespace zeb9
