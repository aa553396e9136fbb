// The device shims that applications can be given, one row per kind: how each is made, what
// it takes over and what it recognises. The library makes shims from it; the tools and the
// tests describe them from it.
#pragma once

#include <cstdint>
#include <span>

#include "ddi/adapter.hpp"
#include "shim/recognised_shader.hpp"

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

enum class ShaderStage : std::uint8_t { None, Pixel, Vertex };

struct DeviceShimType {
    const char* name;
    // Null for DeviceShimKind::None: the device gets no shim.
    DeviceShimFactory create = nullptr;
    // The device table entries its construction puts hooks in, where the host has them,
    // pfnDestroyDevice always among them; ascending.
    std::span<const std::uint8_t> takenOver = {};
    // Those whose hook only passes calls on, or hands the calls it has work for to a function
    // apart, so that it makes no call of its own.
    std::span<const std::uint8_t> passedOn = {};
    // The application shaders of one stage it recognises at creation by size and fingerprint,
    // and what it does with one: {} is the name of the row's program.
    ShaderStage recognisedStage = ShaderStage::None;
    std::span<const RecognisedShader> recognised = {};
    const char* replacementEffect = nullptr;
};

const DeviceShimType& DeviceShimTypeOf(DeviceShimKind kind) noexcept;

// Every kind, DeviceShimKind::None first, by kind.
std::span<const DeviceShimType* const> DeviceShimTypes() noexcept;

}  // namespace zeb9
