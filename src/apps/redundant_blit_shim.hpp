// "BatmanAC": a blit that repeats the last different one byte for byte, with nothing
// drawn, cleared, filled or presented since, is dropped.
#pragma once

#include "apps/device_shim_catalog.hpp"
#include "shim/device_shim.hpp"

namespace zeb9 {

struct RedundantBlitShim : DeviceShim {
    // Compared and copied as bytes, padding included; aligned for the compare's vector loads.
    alignas(16) unsigned char lastBlt[sizeof(ddi::D3DDDIARG_BLT)] = {};
    bool suppressRepeat = false;
};
static_assert(sizeof(ddi::D3DDDIARG_BLT) == 72);

extern const DeviceShimType kRedundantBlitShimType;

}  // namespace zeb9
