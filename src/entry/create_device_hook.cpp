#include <cstddef>
#include <cstring>

#include "ddi/device_funcs.hpp"
#include "entry/adapter_hook.hpp"

namespace zeb9 {

namespace {

// A shim is released when the host's pfnDestroyDevice is called through it: without a table to
// take that entry over in, or without the entry, it would never be.
bool ShimCanEnd(const ddi::D3DDDIARG_CREATEDEVICE& createData) noexcept {
    return createData.pDeviceFuncs != nullptr && createData.pDeviceFuncs->pfnDestroyDevice != nullptr;
}

void ApplyDeviceActions(const AppRow& row, host::HostAdapter adapter,
                        ddi::D3DDDIARG_CREATEDEVICE& createData) noexcept {
    host::DeviceShimHeader& device = host::HostDevice(createData.hDevice);
    const std::int32_t group = adapter.adapterGroupCode();
    const std::int32_t model = adapter.adapterModelCode();

    for (std::size_t k = 0; k < host::kWorkaroundCount; ++k) {
        if ((row.workarounds >> k) & 1u) device.workaround[k] = 1;
    }
    if (row.removesAsyncEntries && createData.pDeviceFuncs != nullptr) {
        createData.pDeviceFuncs->pfnLockAsync = nullptr;
        createData.pDeviceFuncs->pfnUnlockAsync = nullptr;
        createData.pDeviceFuncs->pfnRename = nullptr;
    }
    if (Holds(row.modeWordWhen, group, model)) device.modeWord = host::kModeWordValue;
    if (Holds(row.deviceModelCodeWhen, group, model)) device.deviceModelCode = static_cast<std::uint32_t>(model);

    const DeviceShimFactory create = DeviceShimTypeOf(row.shim).create;
    if (create != nullptr && Holds(row.shimWhen, group, model) && ShimCanEnd(createData)) {
        // The field is the host's until a shim exists to put there.
        if (DeviceShim* shim = create(createData)) device.shim = shim;
    }
}

// A runtime of an older DDI version has a shorter device table than ours. The actions work on
// a whole table whose missing entries are null, as entries the host did not supply, and only
// the runtime's own entries are written back: nothing past its table is read or written.
void ApplyDeviceActionsToShortTable(const AppRow& row, host::HostAdapter adapter,
                                    const ddi::D3DDDIARG_CREATEDEVICE& createData, std::size_t entries) noexcept {
    ddi::D3DDDI_DEVICEFUNCS whole{};
    std::memcpy(&whole, createData.pDeviceFuncs, entries * sizeof(void*));
    // The record is copied as far as every version's record reaches; the shims read only its
    // device and its table.
    ddi::D3DDDIARG_CREATEDEVICE record{};
    std::memcpy(&record, &createData, offsetof(ddi::D3DDDIARG_CREATEDEVICE, CommandBuffer));
    record.pDeviceFuncs = &whole;
    ApplyDeviceActions(row, adapter, record);
    std::memcpy(createData.pDeviceFuncs, &whole, entries * sizeof(void*));
}

}  // namespace

ddi::HRESULT ZEB9_APIENTRY CreateDeviceHook(ddi::HANDLE hAdapter, ddi::D3DDDIARG_CREATEDEVICE* pCreateData) noexcept {
    const AdapterHook& hook = AdapterHookOf(hAdapter);
    const AppRow& row = AppRowOf(hook.appId);
    pCreateData->Flags.Value = RewriteFlags(row.flagsRewrite, pCreateData->Flags.Value);

    const ddi::HRESULT result = hook.savedCreateDevice(hAdapter, pCreateData);
    if (result != ddi::S_OK) return result;
    const std::size_t entries = ddi::DeviceFuncCountAt(hook.ddiVersion);
    if (entries < ddi::kDeviceFuncCount && pCreateData->pDeviceFuncs != nullptr) {
        ApplyDeviceActionsToShortTable(row, host::HostAdapter(hAdapter), *pCreateData, entries);
    } else {
        ApplyDeviceActions(row, host::HostAdapter(hAdapter), *pCreateData);
    }
    return result;
}

}  // namespace zeb9
