// The device shims that applications can be given, by kind, with how each is made.
#pragma once

#include <cstdint>

#include "ddi/adapter.hpp"

namespace zeb9 {

struct DeviceShim;

enum class DeviceShimKind : std::uint8_t {
    None,
    ShaderSubstitution,
    DrawTimePixelShader,
    TwoLightShader,
    DrawTimeVertexShader,
    RenderTargetClear,
    RedundantBlit,
    ShaderMark,
};

// Allocates a shim without throwing and constructs it on the device that the host
// has just created; null when the allocation fails.
using DeviceShimFactory = DeviceShim* (*)(ddi::D3DDDIARG_CREATEDEVICE& createData) noexcept;

struct DeviceShimType {
    const char* name;
    // Null for DeviceShimKind::None: the device gets no shim.
    DeviceShimFactory create;
};

const DeviceShimType& DeviceShimTypeOf(DeviceShimKind kind) noexcept;

}  // namespace zeb9
