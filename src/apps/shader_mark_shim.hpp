// "csgo": every pixel shader is marked for the host by its CRC-32C just before the host
// creates it.
#pragma once

#include <cstdint>

#include "apps/device_shim_catalog.hpp"
#include "shim/device_shim.hpp"

namespace zeb9 {

struct ShaderMarkShim : DeviceShim {};

extern const DeviceShimType kShaderMarkShimType;

// Membership of the CRCs of the shaders the host treats as known on model 0x4F6.
bool IsKnownShader(std::uint32_t crc) noexcept;

// The CRCs that set modeWord to 0 on other adapters, for shaders of the listed sizes.
bool IsModeZeroShaderSize(std::uint32_t codeSize) noexcept;
bool IsModeZeroShaderCrc(std::uint32_t crc) noexcept;

}  // namespace zeb9
