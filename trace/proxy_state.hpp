// What the proxy keeps of each adapter and device: the functions on either side of the library
// that its wrappers call, and what the contract checks need. Adapters and devices are found by
// their handles in tables that readers search without a lock; a state is never freed, so that a
// late call on a closed adapter or a destroyed device still finds where to go.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ddi/ddi.hpp"
#include "trace/proxy_platform.hpp"
#include "trace/trace_format.hpp"

namespace zeb9::trace {

// A table entry's value: a function's address, or 0.
using Entry = std::uintptr_t;

// The shader handles alive on one side of one device. Only that device's calls touch it, and
// those never overlap.
class HandleSet {
public:
    HandleSet() = default;
    ~HandleSet();
    HandleSet(const HandleSet&) = delete;
    HandleSet& operator=(const HandleSet&) = delete;

    void add(std::uintptr_t handle) noexcept;
    void remove(std::uintptr_t handle) noexcept;
    // True also once the set could not grow: it then says nothing it cannot be sure of.
    bool holds(std::uintptr_t handle) const noexcept;

private:
    std::uintptr_t* slots_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;  // live handles and deleted marks
    bool lost_ = false;
};

struct AdapterState {
    ddi::HANDLE hAdapter = nullptr;
    Entry host[kAdapterFuncCount] = {};     // the host's functions, called by the host-side wrappers
    Entry library[kAdapterFuncCount] = {};  // what the library left in the table, called for the runtime
    ddi::UINT versionInUse = 0;
    std::atomic<bool> open{false};      // as the runtime sees it: until its close succeeds
    std::atomic<bool> hostOpen{false};  // as the host sees it: until the host's close succeeds
    AdapterState* next = nullptr;       // every state, newest first
};

struct DeviceState {
    ddi::HANDLE hDevice = nullptr;
    const AdapterState* adapter = nullptr;
    std::size_t entries = 0;  // of the runtime's table, as far as the proxy touches it
    Entry host[ddi::kDeviceFuncCount] = {};
    Entry library[ddi::kDeviceFuncCount] = {};
    std::atomic<bool> destroyed{false};  // the host's pfnDestroyDevice succeeded: its record is gone
    unsigned char lastRecord[ZEB9_DEVICE_HEADER_SIZE] = {};
    HandleSet runtimeShaders[2];  // by rules::ShaderStage: the handles the runtime got back
    HandleSet hostShaders[2];     // the handles the host gave the library
    DeviceState* next = nullptr;
};

AdapterState* FindAdapter(const void* hAdapter) noexcept;
DeviceState* FindDevice(const void* hDevice) noexcept;
// A new state for the handle, found from now on in place of any earlier one; null when the
// table is full of live ones or memory is short.
AdapterState* AddAdapter(ddi::HANDLE hAdapter) noexcept;
DeviceState* AddDevice(ddi::HANDLE hDevice) noexcept;

// A counted entry's host function when every device so far has the same one, which saves the
// counted call a search; 0 while no device has one and kEntriesDiffer once two differ.
inline constexpr Entry kEntriesDiffer = 1;
extern std::atomic<Entry> gSharedHostEntry[ddi::kDeviceFuncCount];
void ShareHostEntry(std::size_t slot, Entry entry) noexcept;

// Adapter functions the library has put in tables: a table holding one is one it hooked.
bool IsLibraryAdapterEntry(Entry entry) noexcept;
void NoteLibraryAdapterEntry(Entry entry) noexcept;

// The shipped library's OpenZEB9, once StartProxy found it.
using OpenFunction = std::int32_t(ZEB9_APIENTRY*)(ddi::D3DDDIARG_OPENADAPTER* pOpenData);
struct ProxyStart {
    OpenFunction libraryOpen = nullptr;
    bool recording = false;
};
// Loads the library and opens the recording, the first time only; every thread that calls
// it at once waits for that first one.
const ProxyStart& StartProxy() noexcept;

// The recording's folder, with a trailing separator.
const platform::Path& RecordingFolder() noexcept;

}  // namespace zeb9::trace
