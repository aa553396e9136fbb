// A host driver for the hook benchmarks: the adapter and device records and tables a
// host hands the library, with device entries that only return S_OK (the shader
// creations also hand out a new handle, as the shims keep them), so that what a hook
// adds to a call is all that differs between a direct host call and a hooked one.
// The recording simulator would copy every argument and swamp that.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ddi/ddi.hpp"
#include "host/host_records.hpp"
#include "zeb9_library.hpp"

namespace zeb9::bench {

struct AdapterCodes {
    std::int32_t groupCode = 0;
    std::int32_t modelCode = 0;
};

// Trivial entries for measuring; counting ones for checking that a case measures the
// path it names: how many calls reached the host and which shaders it was last given.
enum class HostEntries : std::uint8_t { Trivial, Counting };

// One adapter with at most one device at a time in each of its slots. The calls of two
// slots' devices touch nothing in common, so that threads can drive one each.
class BenchAdapter {
public:
    // The host's device record: the header first, then the host's own fields.
    struct DeviceRecord {
        host::DeviceShimHeader header;
        std::uintptr_t handlesMade;
        std::uint64_t hostCalls;
        ddi::HANDLE pixelShader;
        ddi::HANDLE vertexShader;
    };

    static constexpr std::size_t kDeviceSlots = 8;

    explicit BenchAdapter(const AdapterCodes& codes, HostEntries entries = HostEntries::Trivial);
    BenchAdapter(const BenchAdapter&) = delete;
    BenchAdapter& operator=(const BenchAdapter&) = delete;

    // The host's OpenAdapter: fills the adapter table, then calls OpenZEB9.
    std::int32_t open(sim::OpenZEB9Function openZEB9);
    // The runtime's calls through the adapter table the library has seen.
    ddi::HRESULT createDevice(std::size_t slot = 0);
    ddi::HRESULT destroyDevice(std::size_t slot = 0);
    ddi::HRESULT close();

    ddi::HANDLE handle() { return record_.data(); }
    ddi::HANDLE device(std::size_t slot = 0) { return &slots_[slot].record; }
    // What the host's device record holds in its shim field.
    const void* deviceShim(std::size_t slot = 0) const { return slots_[slot].record.header.shim; }
    const host::DeviceShimHeader& deviceHeader(std::size_t slot = 0) const { return slots_[slot].record.header; }
    // With HostEntries::Counting: device calls that reached the host, and the shaders
    // its pfnSetPixelShader and pfnSetVertexShaderFunc were last given.
    std::uint64_t hostCalls() const { return slots_[0].record.hostCalls; }
    ddi::HANDLE hostPixelShader() const { return slots_[0].record.pixelShader; }
    ddi::HANDLE hostVertexShader() const { return slots_[0].record.vertexShader; }
    // The device table as the host filled it: a call through it is a direct host call.
    const ddi::D3DDDI_DEVICEFUNCS& hostDeviceFuncs(std::size_t slot = 0) const { return slots_[slot].hostFuncs; }
    // The device table the runtime reads, as the library left it.
    const ddi::D3DDDI_DEVICEFUNCS& runtimeDeviceFuncs(std::size_t slot = 0) const { return slots_[slot].runtimeFuncs; }

    // The host's side, reached from its adapter functions.
    ddi::HRESULT hostCreateDevice(ddi::D3DDDIARG_CREATEDEVICE& createData);

private:
    HostEntries entries_;
    // Offset 0 holds this object's address; the library's fields lie beyond.
    alignas(16) std::array<unsigned char, 0x1400> record_{};
    ddi::D3DDDI_ADAPTERFUNCS runtimeFuncs_{};
    struct DeviceSlot {
        DeviceRecord record;
        ddi::D3DDDIARG_CREATEDEVICE createData;
        ddi::D3DDDI_DEVICEFUNCS hostFuncs;
        ddi::D3DDDI_DEVICEFUNCS runtimeFuncs;
    };
    std::array<DeviceSlot, kDeviceSlots> slots_{};
};

static_assert(host::kHostAdapterMinimumSize <= 0x1400);

}  // namespace zeb9::bench
