#include "bench_host.hpp"

#include <cstring>
#include <type_traits>

namespace zeb9::bench {

using namespace ddi;

namespace {

unsigned char reservedEntryTarget;

// Every device entry: nothing but its result, defined apart from the benchmarks so
// that a call through the host's table stays a real call.
template <typename Function>
struct TrivialEntry;

template <typename Result, typename... Args>
struct TrivialEntry<Result(ZEB9_APIENTRY*)(HANDLE, Args...)> {
    static Result ZEB9_APIENTRY call(HANDLE, Args...) {
        if constexpr (std::is_void_v<Result>) {
            return;
        } else {
            return S_OK;
        }
    }
    static auto entry() { return &call; }
};

// The reserved entry is data, not a function.
template <>
struct TrivialEntry<void*> {
    static void* entry() { return &reservedEntryTarget; }
};

D3DDDI_DEVICEFUNCS TrivialDeviceFuncs() {
    D3DDDI_DEVICEFUNCS funcs{};
#define ZEB9_TRIVIAL_ENTRY(index, member, type) funcs.member = TrivialEntry<type>::entry();
    ZEB9_DEVICE_FUNCS(ZEB9_TRIVIAL_ENTRY)
#undef ZEB9_TRIVIAL_ENTRY
    return funcs;
}

HRESULT ZEB9_APIENTRY CountingBlt(HANDLE hDevice, const D3DDDIARG_BLT*) {
    ++static_cast<BenchAdapter::DeviceRecord*>(hDevice)->hostBlits;
    return S_OK;
}

BenchAdapter& AdapterOf(HANDLE hAdapter) {
    BenchAdapter* adapter;
    std::memcpy(&adapter, hAdapter, sizeof adapter);
    return *adapter;
}

HRESULT ZEB9_APIENTRY HostGetCaps(HANDLE, const D3DDDIARG_GETCAPS*) { return S_OK; }

HRESULT ZEB9_APIENTRY HostCreateDevice(HANDLE hAdapter, D3DDDIARG_CREATEDEVICE* createData) {
    return AdapterOf(hAdapter).hostCreateDevice(*createData);
}

HRESULT ZEB9_APIENTRY HostCloseAdapter(HANDLE) { return S_OK; }

}  // namespace

BenchAdapter::BenchAdapter(const AdapterCodes& codes, BlitEntry blitEntry) : blitEntry_(blitEntry) {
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

HRESULT BenchAdapter::createDevice() {
    createData_ = {};
    createData_.hDevice = this;  // the runtime's own handle, replaced by the host's
    createData_.Interface = 0x6001;
    createData_.Version = 0x9;
    createData_.pDeviceFuncs = &runtimeDeviceFuncs_;
    return runtimeFuncs_.pfnCreateDevice(handle(), &createData_);
}

HRESULT BenchAdapter::hostCreateDevice(D3DDDIARG_CREATEDEVICE& createData) {
    device_ = {};
    hostDeviceFuncs_ = TrivialDeviceFuncs();
    if (blitEntry_ == BlitEntry::Counting) hostDeviceFuncs_.pfnBlt = CountingBlt;
    *createData.pDeviceFuncs = hostDeviceFuncs_;
    createData.hDevice = &device_;
    return S_OK;
}

HRESULT BenchAdapter::destroyDevice() { return runtimeDeviceFuncs_.pfnDestroyDevice(device()); }

HRESULT BenchAdapter::close() { return runtimeFuncs_.pfnCloseAdapter(handle()); }

}  // namespace zeb9::bench
