#include "model/device_model.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

namespace zeb9::model {
namespace {

// Whether the host filled entry `index` of its table; the entries differ in type, so the
// pointer is read by its place in the table.
bool hostHasEntry(const ddi::D3DDDI_DEVICEFUNCS& funcs, std::size_t index) {
    std::uintptr_t entry = 0;
    std::memcpy(&entry, reinterpret_cast<const unsigned char*>(&funcs) + index * sizeof(void*), sizeof entry);
    return entry != 0;
}

template <std::size_t Alternative>
void build(ShimModel& shim, EntrySet& hooked, const Host& host, bool haveTable, Allocations& allocations) {
    using Shim = std::variant_alternative_t<Alternative, ShimModel>;
    if (haveTable) {
        hooked.set(ddi::entry_index::pfnDestroyDevice);
        for (const std::size_t index : Shim::kTakenOver) hooked.set(index, hostHasEntry(host.funcs, index));
    }
    shim.emplace<Alternative>(host, allocations);
}

template <std::size_t... Alternatives>
void buildKind(std::size_t kind, ShimModel& shim, EntrySet& hooked, const Host& host, bool haveTable,
               Allocations& allocations, std::index_sequence<0, Alternatives...>) {
    ((kind == Alternatives ? build<Alternatives>(shim, hooked, host, haveTable, allocations) : void()), ...);
}

template <std::size_t... Alternatives>
std::vector<std::size_t> takenOverBy(std::size_t kind, std::index_sequence<0, Alternatives...>) {
    std::vector<std::size_t> entries;
    const auto add = [&](auto&& list) { entries.insert(entries.end(), std::begin(list), std::end(list)); };
    ((kind == Alternatives ? add(std::variant_alternative_t<Alternatives, ShimModel>::kTakenOver) : void()), ...);
    return entries;
}

}  // namespace

std::vector<std::size_t> TakenOverBy(ShimKind kind) {
    if (kind == ShimKind::None) return {};
    std::vector<std::size_t> entries =
        takenOverBy(static_cast<std::size_t>(kind), std::make_index_sequence<std::variant_size_v<ShimModel>>{});
    entries.push_back(ddi::entry_index::pfnDestroyDevice);
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    return entries;
}

DeviceModel::DeviceModel(const ddi::D3DDDIARG_CREATEDEVICE& createData, std::size_t tableLength, ShimKind kind,
                         Allocations& allocations) {
    host_.hDevice = createData.hDevice;
    const bool haveTable = createData.pDeviceFuncs != nullptr;
    // Nothing past the runtime's table is read.
    if (haveTable) std::memcpy(&host_.funcs, createData.pDeviceFuncs, tableLength * sizeof(void*));
    if (kind == ShimKind::None) return;

    buildKind(static_cast<std::size_t>(kind), shim_, hooked_, host_, haveTable, allocations,
              std::make_index_sequence<std::variant_size_v<ShimModel>>{});
    // The shim is published only once it is fully built; any non-null address stands in.
    host_.header().shim = &shim_;
}

ddi::HRESULT DeviceModel::destroy() {
    if (!hasShim()) {
        // The runtime's table still leads to the end of a shim that has ended, such as on a retry
        // of a destroy the host failed: the host's function went with the shim.
        if (hooked_[ddi::entry_index::pfnDestroyDevice]) return ddi::E_INVALIDARG;
        return host_.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDestroyDevice>();
    }

    std::visit(
        [this](auto& shim) {
            if constexpr (requires { shim.beforeDestroy(host_); }) shim.beforeDestroy(host_);
        },
        shim_);
    host_.header().shim = nullptr;
    const ddi::HRESULT result = host_.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDestroyDevice>();
    // Released whatever the host answered; the host's record is not touched again. The
    // runtime's table keeps the hooks.
    shim_.emplace<std::monostate>();
    return result;
}

}  // namespace zeb9::model
