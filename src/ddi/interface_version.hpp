// The DDI versions of the runtime and the host, and how long the device table is at each:
// the runtime allocates D3DDDI_DEVICEFUNCS at the length of the version in use.
#pragma once

#include <cstddef>

#include "ddi/device_funcs.hpp"
#include "ddi/types.hpp"

namespace zeb9::ddi {

struct DeviceFuncsLength {
    UINT version;  // a D3D_UMD_INTERFACE_VERSION
    std::size_t entries;
};

// Ascending; a version between two rows has the lower row's table.
inline constexpr DeviceFuncsLength kDeviceFuncsLengths[] = {
    {0x000C, 99},   // Vista: up to pfnRename
    {0x2003, 121},  // Windows 7: up to pfnResolveSharedResource
    {0x3004, 131},  // Windows 8: up to pfnPresentMultiPlaneOverlay
    {0x4002, 140},  // WDDM 1.3: up to pfnSetMarkerMode
    {0x5002, 141},  // WDDM 2.0: up to pfnTrimResidencySet
    {0x6001, kDeviceFuncCount},
};

// The runtime states its version in D3DDDIARG_OPENADAPTER.Version, the host the one it was built
// for in DriverVersion; the lower one is in use. A DriverVersion of 0 says nothing.
constexpr UINT VersionInUse(UINT runtimeVersion, UINT driverVersion) noexcept {
    return driverVersion != 0 && driverVersion < runtimeVersion ? driverVersion : runtimeVersion;
}

// The entries of the device table at this version. A version below every row (0 among them)
// or above every row is taken as the full table, as for a runtime that states none.
constexpr std::size_t DeviceFuncCountAt(UINT version) noexcept {
    std::size_t entries = kDeviceFuncCount;
    for (const DeviceFuncsLength& row : kDeviceFuncsLengths) {
        if (version >= row.version) entries = row.entries;
    }
    return entries;
}

static_assert(DeviceFuncCountAt(0) == 143 && DeviceFuncCountAt(0x000B) == 143 && DeviceFuncCountAt(0x000C) == 99);
static_assert(DeviceFuncCountAt(0x2002) == 99 && DeviceFuncCountAt(0x2003) == 121 && DeviceFuncCountAt(0x5FFF) == 141);
static_assert(DeviceFuncCountAt(0x6001) == 143 && DeviceFuncCountAt(0xF000) == 143);

}  // namespace zeb9::ddi
