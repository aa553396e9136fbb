#include "apps/device_shim_catalog.hpp"

#include <iterator>

namespace zeb9 {

namespace {

// Indexed by DeviceShimKind.
constexpr DeviceShimType kDeviceShimTypes[] = {
    {"none", nullptr},
    {"ShaderSubstitutionShim", nullptr},
    {"DrawTimePixelShaderShim", nullptr},
    {"TwoLightShaderShim", nullptr},
    {"DrawTimeVertexShaderShim", nullptr},
    {"RenderTargetClearShim", nullptr},
    {"RedundantBlitShim", nullptr},
    {"ShaderMarkShim", nullptr},
};
static_assert(std::size(kDeviceShimTypes) == static_cast<std::size_t>(DeviceShimKind::ShaderMark) + 1);

}  // namespace

const DeviceShimType& DeviceShimTypeOf(DeviceShimKind kind) noexcept {
    return kDeviceShimTypes[static_cast<std::size_t>(kind)];
}

}  // namespace zeb9
