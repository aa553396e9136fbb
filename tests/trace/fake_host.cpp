/*
 * Plays both ends around the library: the runtime that opens an adapter, creates devices and calls
 * their entries, and the host driver that those calls finally reach. FakeHost::open offers the
 * host's adapter functions, and createDevice leads through HostCreateDevice to
 * FakeDevice::hostCreate, which fills the device table. Host entries and runtime calls write to
 * one log in the order they happen, so two runs can be compared line by line. For that reason
 * addresses are kept out of argument and header descriptions. open() must come before any other
 * runtime call.
 */
#include "fake_host.hpp"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform.hpp"

namespace zeb9::trace_test {

using namespace ddi;

namespace {

// In the order of the bits of nullAdapterFunctions, as open() applies them.
constexpr const char* kAdapterNames[3] = {"pfnGetCaps", "pfnCreateDevice", "pfnCloseAdapter"};
// Indexed by table slot, so the macro's list must stay in table order for the log to name the
// right entry.
constexpr const char* kDeviceNames[kDeviceFuncCount] = {
#define ZEB9_TEST_ENTRY_NAME(index, member, type) #member,
    ZEB9_DEVICE_FUNCS(ZEB9_TEST_ENTRY_NAME)
#undef ZEB9_TEST_ENTRY_NAME
};

// Gives reserved slots a non-null address; its content is never used.
unsigned char reservedEntryTarget;

std::string Hex(const void* bytes, std::size_t size) {
    std::string text;
    const auto* at = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", at[i]);
        text += pair;
    }
    return text;
}

// An argument as the host sees it: a value, or the bytes of the record it points to. Other
// pointers say only whether they are null: their addresses differ from run to run.
template <typename T>
std::string Describe(T value) {
    if constexpr (std::is_pointer_v<T>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
        if (value == nullptr) return "null";
        if constexpr (std::is_class_v<Pointee>) {
            // Dumps one record even when the pointer leads to an array: of three RECTs the log
            // shows the first. Pointers inside a record are dumped as bytes too, so they must be
            // the same in both runs.
            return "{" + Hex(value, sizeof(Pointee)) + "}";
        } else {
            return "set";
        }
    } else {
        // Negative values wrap, so -1 is logged as 18446744073709551615.
        return std::to_string(static_cast<unsigned long long>(value));
    }
}

// Valid for the handle that hostCreate put in hDevice, not for the runtime's own handle, which
// points at the FakeDevice itself.
FakeDevice& DeviceOf(HANDLE hDevice) { return *static_cast<FakeDevice::Record*>(hDevice)->owner; }

// Reads back the pointer that FakeHost's constructor copied to the front of its record.
FakeHost& HostOf(HANDLE hAdapter) {
    FakeHost* host;
    std::memcpy(&host, hAdapter, sizeof host);
    return *host;
}

// The header bytes the library writes, the shim pointer left out: its value differs by run.
std::string HeaderOf(HANDLE hDevice) {
    const auto* header = static_cast<const unsigned char*>(hDevice);
    return Hex(header + sizeof(void*), ZEB9_DEVICE_HEADER_SIZE - sizeof(void*));
}

// Left undefined, so a table member whose type fits neither specialisation fails to compile.
template <std::size_t Index, typename Function>
struct HostEntry;

// Takes the parameter list from the member's function pointer type, so one body serves as the
// host's side of every device function in the table.
template <std::size_t Index, typename Result, typename... Args>
struct HostEntry<Index, Result(ZEB9_APIENTRY*)(HANDLE, Args...)> {
    static Result ZEB9_APIENTRY call(HANDLE hDevice, Args... args) {
        FakeDevice& device = DeviceOf(hDevice);
        // The line is built before a new handle is stored below, so it shows the arguments as they
        // arrived.
        std::string line = "host device" + std::to_string(device.number()) + " " + kDeviceNames[Index];
        ((line += " " + Describe(args)), ...);
        line += " record " + HeaderOf(hDevice);
        // An entry such as pfnDestroyDevice has no further arguments, and asking for the first
        // type of an empty tuple would not compile.
        if constexpr (sizeof...(Args) > 0) {
            using First = std::tuple_element_t<0, std::tuple<Args...>>;
            if constexpr (std::is_same_v<First, D3DDDIARG_CREATEPIXELSHADER*> ||
                          std::is_same_v<First, D3DDDIARG_CREATEVERTEXSHADERFUNC*>) {
                auto* record = std::get<0>(std::forward_as_tuple(args...));
                // A null record is a case the tests may send, so it is logged and answered with
                // S_OK but not written to.
                if (record != nullptr) record->ShaderHandle = device.newHandle();
            } else if constexpr (std::is_same_v<First, D3DDDIARG_CREATERESOURCE*> ||
                                 std::is_same_v<First, D3DDDIARG_CREATERESOURCE2*>) {
                auto* record = std::get<0>(std::forward_as_tuple(args...));
                if (record != nullptr) record->hResource = device.newHandle();
            }
        }
        device.host().note(line);
        if constexpr (!std::is_void_v<Result>) return S_OK;
    }
    static auto entry() { return &call; }
};

template <std::size_t Index>
struct HostEntry<Index, void*> {
    static void* entry() { return &reservedEntryTarget; }
};

D3DDDI_DEVICEFUNCS HostDeviceFuncs() {
    D3DDDI_DEVICEFUNCS funcs{};
#define ZEB9_TEST_HOST_ENTRY(index, member, type) funcs.member = HostEntry<index, type>::entry();
    ZEB9_DEVICE_FUNCS(ZEB9_TEST_HOST_ENTRY)
#undef ZEB9_TEST_HOST_ENTRY
    return funcs;
}

HRESULT ZEB9_APIENTRY HostGetCaps(HANDLE hAdapter, const D3DDDIARG_GETCAPS* query) {
    HostOf(hAdapter).note(std::string("host ") + kAdapterNames[0] + " " + Describe(query));
    // Formats are written when the buffer holds both of them; a null or smaller buffer is left
    // untouched and still gets S_OK.
    if (query != nullptr && query->Type == D3DDDICAPS_GETFORMATDATA && query->pData != nullptr &&
        query->DataSize >= 2 * sizeof(FORMATOP)) {
        const FORMATOP formats[2] = {{D3DDDIFMT_A8R8G8B8, FORMATOP_TEXTURE, 0, 0, 0},
                                     {D3DDDIFMT_DF24, FORMATOP_TEXTURE | FORMATOP_ZSTENCIL, 0, 0, 24}};
        std::memcpy(query->pData, formats, sizeof formats);
    }
    return S_OK;
}

HRESULT ZEB9_APIENTRY HostCreateDevice(HANDLE hAdapter, D3DDDIARG_CREATEDEVICE* createData) {
    FakeHost& host = HostOf(hAdapter);
    host.note(std::string("host ") + kAdapterNames[1] + " flags " + std::to_string(createData->Flags.Value));
    // On the way in hDevice is still the runtime's handle, set to the FakeDevice in its
    // constructor. hostCreate replaces it with the host's.
    static_cast<FakeDevice*>(createData->hDevice)->hostCreate(*createData);
    return S_OK;
}

HRESULT ZEB9_APIENTRY HostCloseAdapter(HANDLE hAdapter) {
    HostOf(hAdapter).note(std::string("host ") + kAdapterNames[2]);
    return S_OK;
}

std::size_t HostFilledEntries(const HostOptions& options) {
    // A driver version of 0 means none was given, and the runtime's version then decides.
    return DeviceFuncCountAt(options.driverVersion != 0 ? options.driverVersion : options.runtimeVersion);
}

}  // namespace

FakeDevice::FakeDevice(FakeHost& host, std::size_t tableEntries, int number)
    : host_(host),
      number_(number),
      tableEntries_(tableEntries),
      table_(static_cast<D3DDDI_DEVICEFUNCS*>(sim::platform::AllocateBeforeGuardPage(tableEntries * sizeof(void*)))) {
    record_.owner = this;
    createData_.hDevice = this;  // the runtime's own handle, replaced by the host's
    createData_.Interface = 9;
    createData_.Version = host.options().runtimeVersion;
    createData_.pDeviceFuncs = table_;
}

// The size must be the one given at allocation.
FakeDevice::~FakeDevice() { sim::platform::ReleaseBeforeGuardPage(table_, tableEntries_ * sizeof(void*)); }

void FakeDevice::hostCreate(D3DDDIARG_CREATEDEVICE& createData) {
    const D3DDDI_DEVICEFUNCS funcs = HostDeviceFuncs();
    // A host of a version with 143 entries fills 99 of them when the runtime's table has room for
    // 99.
    const std::size_t filled = std::min(HostFilledEntries(host_.options()), tableEntries_);
    for (std::size_t i = 0; i < filled; ++i) {
        // A skipped slot keeps what the table held before.
        if (host_.options().nullDeviceEntries[i]) continue;
        std::memcpy(reinterpret_cast<unsigned char*>(createData.pDeviceFuncs) + i * sizeof(void*),
                    reinterpret_cast<const unsigned char*>(&funcs) + i * sizeof(void*), sizeof(void*));
    }
    // The header is reset to fixed bytes, since HeaderOf logs them and any change by the library
    // should show as a difference.
    record_.header = {};
    record_.header.modeWord = 0x77777777;
    createData.hDevice = &record_;
}

void FakeDevice::logResult(std::size_t index, HRESULT result) {
    // Going through uint32_t first stops sign extension where unsigned long has 64 bits:
    // 0x80004005 logs as 2147500037 on either width.
    host_.note("runtime device" + std::to_string(number_) + " " + kDeviceNames[index] + " -> " +
               std::to_string(static_cast<unsigned long>(static_cast<std::uint32_t>(result))));
}

FakeHost::FakeHost(const HostOptions& options) : options_(options), record_(0x1400) {
    // The record holds this object's address, so a FakeHost must stay where it was built while its
    // handle is in use.
    FakeHost* self = this;
    std::memcpy(record_.data(), &self, sizeof self);
}

FakeHost::~FakeHost() = default;

std::int32_t FakeHost::open(OpenFunction openZEB9) {
    openZEB9_ = openZEB9;
    // These are the host's functions. The runtime side later calls through the same funcs_, so it
    // uses whatever openZEB9 left there.
    funcs_ = {options_.nullAdapterFunctions[0] ? nullptr : HostGetCaps,
              options_.nullAdapterFunctions[1] ? nullptr : HostCreateDevice,
              options_.nullAdapterFunctions[2] ? nullptr : HostCloseAdapter};
    openData_ = {};
    openData_.hAdapter = handle();
    openData_.Interface = 9;
    openData_.Version = options_.runtimeVersion;
    openData_.pAdapterFuncs = &funcs_;
    openData_.DriverVersion = options_.driverVersion;
    return openAgain();
}

std::int32_t FakeHost::openAgain() {
    // A repeated open passes openData_ as the previous one left it, without restoring the host's
    // functions.
    const std::int32_t result = openZEB9_(&openData_);
    note("runtime OpenZEB9 -> " + std::to_string(result));
    return result;
}

HRESULT FakeHost::getCaps(const D3DDDIARG_GETCAPS* query) {
    const HRESULT result = funcs_.pfnGetCaps(handle(), query);
    // Reads DataSize bytes back, so a non-null pData must point at that many readable bytes.
    note("runtime pfnGetCaps -> " + std::to_string(result) +
         (query != nullptr && query->pData != nullptr ? " " + Hex(query->pData, query->DataSize) : std::string()));
    return result;
}

FakeDevice& FakeHost::createDevice(std::uint32_t flags) {
    const std::size_t entries =
        options_.runtimeTableEntries != 0 ? options_.runtimeTableEntries : DeviceFuncCountAt(options_.runtimeVersion);
    // The number is the count before the push, so the first device is device0. Each device is held
    // by pointer, which keeps returned references valid as the vector grows.
    devices_.push_back(std::make_unique<FakeDevice>(*this, entries, static_cast<int>(devices_.size())));
    FakeDevice& device = *devices_.back();
    device.createData().Flags.Value = flags;
    const HRESULT result = funcs_.pfnCreateDevice(handle(), &device.createData());
    note("runtime pfnCreateDevice -> " + std::to_string(result) + " record " + HeaderOf(device.handle()));
    return device;
}

// Finishes what a test left open, devices before the adapter. Devices already destroyed, or
// without a destroy entry, are passed over.
void FakeHost::end() {
    for (const std::unique_ptr<FakeDevice>& device : devices_) {
        if (!device->destroyCalled() && device->runtimeTable().pfnDestroyDevice != nullptr)
            device->call<&D3DDDI_DEVICEFUNCS::pfnDestroyDevice>();
    }
    if (!closed_) close();
}

HRESULT FakeHost::close() {
    // Set before the call and whatever its result, so end() does not close a second time.
    closed_ = true;
    const HRESULT result = funcs_.pfnCloseAdapter(handle());
    note("runtime pfnCloseAdapter -> " + std::to_string(result));
    return result;
}

std::vector<std::string> FakeHost::log() const {
    // The copy is made under the lock, so a caller can read it while other threads go on logging.
    const std::lock_guard<std::mutex> lock(logLock_);
    return log_;
}

void FakeHost::note(std::string line) {
    const std::lock_guard<std::mutex> lock(logLock_);
    log_.push_back(std::move(line));
}

}  // namespace zeb9::trace_test
