// The device entries the proxy records call by call: every entry any application shim takes
// over, so that what the library does there is seen on both of its sides. The others are
// counted only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "ddi/device_funcs.hpp"

namespace zeb9::trace {

namespace e = ddi::entry_index;  // the table's index of each entry

// Ascending. A shim that takes over another entry adds it here; the proxy's test says so.
inline constexpr std::uint8_t kRecordedDeviceEntries[] = {
    e::pfnSetPixelShader,
    e::pfnSetPixelShaderConst,
    e::pfnDrawPrimitive,
    e::pfnDrawIndexedPrimitive,
    e::pfnDrawRectPatch,
    e::pfnDrawTriPatch,
    e::pfnDrawPrimitive2,
    e::pfnDrawIndexedPrimitive2,
    e::pfnClear,
    e::pfnSetVertexShaderConst,
    e::pfnCreateResource,
    e::pfnPresent,
    e::pfnCreateVertexShaderFunc,
    e::pfnDeleteVertexShaderFunc,
    e::pfnSetVertexShaderFunc,
    e::pfnSetVertexShaderConstI,
    e::pfnBlt,
    e::pfnColorFill,
    e::pfnSetPixelShaderConstI,
    e::pfnCreatePixelShader,
    e::pfnDeletePixelShader,
    e::pfnDestroyDevice,
    e::pfnCreateResource2,
    e::pfnPresent1,
};
static_assert(std::is_sorted(std::begin(kRecordedDeviceEntries), std::end(kRecordedDeviceEntries)));

constexpr bool IsRecordedDeviceEntry(std::size_t slot) noexcept {
    for (const std::uint8_t recorded : kRecordedDeviceEntries) {
        if (recorded == slot) return true;
    }
    return false;
}

// Data, not a function: left as it is.
inline constexpr std::size_t kReservedDeviceEntry = e::pfnReserved1;

}  // namespace zeb9::trace
