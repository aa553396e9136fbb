/*
 * Plays the host driver for the benchmarks. The constructor plants the adapter's own address in
 * the record that serves as its handle, which is how the static adapter functions get back to the
 * object. open gives the library that handle and a function table. createDevice then goes through
 * the table as it stands afterwards and ends in hostCreateDevice, which fills the slot's device
 * table and swaps the handle for the slot's record. The order is therefore open, createDevice,
 * destroyDevice, close.
 */
#include "bench_host.hpp"

#include <cstring>
#include <type_traits>

namespace zeb9::bench {

using namespace ddi;

namespace {

// Only its address is used, as a non-null value for the reserved table entry.
unsigned char reservedEntryTarget;

BenchAdapter::DeviceRecord& RecordOf(HANDLE hDevice) { return *static_cast<BenchAdapter::DeviceRecord*>(hDevice); }

// Every device entry: nothing but its result (and a count), defined apart from the
// benchmarks so that a call through the host's table stays a real call.
template <typename Function>
struct Entry;

template <typename Result, typename... Args>
struct Entry<Result(ZEB9_APIENTRY*)(HANDLE, Args...)> {
    // The choice is made at compile time, so the trivial entry holds no test and touches no
    // memory.
    template <bool Counting>
    static Result ZEB9_APIENTRY call(HANDLE hDevice, Args...) {
        if constexpr (Counting) ++RecordOf(hDevice).hostCalls;
        if constexpr (std::is_void_v<Result>) {
            return;
        } else {
            return S_OK;
        }
    }
    static auto entry(bool counting) { return counting ? &call<true> : &call<false>; }
};

// The reserved entry is data, not a function.
template <>
struct Entry<void*> {
    static void* entry(bool) { return &reservedEntryTarget; }
};

// Distinct, never dereferenced.
HANDLE NewHandle(BenchAdapter::DeviceRecord& record) {
    // The counter is raised before use, so a device's handles run 0x10010, 0x10020 and so on, and
    // none is null. Each device counts from zero again, so two devices give out equal values.
    return reinterpret_cast<HANDLE>(std::uintptr_t{0x10000} + 16 * ++record.handlesMade);
}

template <bool Counting, typename Record>
HRESULT ZEB9_APIENTRY CreateShader(HANDLE hDevice, Record* pData, const UINT*) {
    BenchAdapter::DeviceRecord& record = RecordOf(hDevice);
    if constexpr (Counting) ++record.hostCalls;
    // The caller learns the handle only through this field of its own record.
    pData->ShaderHandle = NewHandle(record);
    return S_OK;
}

template <HANDLE BenchAdapter::DeviceRecord::*Bound>
HRESULT ZEB9_APIENTRY CountingSetShader(HANDLE hDevice, HANDLE hShader) {
    BenchAdapter::DeviceRecord& record = RecordOf(hDevice);
    ++record.hostCalls;
    record.*Bound = hShader;
    return S_OK;
}

D3DDDI_DEVICEFUNCS HostDeviceFuncs(bool counting) {
    D3DDDI_DEVICEFUNCS funcs{};
// Every entry first gets the plain function for its type; the assignments below then replace the
// few that must do more, so they have to come after this expansion.
#define ZEB9_HOST_ENTRY(index, member, type) funcs.member = Entry<type>::entry(counting);
    ZEB9_DEVICE_FUNCS(ZEB9_HOST_ENTRY)
#undef ZEB9_HOST_ENTRY
    funcs.pfnCreatePixelShader =
        counting ? CreateShader<true, D3DDDIARG_CREATEPIXELSHADER> : CreateShader<false, D3DDDIARG_CREATEPIXELSHADER>;
    funcs.pfnCreateVertexShaderFunc = counting ? CreateShader<true, D3DDDIARG_CREATEVERTEXSHADERFUNC>
                                               : CreateShader<false, D3DDDIARG_CREATEVERTEXSHADERFUNC>;
    if (counting) {
        funcs.pfnSetPixelShader = CountingSetShader<&BenchAdapter::DeviceRecord::pixelShader>;
        funcs.pfnSetVertexShaderFunc = CountingSetShader<&BenchAdapter::DeviceRecord::vertexShader>;
    }
    return funcs;
}

BenchAdapter& AdapterOf(HANDLE hAdapter) {
    BenchAdapter* adapter;
    // Reads back the pointer that the constructor copied to offset 0 of the adapter record.
    std::memcpy(&adapter, hAdapter, sizeof adapter);
    return *adapter;
}

HRESULT ZEB9_APIENTRY HostGetCaps(HANDLE, const D3DDDIARG_GETCAPS*) { return S_OK; }

HRESULT ZEB9_APIENTRY HostCreateDevice(HANDLE hAdapter, D3DDDIARG_CREATEDEVICE* createData) {
    return AdapterOf(hAdapter).hostCreateDevice(*createData);
}

HRESULT ZEB9_APIENTRY HostCloseAdapter(HANDLE) { return S_OK; }

}  // namespace

BenchAdapter::BenchAdapter(const AdapterCodes& codes, HostEntries entries) : entries_(entries) {
    BenchAdapter* self = this;
    std::memcpy(record_.data(), &self, sizeof self);
    std::memcpy(record_.data() + host::kAdapterModelCodeOffset, &codes.modelCode, sizeof codes.modelCode);
    std::memcpy(record_.data() + host::kAdapterGroupCodeOffset, &codes.groupCode, sizeof codes.groupCode);
}

std::int32_t BenchAdapter::open(sim::OpenZEB9Function openZEB9) {
    runtimeFuncs_ = {HostGetCaps, HostCreateDevice, HostCloseAdapter};
    D3DDDIARG_OPENADAPTER openData{};
    openData.hAdapter = handle();
    openData.Interface = 0x6001;
    openData.Version = 0x9;
    openData.pAdapterFuncs = &runtimeFuncs_;
    return openZEB9(&openData);
}

HRESULT BenchAdapter::createDevice(std::size_t slot) {
    DeviceSlot& device = slots_[slot];
    device.createData = {};
    device.createData.hDevice = &device;  // the runtime's own handle, replaced by the host's
    device.createData.Interface = 0x6001;
    device.createData.Version = 0x9;
    device.createData.pDeviceFuncs = &device.runtimeFuncs;
    return runtimeFuncs_.pfnCreateDevice(handle(), &device.createData);
}

HRESULT BenchAdapter::hostCreateDevice(D3DDDIARG_CREATEDEVICE& createData) {
    DeviceSlot& device = *static_cast<DeviceSlot*>(createData.hDevice);
    // Zeroes the header, the handle counter and the call count, so a slot used again starts like a
    // new one.
    device.record = {};
    // Kept apart from the runtime's table, so that direct calls stay possible whatever becomes of
    // the other copy.
    device.hostFuncs = HostDeviceFuncs(entries_ == HostEntries::Counting);
    *createData.pDeviceFuncs = device.hostFuncs;
    createData.hDevice = &device.record;
    return S_OK;
}

HRESULT BenchAdapter::destroyDevice(std::size_t slot) {
    return slots_[slot].runtimeFuncs.pfnDestroyDevice(device(slot));
}

HRESULT BenchAdapter::close() { return runtimeFuncs_.pfnCloseAdapter(handle()); }

}  // namespace zeb9::bench
