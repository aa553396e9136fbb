// A recording host driver: adapter and device records of the host's layout, the three
// adapter functions and device tables, as long as the DDI versions say, whose every entry
// logs its call and returns a result the test chooses. The test plays the runtime: it calls the tables
// that the library has seen and reads what reached the host.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ddi/ddi.hpp"
#include "host/host_records.hpp"
#include "zeb9_library.hpp"

namespace zeb9::sim {

enum class Table : std::uint8_t { Adapter, Device };

// Indices of the adapter functions, in table order.
inline constexpr std::size_t kGetCaps = 0;
inline constexpr std::size_t kCreateDevice = 1;
inline constexpr std::size_t kCloseAdapter = 2;
inline constexpr std::size_t kAdapterFuncCount = 3;

const char* AdapterFuncName(std::size_t index);
const char* DeviceFuncName(std::size_t index);

// One argument after the handle: its value as passed and, where it points to
// something of known size, a copy of that.
struct Argument {
    std::uint64_t value = 0;
    std::vector<unsigned char> bytes;

    template <typename T>
    T as() const {
        T record{};
        if (!bytes.empty())
            std::memcpy(&record, bytes.data(), bytes.size() < sizeof record ? bytes.size() : sizeof record);
        return record;
    }
};

struct HostCall {
    Table table = Table::Device;
    std::size_t index = 0;
    ddi::HANDLE handle = nullptr;
    std::vector<Argument> arguments;
    // Device calls: the header of the device record as the host read it at the call.
    host::DeviceShimHeader header{};
    // Adapter calls: the adapter record's hook slot at the call.
    void* adapterHookSlot = nullptr;
    ddi::HRESULT result = ddi::S_OK;
    // Creations: the handle the host gave the new object, or null.
    ddi::HANDLE createdHandle = nullptr;

    std::string name() const;
};

// Results for the entries of one table: queued ones first, then the standing one.
template <std::size_t Count>
class ResultScript {
public:
    void queue(std::size_t index, ddi::HRESULT result) { queued_.push_back({index, result}); }
    void always(std::size_t index, ddi::HRESULT result) { standing_[index] = result; }
    ddi::HRESULT next(std::size_t index) {
        for (auto entry = queued_.begin(); entry != queued_.end(); ++entry) {
            if (entry->index != index) continue;
            const ddi::HRESULT result = entry->result;
            queued_.erase(entry);
            return result;
        }
        return standing_[index];
    }

private:
    struct Queued {
        std::size_t index;
        ddi::HRESULT result;
    };
    // One list for every entry, in the order queued: a script holds a few at a time, and
    // a device is made often (a list per entry cost most of its making).
    std::vector<Queued> queued_;
    std::array<ddi::HRESULT, Count> standing_{};
};

// Handles for the host's next creations by an entry, in the order queued: what a recording's
// host gave, recycled ones among them. A creation with none queued gets a handle of the host's own.
class HandleScript {
public:
    void queue(std::size_t index, ddi::HANDLE handle) { queued_.push_back({index, handle}); }
    ddi::HANDLE next(std::size_t index) {
        for (auto entry = queued_.begin(); entry != queued_.end(); ++entry) {
            if (entry->index != index) continue;
            const ddi::HANDLE handle = entry->handle;
            queued_.erase(entry);
            return handle;
        }
        return nullptr;
    }

private:
    struct Queued {
        std::size_t index;
        ddi::HANDLE handle;
    };
    std::vector<Queued> queued_;
};

// What the host writes into the header of a device record it makes, before the library sees it.
struct HostRecordValues {
    std::array<std::uint8_t, host::kWorkaroundCount> workaround{};
    std::uint32_t modeWord;
    std::uint8_t shaderMark;
    std::uint32_t deviceModelCode;
};

struct AdapterCodes {
    std::int32_t groupCode = 0;
    std::int32_t modelCode = 0;
    std::uint32_t capsFilterLevel = 0;
    // The runtime's DDI version (D3DDDIARG_OPENADAPTER.Version), which sets the length of the
    // device tables it allocates, and the host's (DriverVersion) as it stands when OpenZEB9
    // runs; 0 when the host has not stated it yet.
    std::uint32_t runtimeVersion = 0x6001;
    std::uint32_t driverVersion = 0x6001;
};

// What the host initialises in each device record, so that any write shows.
inline constexpr std::uint32_t kHostModeWord = 0x77777777;
inline constexpr std::uint32_t kHostDeviceModelCode = 0x11111111;
inline constexpr std::uint8_t kHostShaderMark = 0x55;
// A record the host has released is filled with this byte.
inline constexpr unsigned char kReleasedRecordByte = 0xDD;
inline constexpr HostRecordValues kHostRecordValues = {{}, kHostModeWord, kHostShaderMark, kHostDeviceModelCode};

// The host's own value for the header's shim field.
void* HostShimFieldValue();

class SimulatedAdapter;

class SimulatedDevice {
public:
    // The host's device record: the header first, then the host's own fields.
    struct Record {
        host::DeviceShimHeader header;
        SimulatedDevice* owner;
    };

    SimulatedDevice(SimulatedAdapter& adapter, std::uint32_t flags,
                    const std::bitset<ddi::kDeviceFuncCount>& nullEntries);
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    SimulatedAdapter& adapter() { return adapter_; }
    bool created() const { return created_; }
    bool destroyed() const { return destroyed_; }
    ddi::HRESULT createResult() const { return createResult_; }

    // The record the application's runtime passed to pfnCreateDevice.
    const ddi::D3DDDIARG_CREATEDEVICE& createData() const { return createData_; }
    // The table the runtime reads, as the library left it. It holds runtimeTableLength()
    // entries, and a page that faults when touched follows them.
    const ddi::D3DDDI_DEVICEFUNCS& runtimeFuncs() const { return *runtimeFuncs_; }
    std::size_t runtimeTableLength() const { return runtimeEntries_; }
    // The table as the host filled it: hostTableLength() entries, null after them.
    const ddi::D3DDDI_DEVICEFUNCS& hostFuncs() const { return hostFuncs_; }
    std::size_t hostTableLength() const { return hostEntries_; }
    // Indices of the runtime's table where the two tables differ.
    std::vector<std::size_t> entriesChangedByLibrary() const;
    // True also for an entry past the runtime's table, which it cannot call.
    bool runtimeEntryIsNull(std::size_t index) const;
    bool entryChangedByLibrary(std::size_t index) const;

    ddi::HANDLE handle() { return &record_; }
    const host::DeviceShimHeader& header() const { return record_.header; }
    bool recordReleasedUntouched() const;

    ResultScript<ddi::kDeviceFuncCount>& results() { return results_; }
    HandleScript& handles() { return handles_; }

    // Calls an entry of the runtime's table, as the runtime does.
    template <auto Member, typename... Args>
    ddi::HRESULT call(Args... args) {
        return ((*runtimeFuncs_).*Member)(handle(), args...);
    }
    ddi::HRESULT destroy() {
        destroyCalled_ = true;
        return call<&ddi::D3DDDI_DEVICEFUNCS::pfnDestroyDevice>();
    }
    // The runtime destroys a device once, whatever the host answered.
    bool destroyCalled() const { return destroyCalled_; }
    // For a runtime that destroyed the device by a way of its own.
    void markDestroyCalled() { destroyCalled_ = true; }

    // The host's side, reached from the recording entries.
    ddi::HRESULT hostCreate(ddi::D3DDDIARG_CREATEDEVICE& createData);
    ddi::HRESULT record(std::size_t index, std::vector<Argument> arguments);
    void hostDestroyed();
    // The handle for a new object made by the entry at `index`.
    ddi::HANDLE newHandle(std::size_t index);

private:
    friend class SimulatedAdapter;

    SimulatedAdapter& adapter_;
    std::bitset<ddi::kDeviceFuncCount> nullEntries_;
    Record record_{};
    ddi::D3DDDIARG_CREATEDEVICE createData_{};
    std::size_t runtimeEntries_;
    std::size_t hostEntries_;
    ddi::D3DDDI_DEVICEFUNCS* runtimeFuncs_;
    ddi::D3DDDI_DEVICEFUNCS hostFuncs_{};
    ResultScript<ddi::kDeviceFuncCount> results_;
    HandleScript handles_;
    HostRecordValues recordValues_;
    ddi::HRESULT createResult_ = ddi::S_OK;
    bool created_ = false;
    bool destroyed_ = false;
    bool destroyCalled_ = false;
};

class SimulatedAdapter {
public:
    explicit SimulatedAdapter(const AdapterCodes& codes = {});
    // Tears down as the runtime does when a process ends: destroys the devices still alive,
    // then closes the adapter, so that the library releases what it holds.
    ~SimulatedAdapter();
    SimulatedAdapter(const SimulatedAdapter&) = delete;
    SimulatedAdapter& operator=(const SimulatedAdapter&) = delete;

    // The host's OpenAdapter: fills the record and the adapter table, then calls OpenZEB9.
    std::int32_t open(const Zeb9Library& library) { return open(library.openZEB9()); }
    std::int32_t open(OpenZEB9Function openZEB9);

    // The runtime's calls through the adapter table the library has seen.
    ddi::HRESULT getCaps(const ddi::D3DDDIARG_GETCAPS* query);
    SimulatedDevice& createDevice(std::uint32_t flags = 0, const std::bitset<ddi::kDeviceFuncCount>& nullEntries = {});
    ddi::HRESULT close();

    const ddi::D3DDDI_ADAPTERFUNCS& hostFuncs() const { return hostFuncs_; }
    const ddi::D3DDDI_ADAPTERFUNCS& runtimeFuncs() const { return runtimeFuncs_; }
    // The record the host passed to OpenZEB9.
    const ddi::D3DDDIARG_OPENADAPTER& openData() const { return openData_; }
    // How many entries the runtime allocates in a device table, and how many of them the host fills.
    std::size_t runtimeTableLength() const;
    std::size_t hostTableLength() const;
    ddi::HANDLE handle() { return record_.data(); }
    // The library's field of the adapter record; what it points to is the library's own.
    void* adapterHookSlot() const;
    bool closed() const { return closed_; }
    bool recordReleasedUntouched() const;

    // The format list the host reports.
    std::vector<ddi::FORMATOP>& formats() { return formats_; }
    ResultScript<kAdapterFuncCount>& results() { return results_; }
    // Results for the next device's entries, from its creation on: the library may call
    // the device before the runtime has seen it.
    ResultScript<ddi::kDeviceFuncCount>& nextDeviceResults() { return nextDeviceResults_; }
    HandleScript& nextDeviceHandles() { return nextDeviceHandles_; }
    // What the host writes into the header of each device record it makes from now on.
    HostRecordValues& recordValues() { return recordValues_; }
    const std::vector<HostCall>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    // From now on the host gives the handle of the shader or resource it deleted last to the
    // next object it makes, as drivers that recycle their objects do.
    void recycleHandles() { recyclesHandles_ = true; }

    // The host's side, reached from its adapter functions and its devices.
    ddi::HRESULT hostGetCaps(const ddi::D3DDDIARG_GETCAPS* query);
    ddi::HRESULT hostCreateDevice(ddi::D3DDDIARG_CREATEDEVICE* createData);
    ddi::HRESULT hostClose();
    void log(HostCall call) { calls_.push_back(std::move(call)); }
    HostCall& lastCall() { return calls_.back(); }
    ddi::HANDLE newHandle();
    // A handle the host was told to give: alive from now on, as one of its own.
    void handleGiven(ddi::HANDLE handle);
    void handleDeleted(ddi::HANDLE handle);

private:
    HostCall adapterCall(std::size_t index);

    // Offset 0 holds the simulator's own pointer; the library's fields lie beyond.
    std::array<unsigned char, 0x1400> record_{};
    AdapterCodes codes_;
    ddi::D3DDDIARG_OPENADAPTER openData_{};
    ddi::D3DDDI_ADAPTERFUNCS hostFuncs_{};
    ddi::D3DDDI_ADAPTERFUNCS runtimeFuncs_{};
    std::vector<ddi::FORMATOP> formats_;
    ResultScript<kAdapterFuncCount> results_;
    ResultScript<ddi::kDeviceFuncCount> nextDeviceResults_;
    HandleScript nextDeviceHandles_;
    HostRecordValues recordValues_ = kHostRecordValues;
    std::vector<HostCall> calls_;
    std::vector<std::unique_ptr<SimulatedDevice>> devices_;
    std::uintptr_t nextHandle_ = 0x10000;
    bool recyclesHandles_ = false;
    // The handles made and not yet deleted, and, while recycling, those deleted, last at the back.
    std::set<ddi::HANDLE> liveHandles_;
    std::vector<ddi::HANDLE> deletedHandles_;
    bool opened_ = false;
    bool closed_ = false;
};

static_assert(host::kHostAdapterMinimumSize <= 0x1400);

// True while the simulator's own code runs, as host or as runtime: allocations made
// then are the simulator's, not the library's.
bool InSimulatorCode();

}  // namespace zeb9::sim
