/*
 * Maps each DeviceShimKind to its description through one constant table of pointers.
 * DeviceShimTypeOf indexes it and DeviceShimTypes exposes it whole, so a row's position is its
 * kind in both.
 */
#include "apps/device_shim_catalog.hpp"

#include <iterator>

#include "apps/draw_time_pixel_shader_shim.hpp"
#include "apps/draw_time_vertex_shader_shim.hpp"
#include "apps/redundant_blit_shim.hpp"
#include "apps/render_target_clear_shim.hpp"
#include "apps/shader_mark_shim.hpp"
#include "apps/shader_substitution_shim.hpp"
#include "apps/two_light_shader_shim.hpp"

namespace zeb9 {

namespace {

constexpr DeviceShimType kNoShim = {.name = "none"};

// Indexed by DeviceShimKind; each row lives beside its shim's take-overs.
constexpr const DeviceShimType* kDeviceShimTypes[] = {
    &kNoShim,
    &kShaderSubstitutionShimType,
    &kDrawTimePixelShaderShimType,
    &kTwoLightShaderShimType,
    &kDrawTimeVertexShaderShimType,
    &kRenderTargetClearShimType,
    &kRedundantBlitShimType,
    &kShaderMarkShimType,
};
// ShaderMark is 7, so 8 rows are required. Only the count is checked, not the order of the rows.
static_assert(std::size(kDeviceShimTypes) == static_cast<std::size_t>(DeviceShimKind::ShaderMark) + 1);

}  // namespace

// The index is not range-checked: kind must be a declared enumerator.
const DeviceShimType& DeviceShimTypeOf(DeviceShimKind kind) noexcept {
    return *kDeviceShimTypes[static_cast<std::size_t>(kind)];
}

std::span<const DeviceShimType* const> DeviceShimTypes() noexcept { return kDeviceShimTypes; }

}  // namespace zeb9
