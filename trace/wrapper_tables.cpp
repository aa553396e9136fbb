// The wrappers of every entry, and what device creation does on each side of the library: the
// host's new table gets the host-side wrappers before the library sees it, and once the library
// has put its hooks in, the runtime's table gets the runtime-side ones.
#include <bit>
#include <cstring>

#include "host/host_records.hpp"
#include "trace/recorded_entries.hpp"
#include "trace/wrappers.hpp"

namespace zeb9::trace {

namespace {

// Builds the wrapper addresses once, during static initialisation, and puts them into live
// function tables as a device is created. HostCreatedDevice runs first, when the host returns from
// the creation call the library passed on: it saves the host's entries in a new DeviceState and
// overwrites the table the library then reads. LibraryCreatedDevice runs once the library returns:
// it finds that state by handle, saves what the library left and rewrites the table for the
// runtime. Wrappers later take their targets from these saved copies, or from a shared entry for
// counted host calls. The remaining functions supply blocks and findings for the calls being
// recorded.
template <std::size_t Slot, typename Type>
void FillDeviceEntries(WrapperEntries& wrapped) noexcept {
    if constexpr (Slot == kReservedDeviceEntry) {
        wrapped.deviceIntoLibrary[Slot] = 0;
        wrapped.deviceToHost[Slot] = 0;
    } else if constexpr (IsRecordedDeviceEntry(Slot)) {
        // Wrappers works out what to capture and check from the function's argument types, so an
        // untyped entry can only be counted; counting wrappers pass on raw words and need no type.
        static_assert(!std::is_same_v<Type, ddi::PFND3DDDI_UNTYPED>, "a recorded entry needs its type in the DDI");
        wrapped.deviceIntoLibrary[Slot] = std::bit_cast<Entry>(&Wrappers<Table::Device, Slot, Type>::intoLibrary);
        wrapped.deviceToHost[Slot] = std::bit_cast<Entry>(&Wrappers<Table::Device, Slot, Type>::toHost);
    } else {
        wrapped.deviceIntoLibrary[Slot] = std::bit_cast<Entry>(&CountedIntoLibrary<Slot>);
        wrapped.deviceToHost[Slot] = std::bit_cast<Entry>(&CountedToHost<Slot>);
    }
}

template <std::size_t Slot, typename Type>
void FillAdapterEntries(WrapperEntries& wrapped) noexcept {
    wrapped.adapterIntoLibrary[Slot] = std::bit_cast<Entry>(&Wrappers<Table::Adapter, Slot, Type>::intoLibrary);
    wrapped.adapterToHost[Slot] = std::bit_cast<Entry>(&Wrappers<Table::Adapter, Slot, Type>::toHost);
}

WrapperEntries MakeWrapperEntries() noexcept {
    // Zeroed first, so a slot no fill reaches reads as 0 rather than as garbage.
    WrapperEntries wrapped{};
    FillAdapterEntries<0, ddi::PFND3DDDI_GETCAPS>(wrapped);
    FillAdapterEntries<kCreateDeviceSlot, ddi::PFND3DDDI_CREATEDEVICE>(wrapped);
    FillAdapterEntries<kCloseAdapterSlot, ddi::PFND3DDDI_CLOSEADAPTER>(wrapped);
// The index becomes a template argument, which is how a wrapper with the DDI's plain signature
// knows its own slot.
#define ZEB9_TRACE_FILL_ENTRY(index, member, type) FillDeviceEntries<index, ddi::type>(wrapped);
    ZEB9_DEVICE_FUNCS(ZEB9_TRACE_FILL_ENTRY)
#undef ZEB9_TRACE_FILL_ENTRY
    return wrapped;
}

// Filled in at run time, so another file's static initialiser that calls Wrapped() may still see
// zeros.
const WrapperEntries wrapperEntries = MakeWrapperEntries();

// Copies bytes because the table arrives as raw memory; the caller must keep slot within the
// table.
Entry LoadEntry(const unsigned char* table, std::size_t slot) noexcept {
    Entry entry;
    std::memcpy(&entry, table + slot * sizeof entry, sizeof entry);
    return entry;
}

void StoreEntry(unsigned char* table, std::size_t slot, Entry entry) noexcept {
    std::memcpy(table + slot * sizeof entry, &entry, sizeof entry);
}

// Lowest bit first: slot 10 sets bit 2 of byte 1.
void SetBit(unsigned char (&bits)[kDeviceFuncsPresentBytes], std::size_t slot) noexcept {
    bits[slot / 8] = static_cast<unsigned char>(bits[slot / 8] | (1u << (slot % 8)));
}

// The block points at after.present instead of copying it, so the capture must stay alive and
// unchanged until it is written. Slots from count on stay clear, the same as null entries.
void AddPresentEntries(CallCapture& after, const Entry* entries, std::size_t count) noexcept {
    std::memset(after.present, 0, sizeof after.present);
    for (std::size_t slot = 0; slot < count; ++slot) {
        if (entries[slot] != 0) SetBit(after.present, slot);
    }
    after.add(kNoArgument, Phase::After, Part::DeviceFuncsPresent, after.present, sizeof after.present);
}

// What the library was handed at each entry: the host-side wrapper where the host had a function.
Entry HandedToLibrary(const DeviceState& device, std::size_t slot) noexcept {
    const Entry host = device.host[slot];
    // The reserved slot keeps the host's value because it is never wrapped; comparing it with its
    // wrapper entry of 0 could mark it changed when nobody touched it.
    return host != 0 && slot != kReservedDeviceEntry ? wrapperEntries.deviceToHost[slot] : host;
}

}  // namespace

const WrapperEntries& Wrapped() noexcept { return wrapperEntries; }

// Points to an OpenCall on the stack of intoLibrary, and OpenCallScope restores the outer one on
// exit. It is per thread, so a host call is compared only with the library call it is nested in.
thread_local const OpenCall* tOpenCall = nullptr;

// Chosen over the empty CheckNested template, and reached only with a non-null record. A finding
// does not stop the call, which still goes on unchanged.
void CheckNested(const RecordFields& fields, const ddi::D3DDDIARG_CREATERESOURCE& record) noexcept {
    if (record.pSurfList == nullptr && record.SurfCount != 0)
        Finding(fields, Check::NullPointerWithSize, "pSurfList is null with SurfCount %u", record.SurfCount);
}

void CheckNested(const RecordFields& fields, const ddi::D3DDDIARG_CREATERESOURCE2& record) noexcept {
    if (record.pSurfList == nullptr && record.SurfCount != 0)
        Finding(fields, Check::NullPointerWithSize, "pSurfList is null with SurfCount %u", record.SurfCount);
}

// The two lists are checked separately, so one call can give two findings.
void CheckNested(const RecordFields& fields, const ddi::D3DDDIARG_PRESENT1& record) noexcept {
    if (record.phSrcResources == nullptr && record.SrcResources != 0)
        Finding(fields, Check::NullPointerWithSize, "phSrcResources is null with SrcResources %u", record.SrcResources);
    if (record.pDirtyRects == nullptr && record.DirtyRects != 0)
        Finding(fields, Check::NullPointerWithSize, "pDirtyRects is null with DirtyRects %u", record.DirtyRects);
}

void CheckNested(const RecordFields& fields, const ddi::D3DDDIARG_GETCAPS& record) noexcept {
    if (record.pData == nullptr && record.DataSize != 0)
        Finding(fields, Check::NullPointerWithSize, "pData is null with DataSize %u", record.DataSize);
}

// Tests hostOpen even for calls into the library, since the fields are read from the host's own
// record.
void AddAdapterFields(CallCapture& capture, const AdapterState& adapter) noexcept {
    // A closed adapter's record is the host's to release.
    if (!adapter.hostOpen.load(std::memory_order_relaxed) || adapter.hAdapter == nullptr) return;
    const host::HostAdapter record(adapter.hAdapter);
    capture.adapterFields = {record.adapterGroupCode(), record.adapterModelCode(), record.capsFilterLevel(), 0};
    capture.add(kNoArgument, Phase::Before, Part::AdapterFields, &capture.adapterFields, sizeof capture.adapterFields);
}

void NoteDeviceRecord(DeviceState& device, const RecordFields& call, bool always) noexcept {
    // A destroyed device's record is the host's to release.
    if (device.destroyed.load(std::memory_order_relaxed)) return;
    // Creation passes always, since nothing has been written for the device yet to compare with.
    if (!always && std::memcmp(device.hDevice, device.lastRecord, sizeof device.lastRecord) == 0) return;
    std::memcpy(device.lastRecord, device.hDevice, sizeof device.lastRecord);
    // Table, slot and direction still name the call at which the change was seen, but the object
    // must be the device: in a creation call it is the adapter.
    RecordFields fields = call;
    fields.object = WordOf(device.hDevice);
    fields.result = 0;
    WriteDeviceRecord(fields, device.lastRecord);
}

// Called only after the host succeeded. Every null return leaves the table as the host filled it.
DeviceState* HostCreatedDevice(AdapterState& adapter, ddi::D3DDDIARG_CREATEDEVICE& createData,
                               CallCapture& after) noexcept {
    const RecordFields fields{WordOf(adapter.hAdapter), Table::Adapter, kCreateDeviceSlot, Direction::ToHost, 0};
    auto* table = reinterpret_cast<unsigned char*>(createData.pDeviceFuncs);
    if (createData.hDevice == nullptr || table == nullptr) {
        Finding(fields, Check::NullEntry, "the host succeeded with a null %s",
                createData.hDevice == nullptr ? "hDevice" : "pDeviceFuncs");
        return nullptr;
    }
    std::size_t entries = ddi::DeviceFuncCountAt(adapter.versionInUse);
    // Division drops a partly reachable entry: with 8-byte entries, 100 expected and 644 bytes
    // accessible, 80 are used.
    const std::size_t reachable = platform::AccessibleBytes(table, entries * sizeof(Entry)) / sizeof(Entry);
    if (reachable < entries) {
        Finding(fields, Check::ShortDeviceTable, "the device table ends after %u entries where version 0x%X has %u",
                static_cast<unsigned>(reachable), adapter.versionInUse, static_cast<unsigned>(entries));
        entries = reachable;
    }
    // Slots past the usable entries stay 0, so later lookups treat them as absent.
    Entry host[ddi::kDeviceFuncCount] = {};
    std::memcpy(host, table, entries * sizeof(Entry));
    AddPresentEntries(after, host, entries);
    after.tableLength = static_cast<std::uint32_t>(entries);
    after.add(kNoArgument, Phase::After, Part::DeviceFuncsLength, &after.tableLength, sizeof after.tableLength);
    // The length test keeps a slot cut off by a short table from being reported as null.
    if (entries > ddi::entry_index::pfnDestroyDevice && host[ddi::entry_index::pfnDestroyDevice] == 0)
        Finding(fields, Check::NullEntry, "the host's device table has no pfnDestroyDevice");

    DeviceState* device = AddDevice(createData.hDevice);
    // Without a state the device's calls go to the host as they are, unrecorded.
    if (device == nullptr) return nullptr;
    device->adapter = &adapter;
    device->entries = entries;
    std::memcpy(device->host, host, sizeof host);
    for (std::size_t slot = 0; slot < entries; ++slot) {
        if (slot == kReservedDeviceEntry || host[slot] == 0) continue;
        // CountedToHost tries the shared entry first and looks the device up only when that gives
        // no usable target.
        if (!IsRecordedDeviceEntry(slot)) ShareHostEntry(slot, host[slot]);
        StoreEntry(table, slot, wrapperEntries.deviceToHost[slot]);
    }
    return device;
}

// Depends on HostCreatedDevice having added the state; without one the table is left as the
// library returned it.
DeviceState* LibraryCreatedDevice(ddi::D3DDDIARG_CREATEDEVICE& createData, CallCapture& after) noexcept {
    auto* table = reinterpret_cast<unsigned char*>(createData.pDeviceFuncs);
    DeviceState* device = FindDevice(createData.hDevice);
    if (device == nullptr || table == nullptr) return nullptr;
    Entry library[ddi::kDeviceFuncCount] = {};
    for (std::size_t slot = 0; slot < device->entries; ++slot) library[slot] = LoadEntry(table, slot);
    AddPresentEntries(after, library, device->entries);
    std::memset(after.changed, 0, sizeof after.changed);
    for (std::size_t slot = 0; slot < device->entries; ++slot) {
        // A slot the host left null and the library filled is marked; one still holding its
        // host-side wrapper is not.
        if (library[slot] != HandedToLibrary(*device, slot)) SetBit(after.changed, slot);
    }
    after.add(kNoArgument, Phase::After, Part::DeviceFuncsChanged, after.changed, sizeof after.changed);
    // Saved before the table is rewritten, as the runtime-side wrappers call through this copy.
    std::memcpy(device->library, library, sizeof library);
    // A recorded entry is wrapped even if the library left it alone; its saved target is then the
    // host-side wrapper, so both crossings are recorded.
    for (std::size_t slot = 0; slot < device->entries; ++slot) {
        const Entry entry = library[slot];
        if (slot == kReservedDeviceEntry || entry == 0) continue;
        // A counted entry the library left is already the host-side counting wrapper.
        if (IsRecordedDeviceEntry(slot) || entry != wrapperEntries.deviceToHost[slot])
            StoreEntry(table, slot, wrapperEntries.deviceIntoLibrary[slot]);
    }
    return device;
}

}  // namespace zeb9::trace
