/*
 * Plays both the host driver and the runtime around a library under test, and records what reaches
 * the host. SimulatedAdapter::open offers the library an adapter table; createDevice calls through
 * that table and, once the call arrives at hostCreateDevice, the device table is filled with
 * recording entries. A call that reaches the host has its arguments copied, takes a scripted
 * result and joins the adapter's log before any handle or record changes. Handles of adapters and
 * devices are addresses of records that lead back to their owner, so both objects must stay in
 * place while calls can arrive.
 */
#include "simulated_host.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "platform.hpp"

namespace zeb9::sim {

using namespace ddi;

namespace {

// Counted per thread, so one thread's scope says nothing of another's. A depth keeps an outer
// scope in force when an inner one ends: 1, 2, 1, 0.
thread_local int simulatorCodeDepth = 0;

// Not copyable, because a copy would lower the depth on destruction without having raised it.
struct SimulatorScope {
    SimulatorScope() { ++simulatorCodeDepth; }
    ~SimulatorScope() { --simulatorCodeDepth; }
    SimulatorScope(const SimulatorScope&) = delete;
    SimulatorScope& operator=(const SimulatorScope&) = delete;
};

// Only the addresses of these two are used here, as non-null values that differ from each other.
unsigned char hostShimFieldTarget;
unsigned char reservedEntryTarget;

constexpr const char* kAdapterFuncNames[kAdapterFuncCount] = {"pfnGetCaps", "pfnCreateDevice", "pfnCloseAdapter"};

// Names are placed by position while the recording entries carry the list's index, so the list has
// to run in index order.
constexpr const char* kDeviceFuncNames[kDeviceFuncCount] = {
#define ZEB9_ENTRY_NAME(index, member, type) #member,
    ZEB9_DEVICE_FUNCS(ZEB9_ENTRY_NAME)
#undef ZEB9_ENTRY_NAME
};

template <typename T>
std::uint64_t AddressOf(T* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

// Keeps a pointer as its address and, for a non-null pointer to a class type, adds a shallow copy,
// since the caller may reuse the record after the call. Other pointers keep the address alone,
// because their type does not tell a length; CapturePayload fills in some of those. A negative
// integer is sign-extended: -1 becomes 0xFFFFFFFFFFFFFFFF.
template <typename T>
Argument Capture(T value) {
    Argument argument;
    if constexpr (std::is_pointer_v<T>) {
        argument.value = AddressOf(value);
        using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
        if constexpr (std::is_class_v<Pointee>) {
            if (value != nullptr) {
                argument.bytes.resize(sizeof(Pointee));
                std::memcpy(argument.bytes.data(), value, sizeof(Pointee));
            }
        }
    } else {
        argument.value = static_cast<std::uint64_t>(value);
    }
    return argument;
}

// Follows the captured address, so it must run while the caller's array is still valid, and that
// array must hold `size` bytes. A null address leaves `bytes` as it was.
void CopyBytes(Argument& argument, std::size_t size) {
    if (argument.value == 0) return;
    const auto* source = reinterpret_cast<const unsigned char*>(static_cast<std::uintptr_t>(argument.value));
    argument.bytes.assign(source, source + size);
}

// Arrays whose length another argument gives: shader code, constant registers,
// rectangles and surface lists.
void CapturePayload(std::size_t index, std::vector<Argument>& arguments) {
    namespace e = entry_index;
    // Argument 0 is the first one after the device handle. Where it is a null record, as() returns
    // zeros, so the count is 0 and nothing is copied.
    switch (index) {
        case e::pfnCreatePixelShader:
            CopyBytes(arguments[1], arguments[0].as<D3DDDIARG_CREATEPIXELSHADER>().CodeSize);
            break;
        case e::pfnCreateVertexShaderFunc:
            CopyBytes(arguments[1], arguments[0].as<D3DDDIARG_CREATEVERTEXSHADERFUNC>().Size);
            break;
        case e::pfnSetPixelShaderConst:
        case e::pfnSetPixelShaderConstI:
        case e::pfnSetVertexShaderConst:
        case e::pfnSetVertexShaderConstI:
            // A register is four 4-byte values, so a Count of 3 copies 48 bytes. The vertex
            // records are read through the pixel type, which needs Count at the same offset in
            // both.
            CopyBytes(arguments[1], std::size_t{16} * arguments[0].as<D3DDDIARG_SETPIXELSHADERCONST>().Count);
            break;
        case e::pfnSetPixelShaderConstB:
        case e::pfnSetVertexShaderConstB:
            // A boolean register is one 4-byte value: a Count of 3 copies 12 bytes.
            CopyBytes(arguments[1], std::size_t{4} * arguments[0].as<D3DDDIARG_SETPIXELSHADERCONST>().Count);
            break;
        // Here the count is an argument of its own rather than a record's field.
        case e::pfnClear: CopyBytes(arguments[2], sizeof(RECT) * arguments[1].value); break;
        case e::pfnCreateResource: {
            const auto resource = arguments[0].as<D3DDDIARG_CREATERESOURCE>();
            // The surface list hangs off the record and is no argument itself, so its copy is
            // appended and the log shows one argument more than the entry takes.
            Argument surfaces{AddressOf(resource.pSurfList), {}};
            CopyBytes(surfaces, sizeof(D3DDDI_SURFACEINFO) * resource.SurfCount);
            arguments.push_back(std::move(surfaces));
            break;
        }
        case e::pfnCreateResource2: {
            const auto resource = arguments[0].as<D3DDDIARG_CREATERESOURCE2>();
            Argument surfaces{AddressOf(resource.pSurfList), {}};
            CopyBytes(surfaces, sizeof(D3DDDI_SURFACEINFO) * resource.SurfCount);
            arguments.push_back(std::move(surfaces));
            break;
        }
        default: break;
    }
}

// A successful creation gets a new host handle in its record; other calls take none, so that a
// recycling host gives a deleted handle to the next creation, whatever came between.
template <typename T>
constexpr bool kCreates =
    std::is_same_v<T, D3DDDIARG_CREATEPIXELSHADER*> || std::is_same_v<T, D3DDDIARG_CREATEVERTEXSHADERFUNC*> ||
    std::is_same_v<T, D3DDDIARG_CREATERESOURCE*> || std::is_same_v<T, D3DDDIARG_CREATERESOURCE2*>;

void GiveHandle(D3DDDIARG_CREATEPIXELSHADER* created, HANDLE handle) { created->ShaderHandle = handle; }
void GiveHandle(D3DDDIARG_CREATEVERTEXSHADERFUNC* created, HANDLE handle) { created->ShaderHandle = handle; }
void GiveHandle(D3DDDIARG_CREATERESOURCE* created, HANDLE handle) { created->hResource = handle; }
void GiveHandle(D3DDDIARG_CREATERESOURCE2* created, HANDLE handle) { created->hResource = handle; }

// The handle must be the address of a device's Record, as hostCreate gives it out, and the device
// must still exist.
SimulatedDevice& DeviceOf(HANDLE hDevice) { return *static_cast<SimulatedDevice::Record*>(hDevice)->owner; }
// The adapter record is a raw byte array, so the owner's pointer is copied out of offset 0.
// hostClose leaves those bytes alone, which keeps this working after the close.
SimulatedAdapter& AdapterOf(HANDLE hAdapter) {
    SimulatedAdapter* adapter;
    std::memcpy(&adapter, hAdapter, sizeof adapter);
    return *adapter;
}

template <std::size_t Index, typename Function>
struct RecordingEntry;

template <std::size_t Index, typename Result, typename... Args>
struct RecordingEntry<Index, Result(ZEB9_APIENTRY*)(HANDLE, Args...)> {
    // Runs as the host: copy the arguments, log the call, then apply its effects if the scripted
    // result is a success. Effects come last so that the log shows records as the caller passed
    // them.
    static Result ZEB9_APIENTRY call(HANDLE hDevice, Args... args) {
        SimulatorScope scope;
        SimulatedDevice& device = DeviceOf(hDevice);
        // The braces evaluate the captures from left to right, which keeps the arguments in call
        // order.
        std::vector<Argument> arguments{Capture(args)...};
        CapturePayload(Index, arguments);
        const HRESULT result = device.record(Index, std::move(arguments));
        if constexpr (sizeof...(Args) > 0) {
            using First = std::tuple_element_t<0, std::tuple<Args...>>;
            if constexpr (kCreates<First>) {
                // A failed creation leaves the caller's record alone and uses up no queued handle.
                if (result >= 0) {
                    const HANDLE created = device.newHandle(Index);
                    GiveHandle(std::get<0>(std::forward_as_tuple(args...)), created);
                    // lastCall is the call logged just above, so nothing may log in between.
                    device.adapter().lastCall().createdHandle = created;
                }
            }
        }
        if constexpr (Index == entry_index::pfnDestroyDevice) {
            // Comes after record(), whose copy of the header must show the values from before they
            // are overwritten.
            if (result >= 0) device.hostDestroyed();
        }
        if constexpr (Index == entry_index::pfnDeletePixelShader || Index == entry_index::pfnDeleteVertexShaderFunc ||
                      Index == entry_index::pfnDestroyResource) {
            // A deletion the host refuses leaves the handle alive, so it is not recycled.
            if (result >= 0) device.adapter().handleDeleted(std::get<0>(std::forward_as_tuple(args...)));
        }
        if constexpr (std::is_void_v<Result>) {
            return;
        } else {
            return result;
        }
    }
    static auto entry() { return &call; }
};

// The reserved entry is data, not a function.
template <std::size_t Index>
struct RecordingEntry<Index, void*> {
    // Being non-null, the value lets a change by the library show when the two tables are
    // compared.
    static void* entry() { return &reservedEntryTarget; }
};

D3DDDI_DEVICEFUNCS RecordingDeviceFuncs() {
    D3DDDI_DEVICEFUNCS funcs{};
#define ZEB9_RECORDING_ENTRY(index, member, type) funcs.member = RecordingEntry<index, type>::entry();
    ZEB9_DEVICE_FUNCS(ZEB9_RECORDING_ENTRY)
#undef ZEB9_RECORDING_ENTRY
    return funcs;
}

using EntryBits = std::array<std::uintptr_t, kDeviceFuncCount>;

// Views the table as one integer per entry. The assertion ties the struct to exactly
// kDeviceFuncCount pointer-sized members, without padding.
EntryBits EntriesOf(const D3DDDI_DEVICEFUNCS& funcs) {
    EntryBits entries;
    static_assert(sizeof entries == sizeof funcs);
    std::memcpy(entries.data(), &funcs, sizeof funcs);
    return entries;
}

// Null where the test asks, and from `length` on.
D3DDDI_DEVICEFUNCS WithNullEntries(D3DDDI_DEVICEFUNCS funcs, const std::bitset<kDeviceFuncCount>& nullEntries,
                                   std::size_t length) {
    EntryBits entries = EntriesOf(funcs);
    for (std::size_t i = 0; i < kDeviceFuncCount; ++i) {
        // With a length of 5, entries 5 and up become null whatever nullEntries says.
        if (nullEntries[i] || i >= length) entries[i] = 0;
    }
    std::memcpy(&funcs, entries.data(), sizeof funcs);
    return funcs;
}

HRESULT ZEB9_APIENTRY HostGetCaps(HANDLE hAdapter, const D3DDDIARG_GETCAPS* query) {
    SimulatorScope scope;
    return AdapterOf(hAdapter).hostGetCaps(query);
}

HRESULT ZEB9_APIENTRY HostCreateDevice(HANDLE hAdapter, D3DDDIARG_CREATEDEVICE* createData) {
    SimulatorScope scope;
    return AdapterOf(hAdapter).hostCreateDevice(createData);
}

HRESULT ZEB9_APIENTRY HostCloseAdapter(HANDLE hAdapter) {
    SimulatorScope scope;
    return AdapterOf(hAdapter).hostClose();
}

bool AllReleased(const unsigned char* begin, const unsigned char* end) {
    return std::all_of(begin, end, [](unsigned char byte) { return byte == kReleasedRecordByte; });
}

}  // namespace

bool InSimulatorCode() { return simulatorCodeDepth > 0; }

void* HostShimFieldValue() { return &hostShimFieldTarget; }

const char* AdapterFuncName(std::size_t index) { return index < kAdapterFuncCount ? kAdapterFuncNames[index] : "?"; }
const char* DeviceFuncName(std::size_t index) { return index < kDeviceFuncCount ? kDeviceFuncNames[index] : "?"; }

std::string HostCall::name() const { return table == Table::Adapter ? AdapterFuncName(index) : DeviceFuncName(index); }

// ---- device ----

SimulatedDevice::SimulatedDevice(SimulatedAdapter& adapter, std::uint32_t flags,
                                 const std::bitset<kDeviceFuncCount>& nullEntries)
    : adapter_(adapter),
      nullEntries_(nullEntries),
      runtimeEntries_(adapter.runtimeTableLength()),
      hostEntries_(adapter.hostTableLength()),
      runtimeFuncs_(
          static_cast<D3DDDI_DEVICEFUNCS*>(platform::AllocateBeforeGuardPage(runtimeEntries_ * sizeof(void*)))) {
    // The exchange empties the adapter's scripts, so what was queued applies to this device and
    // not to the one after it.
    results_ = std::exchange(adapter.nextDeviceResults(), {});
    handles_ = std::exchange(adapter.nextDeviceHandles(), {});
    // A copy: later changes to the adapter's values do not reach this device.
    recordValues_ = adapter.recordValues();
    // hostCreateDevice casts this value back to a SimulatedDevice, so it has to arrive there
    // unchanged.
    createData_.hDevice = this;  // the runtime's own handle, replaced by the host's
    createData_.Interface = 9;   // the API
    createData_.Version = adapter.openData().Version;
    createData_.pDeviceFuncs = runtimeFuncs_;
    createData_.Flags.Value = flags;
    record_.owner = this;
}

SimulatedDevice::~SimulatedDevice() {
    // The size must be the one the table was allocated with.
    platform::ReleaseBeforeGuardPage(runtimeFuncs_, runtimeEntries_ * sizeof(void*));
}

HRESULT SimulatedDevice::hostCreate(D3DDDIARG_CREATEDEVICE& createData) {
    record_.header.shim = HostShimFieldValue();
    std::copy(recordValues_.workaround.begin(), recordValues_.workaround.end(), std::begin(record_.header.workaround));
    record_.header.modeWord = recordValues_.modeWord;
    record_.header.shaderMark = recordValues_.shaderMark;
    record_.header.deviceModelCode = recordValues_.deviceModelCode;
    // hostFuncs_ stays at full length with nulls behind the host's entries, and later serves as
    // the reference for what the library changed.
    hostFuncs_ = WithNullEntries(RecordingDeviceFuncs(), nullEntries_, hostEntries_);
    // Copies the host's entries only. The runtime's table can be shorter than the struct, and
    // writing the whole struct would run into the guard page.
    std::memcpy(createData.pDeviceFuncs, &hostFuncs_, hostEntries_ * sizeof(void*));
    createData.hDevice = &record_;
    created_ = true;
    return S_OK;
}

HRESULT SimulatedDevice::record(std::size_t index, std::vector<Argument> arguments) {
    HostCall call;
    call.table = Table::Device;
    call.index = index;
    call.handle = handle();
    call.arguments = std::move(arguments);
    call.header = record_.header;
    // next() removes a queued result, so it is drawn once per call and kept in a local, as the
    // call itself is moved into the log.
    call.result = results_.next(index);
    const HRESULT result = call.result;
    adapter_.log(std::move(call));
    return result;
}

void SimulatedDevice::hostDestroyed() {
    destroyed_ = true;
    // Fills the header but not the owner pointer, so DeviceOf still finds this object if a call
    // arrives late.
    std::memset(&record_.header, kReleasedRecordByte, sizeof record_.header);
}

bool SimulatedDevice::recordReleasedUntouched() const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record_.header);
    // False before the host has destroyed the device. After that, a single header byte that is no
    // longer 0xDD shows a write to the released record.
    return destroyed_ && AllReleased(bytes, bytes + sizeof record_.header);
}

HANDLE SimulatedDevice::newHandle(std::size_t index) {
    const HANDLE given = handles_.next(index);
    if (given == nullptr) return adapter_.newHandle();
    // A scripted handle is registered like the adapter's own, so that deleting it later is
    // recognised.
    adapter_.handleGiven(given);
    return given;
}

namespace {

std::uintptr_t EntryAt(const D3DDDI_DEVICEFUNCS& funcs, std::size_t index) {
    std::uintptr_t entry;
    // Reads just this entry by its offset; copying the whole struct could touch the guard page
    // behind a shorter table.
    std::memcpy(&entry, reinterpret_cast<const unsigned char*>(&funcs) + index * sizeof entry, sizeof entry);
    return entry;
}

}  // namespace

std::vector<std::size_t> SimulatedDevice::entriesChangedByLibrary() const {
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < runtimeEntries_; ++i) {
        // Past the host's entries hostFuncs_ is null, so a value the library puts there counts as
        // changed.
        if (EntryAt(*runtimeFuncs_, i) != EntryAt(hostFuncs_, i)) changed.push_back(i);
    }
    return changed;
}

bool SimulatedDevice::runtimeEntryIsNull(std::size_t index) const {
    return index >= runtimeEntries_ || EntryAt(*runtimeFuncs_, index) == 0;
}

bool SimulatedDevice::entryChangedByLibrary(std::size_t index) const {
    return index < runtimeEntries_ && EntryAt(*runtimeFuncs_, index) != EntryAt(hostFuncs_, index);
}

// ---- adapter ----

SimulatedAdapter::SimulatedAdapter(const AdapterCodes& codes) : codes_(codes) {
    SimulatedAdapter* self = this;
    // AdapterOf reads this pointer back, which binds the record to this object's address.
    std::memcpy(record_.data(), &self, sizeof self);
    std::memcpy(record_.data() + host::kAdapterModelCodeOffset, &codes.modelCode, sizeof codes.modelCode);
    std::memcpy(record_.data() + host::kAdapterGroupCodeOffset, &codes.groupCode, sizeof codes.groupCode);
    std::memcpy(record_.data() + host::kCapsFilterLevelOffset, &codes.capsFilterLevel, sizeof codes.capsFilterLevel);
    // The order has to match the members of the table: caps, creation, close.
    hostFuncs_ = {HostGetCaps, HostCreateDevice, HostCloseAdapter};
    formats_ = {
        {D3DDDIFMT_A8R8G8B8, FORMATOP_TEXTURE | FORMATOP_OFFSCREEN_RENDERTARGET, 0, 0, 0},
        {D3DDDIFMT_X8R8G8B8, FORMATOP_TEXTURE | FORMATOP_OFFSCREEN_RENDERTARGET, 0, 0, 0},
        {D3DDDIFMT_D24S8, FORMATOP_ZSTENCIL | FORMATOP_ZSTENCIL_WITH_ARBITRARY_COLOR_DEPTH, 0, 0, 0},
        {D3DDDIFMT_DF24, FORMATOP_TEXTURE | FORMATOP_ZSTENCIL, 1, 2, 24},
        {D3DDDIFMT_INTZ, FORMATOP_TEXTURE | FORMATOP_ZSTENCIL, 0, 0, 32},
    };
}

std::int32_t SimulatedAdapter::open(OpenZEB9Function openZEB9) {
    // The library gets a copy to alter, while hostFuncs_ keeps the host's own functions. Both the
    // table and the record must be complete before OpenZEB9 runs.
    runtimeFuncs_ = hostFuncs_;
    openData_ = {};
    openData_.hAdapter = handle();
    openData_.Interface = 9;  // the API
    openData_.Version = codes_.runtimeVersion;
    openData_.pAdapterFuncs = &runtimeFuncs_;
    openData_.DriverVersion = codes_.driverVersion;
    // Set whatever OpenZEB9 answers; from here on the destructor closes the adapter if nobody else
    // has.
    opened_ = true;
    return openZEB9(&openData_);
}

std::size_t SimulatedAdapter::runtimeTableLength() const { return DeviceFuncCountAt(codes_.runtimeVersion); }

// A host fills the table of the version it was built for, as far as the runtime's goes; one that
// has not said which is taken to fill the runtime's.
std::size_t SimulatedAdapter::hostTableLength() const {
    const std::size_t built =
        DeviceFuncCountAt(codes_.driverVersion != 0 ? codes_.driverVersion : codes_.runtimeVersion);
    // If the host's version has 100 entries and the runtime's 90, the host fills 90; with 80
    // against 90 it fills 80.
    return std::min(built, runtimeTableLength());
}

SimulatedAdapter::~SimulatedAdapter() {
    // Before open the runtime's table holds null functions, so there is nothing to call.
    if (!opened_) return;
    for (const std::unique_ptr<SimulatedDevice>& device : devices_) {
        // Asks whether the destroy was called, not whether it succeeded, so one that the host
        // refused is not repeated.
        if (device->created() && !device->destroyCalled()) {
            device->destroy();
        }
    }
    // closed_ is set when a close reaches the host, not when the runtime calls it. Devices go
    // first, as their calls are logged through this adapter.
    if (!closed_) close();
}

HRESULT SimulatedAdapter::getCaps(const D3DDDIARG_GETCAPS* query) { return runtimeFuncs_.pfnGetCaps(handle(), query); }

SimulatedDevice& SimulatedAdapter::createDevice(std::uint32_t flags, const std::bitset<kDeviceFuncCount>& nullEntries) {
    SimulatedDevice* created;
    {
        // The scope ends before pfnCreateDevice is called, so that what the library allocates
        // there is not taken for the simulator's.
        SimulatorScope scope;
        // Each device is held by pointer, so its address, which serves as a handle, stays the same
        // when the vector grows.
        devices_.push_back(std::make_unique<SimulatedDevice>(*this, flags, nullEntries));
        created = devices_.back().get();
    }
    SimulatedDevice& device = *created;
    // The device is returned even if this fails; createResult() and created() tell what happened.
    device.createResult_ = runtimeFuncs_.pfnCreateDevice(handle(), &device.createData_);
    return device;
}

HRESULT SimulatedAdapter::close() { return runtimeFuncs_.pfnCloseAdapter(handle()); }

void* SimulatedAdapter::adapterHookSlot() const {
    void* slot;
    std::memcpy(&slot, record_.data() + host::kAdapterHookSlotOffset, sizeof slot);
    return slot;
}

bool SimulatedAdapter::recordReleasedUntouched() const {
    // Skips the owner's pointer at the front, which hostClose does not overwrite.
    return closed_ && AllReleased(record_.data() + sizeof(void*), record_.data() + record_.size());
}

HostCall SimulatedAdapter::adapterCall(std::size_t index) {
    HostCall call;
    call.table = Table::Adapter;
    call.index = index;
    call.handle = handle();
    // Read at the call's start, since hostClose later overwrites the slot. The caller still has to
    // log the returned call.
    call.adapterHookSlot = adapterHookSlot();
    call.result = results_.next(index);
    return call;
}

HRESULT SimulatedAdapter::hostGetCaps(const D3DDDIARG_GETCAPS* query) {
    HostCall call = adapterCall(kGetCaps);
    call.arguments.push_back(Capture(query));
    const HRESULT result = call.result;
    log(std::move(call));
    // Checked after logging, so failed and null queries are in the log too, but no data is written
    // for them.
    if (result < 0 || query == nullptr || query->pData == nullptr) return result;
    if (query->Type == D3DDDICAPS_GETFORMATCOUNT && query->DataSize >= sizeof(UINT)) {
        const auto count = static_cast<UINT>(formats_.size());
        std::memcpy(query->pData, &count, sizeof count);
    } else if (query->Type == D3DDDICAPS_GETFORMATDATA) {
        // Copies whole entries only: room for 3 against a list of 5 copies 3.
        const std::size_t count = std::min<std::size_t>(query->DataSize / sizeof(FORMATOP), formats_.size());
        std::memcpy(query->pData, formats_.data(), count * sizeof(FORMATOP));
    }
    return result;
}

HRESULT SimulatedAdapter::hostCreateDevice(D3DDDIARG_CREATEDEVICE* createData) {
    HostCall call = adapterCall(kCreateDevice);
    call.arguments.push_back(Capture(createData));
    const HRESULT result = call.result;
    log(std::move(call));
    // On failure the table and hDevice stay as the runtime passed them, and created() remains
    // false.
    if (result < 0) return result;
    // hDevice still holds the runtime's value here; hostCreate replaces it with the host's record.
    // A scripted success other than S_OK is passed on as it is.
    return static_cast<SimulatedDevice*>(createData->hDevice)->hostCreate(*createData) == S_OK ? result : E_FAIL;
}

HRESULT SimulatedAdapter::hostClose() {
    HostCall call = adapterCall(kCloseAdapter);
    const HRESULT result = call.result;
    log(std::move(call));
    closed_ = true;
    // Starts past the owner's pointer, which AdapterOf needs for later calls.
    std::memset(record_.data() + sizeof(void*), kReleasedRecordByte, record_.size() - sizeof(void*));
    return result;
}

HANDLE SimulatedAdapter::newHandle() {
    HANDLE made;
    if (recyclesHandles_ && !deletedHandles_.empty()) {
        // The handle deleted last is given first.
        made = deletedHandles_.back();
        deletedHandles_.pop_back();
    } else {
        // Own handles start at 0x10010 and go up in steps of 0x10.
        nextHandle_ += 0x10;
        made = reinterpret_cast<HANDLE>(nextHandle_);
    }
    liveHandles_.insert(made);
    return made;
}

void SimulatedAdapter::handleGiven(HANDLE handle) {
    liveHandles_.insert(handle);
    const auto deleted = std::find(deletedHandles_.begin(), deletedHandles_.end(), handle);
    // A scripted handle may be one deleted earlier. Taking it off the list keeps newHandle from
    // giving the same value to a second live object.
    if (deleted != deletedHandles_.end()) deletedHandles_.erase(deleted);
}

// Only a handle of an object alive is given again: a stale or unknown one deleted a second
// time must not hand two objects one value.
void SimulatedAdapter::handleDeleted(HANDLE handle) {
    // erase returns 0 for a handle that is not alive, so a second deletion adds nothing. Without
    // recycling the handle just stops being alive.
    if (liveHandles_.erase(handle) != 0 && recyclesHandles_) deletedHandles_.push_back(handle);
}

}  // namespace zeb9::sim
