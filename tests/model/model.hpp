// The reference model: what the host must receive for every call of the runtime, written
// from the workarounds' rules as plain state machines, independently of the library's code.
// Which application gets which workaround it reads from the library's table of applications,
// the data that the tools describe them by. It runs beside the library on a host simulator
// of its own and calls that host directly.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "ddi/ddi.hpp"
#include "host/host_records.hpp"

namespace zeb9::model {

// Tag of a device table entry, by index: a shim model handles entry I with
// `ddi::HRESULT on(At<I>, const Host&, <the entry's arguments after hDevice>)`, or, for an
// entry whose call then goes on to the host unchanged, `void before(At<I>, const Host&)`, or
// `ddi::HRESULT before(At<I>, const Host&)`, whose negative result is the call's instead of
// the host's, which is then not called.
template <std::size_t Index>
struct At {
    static constexpr std::size_t index = Index;
};

// One device of the host as the library sees it: its handle and the table the host filled.
struct Host {
    ddi::HANDLE hDevice = nullptr;
    ddi::D3DDDI_DEVICEFUNCS funcs{};  // the host's own entries, saved at device creation

    host::DeviceShimHeader& header() const { return *static_cast<host::DeviceShimHeader*>(hDevice); }

    // Calls the host's own function of an entry.
    template <auto Member, typename... Args>
    ddi::HRESULT call(Args... args) const {
        return (funcs.*Member)(hDevice, args...);
    }
    // Whether the host supplied this entry.
    template <auto Member>
    bool has() const {
        return funcs.*Member != nullptr;
    }
    // Deletes an object the model had the host make, through the entry if the host supplied it;
    // the host's answer is not the caller's.
    template <auto Member>
    void deleteOwn(ddi::HANDLE object) const {
        if (object != nullptr && has<Member>()) call<Member>(object);
    }
};

// Where the library allocates, as bits of a set.
enum class AllocationSite : std::uint8_t { AdapterHook = 1, DeviceShim = 2, ReplacementNode = 4 };

// The library's allocations in the order it makes them; attempt number failAt (from 1)
// fails, 0 means none does. The sites tried and failed are kept as sets.
struct Allocations {
    std::uint64_t failAt = 0;
    std::uint64_t attempts = 0;
    std::uint8_t sitesTried = 0;
    std::uint8_t sitesFailed = 0;

    bool allocate(AllocationSite site) {
        sitesTried |= static_cast<std::uint8_t>(site);
        if (++attempts != failAt) return true;
        sitesFailed |= static_cast<std::uint8_t>(site);
        return false;
    }
};

using EntrySet = std::bitset<ddi::kDeviceFuncCount>;

}  // namespace zeb9::model
