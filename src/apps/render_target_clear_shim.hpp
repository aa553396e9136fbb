// "3dsmax": new render-target textures of formats below four bytes an element are
// filled with opaque black before the application can read them.
#pragma once

#include <cstdint>

#include "apps/device_shim_catalog.hpp"
#include "shim/device_shim.hpp"

namespace zeb9 {

struct RenderTargetClearShim : DeviceShim {};

extern const DeviceShimType kRenderTargetClearShimType;

// Bytes of one element of the format (of one 4x4 block for block-compressed formats);
// 1 for codes it does not know.
std::uint32_t FormatElementBytes(std::uint32_t format) noexcept;

}  // namespace zeb9
