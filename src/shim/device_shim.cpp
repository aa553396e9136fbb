#include "shim/device_shim.hpp"

namespace zeb9 {

ddi::D3DDDI_DEVICEFUNCS* ConstructDeviceShim(DeviceShim& shim, DeviceShim::Release release,
                                             ddi::D3DDDIARG_CREATEDEVICE& createData) noexcept {
    shim.release = release;
    shim.hostDestroyDevice = nullptr;
    shim.host.pfnColorFill = nullptr;
    ddi::D3DDDI_DEVICEFUNCS* table = createData.pDeviceFuncs;
    if (table == nullptr) return nullptr;
    // A device gets a shim only where the host supplied pfnDestroyDevice, so this entry is taken
    // without the null test.
    shim.hostDestroyDevice = table->pfnDestroyDevice;
    table->pfnDestroyDevice = DestroyDeviceHook;
    shim.host.pfnColorFill = table->pfnColorFill;
    return table;
}

ddi::HRESULT ZEB9_APIENTRY DestroyDeviceHook(ddi::HANDLE hDevice) noexcept {
    host::DeviceShimHeader& device = host::HostDevice(hDevice);
    auto* shim = static_cast<DeviceShim*>(device.shim);
    // A destroy after ours, such as a retry of one the host failed: the host's function went with
    // the shim, and nothing of ours is left to end.
    if (shim == nullptr) return ddi::E_INVALIDARG;
    device.shim = nullptr;
    const ddi::PFND3DDDI_DESTROYDEVICE hostDestroy = shim->hostDestroyDevice;
    // The record is the host's again from here on.
    const ddi::HRESULT result = hostDestroy(hDevice);
    shim->release(shim);
    return result;
}

}  // namespace zeb9
