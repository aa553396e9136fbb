// One device as the model sees it: the base every shim shares (the saved host table, the
// entries that hold a hook, the end of the shim with its device) and the application's
// shim model, if the device has one.
#pragma once

#include <concepts>
#include <memory>
#include <variant>
#include <vector>

#include "model/draw_time_pixel_shader_model.hpp"
#include "model/draw_time_vertex_shader_model.hpp"
#include "model/model.hpp"
#include "model/redundant_blit_model.hpp"
#include "model/render_target_clear_model.hpp"
#include "model/shader_mark_model.hpp"
#include "model/shader_substitution_model.hpp"
#include "model/two_light_shader_model.hpp"

namespace zeb9::model {

using ShimModel = std::variant<std::monostate, ShaderSubstitutionModel, DrawTimePixelShaderModel, TwoLightShaderModel,
                               DrawTimeVertexShaderModel, RenderTargetClearModel, RedundantBlitModel, ShaderMarkModel>;

// Which shim a device gets: the index of its alternative in ShimModel.
enum class ShimKind : std::size_t {
    None = 0,
    ShaderSubstitution,
    DrawTimePixelShader,
    TwoLightShader,
    DrawTimeVertexShader,
    RenderTargetClear,
    RedundantBlit,
    ShaderMark,
};

// The entries a shim of the kind puts hooks in where the host has them, ascending.
std::vector<std::size_t> TakenOverBy(ShimKind kind);

class DeviceModel {
public:
    // The device the host has just created, whose table holds tableLength entries; those
    // past it count as entries the host did not supply. With a shim kind, builds the base
    // and the shim (which may call the host) and stores the shim in the record's shim field.
    DeviceModel(const ddi::D3DDDIARG_CREATEDEVICE& createData, std::size_t tableLength, ShimKind kind,
                Allocations& allocations);
    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    const Host& host() const { return host_; }
    bool hasShim() const { return shim_.index() != 0; }
    // Entries of the runtime's table that hold one of the library's hooks.
    const EntrySet& hooked() const { return hooked_; }

    // A runtime call of an entry: the shim's hook where it has one, else the host.
    template <auto Member, typename... Args>
    ddi::HRESULT call(Args... args) {
        constexpr std::size_t index = ddi::DeviceEntry<Member>::index;
        if constexpr (index == ddi::entry_index::pfnDestroyDevice) {
            static_assert(sizeof...(Args) == 0);
            return destroy();
        } else {
            if (hooked_[index]) {
                ddi::HRESULT result = ddi::S_OK;
                bool handled = false;
                std::visit(
                    [&](auto& shim) {
                        handled = Dispatch<ddi::DeviceEntry<Member>::index>(shim, host_, result, args...);
                    },
                    shim_);
                if (handled) return result;
            }
            return host_.call<Member>(args...);
        }
    }

private:
    template <std::size_t Index, typename Shim, typename... Args>
    static bool Dispatch(Shim& shim, const Host& host, ddi::HRESULT& result, Args... args) {
        if constexpr (requires { shim.on(At<Index>{}, host, args...); }) {
            result = shim.on(At<Index>{}, host, args...);
            return true;
        } else if constexpr (requires {
                                 { shim.before(At<Index>{}, host) } -> std::same_as<ddi::HRESULT>;
                             }) {
            // A failure of the shim's own work is the call's result, and the host is not called.
            const ddi::HRESULT before = shim.before(At<Index>{}, host);
            if (before >= 0) return false;
            result = before;
            return true;
        } else {
            if constexpr (requires { shim.before(At<Index>{}, host); }) shim.before(At<Index>{}, host);
            return false;
        }
    }

    // The device's end: the shim's own work first, then clearing the shim field, the host's
    // pfnDestroyDevice and the release of the shim.
    ddi::HRESULT destroy();

    Host host_;
    EntrySet hooked_;
    ShimModel shim_;
};

}  // namespace zeb9::model
