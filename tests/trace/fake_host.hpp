// A small host driver and runtime for the proxy's tests, which can break the host contract in
// each of the ways the proxy checks: null adapter functions or device entries, a device table
// shorter than the version says, calls the contract rules out. Every call that reaches the host
// is logged as a line of text (its arguments, what they point to and the device record's header
// at the call), and so is every result the runtime gets, so that a run through the proxy can be
// compared line by line with a run of the library alone.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ddi/ddi.hpp"
#include "host/host_records.hpp"

namespace zeb9::trace_test {

// Zero, padding and all, as the host logs a record's bytes whole (a copy need not keep padding).
template <typename Record>
void Zero(Record& record) {
    std::memset(&record, 0, sizeof record);
}

using OpenFunction = std::int32_t(ZEB9_APIENTRY*)(ddi::D3DDDIARG_OPENADAPTER* pOpenData);

struct HostOptions {
    std::uint32_t runtimeVersion = 0x6001;
    std::uint32_t driverVersion = 0x6001;
    std::bitset<3> nullAdapterFunctions;
    std::bitset<ddi::kDeviceFuncCount> nullDeviceEntries;
    // The runtime's device table, 0 for as long as the version says; a page that faults follows it.
    std::size_t runtimeTableEntries = 0;
};

class FakeHost;

class FakeDevice {
public:
    struct Record {
        host::DeviceShimHeader header;
        FakeDevice* owner;
    };

    FakeDevice(FakeHost& host, std::size_t tableEntries, int number);
    ~FakeDevice();
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    ddi::HANDLE handle() { return &record_; }
    FakeHost& host() { return host_; }
    int number() const { return number_; }
    bool destroyCalled() const { return destroyCalled_; }
    const ddi::D3DDDI_DEVICEFUNCS& runtimeTable() const { return *table_; }
    ddi::D3DDDIARG_CREATEDEVICE& createData() { return createData_; }

    // A call through the runtime's table, as the runtime makes it; its result is logged.
    template <auto Member, typename... Args>
    ddi::HRESULT call(Args... args) {
        const ddi::HRESULT result = ((*table_).*Member)(handle(), args...);
        if constexpr (ddi::DeviceEntry<Member>::index == ddi::entry_index::pfnDestroyDevice) destroyCalled_ = true;
        logResult(ddi::DeviceEntry<Member>::index, result);
        return result;
    }

    // The host's side.
    void hostCreate(ddi::D3DDDIARG_CREATEDEVICE& createData);
    ddi::HANDLE newHandle() { return reinterpret_cast<ddi::HANDLE>(std::uintptr_t{0x1000} + 16 * ++handlesMade_); }

private:
    void logResult(std::size_t index, ddi::HRESULT result);

    FakeHost& host_;
    int number_;
    Record record_{};
    std::size_t tableEntries_;
    ddi::D3DDDI_DEVICEFUNCS* table_;
    ddi::D3DDDIARG_CREATEDEVICE createData_{};
    std::uintptr_t handlesMade_ = 0;
    bool destroyCalled_ = false;
};

class FakeHost {
public:
    explicit FakeHost(const HostOptions& options = {});
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // Fills the adapter record and table and calls OpenZEB9; then again on the same table.
    std::int32_t open(OpenFunction openZEB9);
    std::int32_t openAgain();

    // The runtime's calls through the adapter table.
    ddi::HRESULT getCaps(const ddi::D3DDDIARG_GETCAPS* query);
    FakeDevice& createDevice(std::uint32_t flags = 0);
    ddi::HRESULT close();
    // As the runtime ends a process: destroys the devices it can that are left, then closes the
    // adapter if it is open.
    void end();

    ddi::HANDLE handle() { return record_.data(); }
    const HostOptions& options() const { return options_; }
    ddi::D3DDDIARG_OPENADAPTER& openData() { return openData_; }
    std::vector<std::string> log() const;
    void note(std::string line);

private:
    HostOptions options_;
    OpenFunction openZEB9_ = nullptr;
    std::vector<unsigned char> record_;
    ddi::D3DDDI_ADAPTERFUNCS funcs_{};
    ddi::D3DDDIARG_OPENADAPTER openData_{};
    std::vector<std::unique_ptr<FakeDevice>> devices_;
    bool closed_ = false;
    mutable std::mutex logLock_;
    std::vector<std::string> log_;
};

}  // namespace zeb9::trace_test
