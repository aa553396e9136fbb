// The proxy's only export. It stands between the host and the shipped library's OpenZEB9: the
// library gets the host's adapter functions behind host-side wrappers, and the runtime gets
// what the library put in the table behind runtime-side ones.
#include <cstring>

#include "host/host_records.hpp"
#include "trace/wrappers.hpp"
#include "zeb9.h"

namespace zeb9::trace {

namespace {

using ddi::D3DDDI_ADAPTERFUNCS;

Entry LoadAdapterEntry(const D3DDDI_ADAPTERFUNCS& funcs, std::size_t slot) noexcept {
    Entry entry;
    std::memcpy(&entry, reinterpret_cast<const unsigned char*>(&funcs) + slot * sizeof entry, sizeof entry);
    return entry;
}

void StoreAdapterEntry(D3DDDI_ADAPTERFUNCS& funcs, std::size_t slot, Entry entry) noexcept {
    std::memcpy(reinterpret_cast<unsigned char*>(&funcs) + slot * sizeof entry, &entry, sizeof entry);
}

OpenAdapterFields FieldsOf(const ddi::D3DDDIARG_OPENADAPTER& open, const Entry (&entries)[kAdapterFuncCount],
                           bool readAdapterRecord) noexcept {
    OpenAdapterFields fields{};
    fields.hAdapter = WordOf(open.hAdapter);
    fields.pAdapterFuncs = WordOf(open.pAdapterFuncs);
    for (std::size_t slot = 0; slot < kAdapterFuncCount; ++slot) fields.adapterFuncs[slot] = entries[slot];
    fields.version = open.Version;
    fields.driverVersion = open.DriverVersion;
    if (readAdapterRecord && open.hAdapter != nullptr) {
        const host::HostAdapter record(open.hAdapter);
        fields.groupCode = record.adapterGroupCode();
        fields.modelCode = record.adapterModelCode();
        fields.capsFilterLevel = record.capsFilterLevel();
        fields.adapterHookSlot = WordOf(record.adapterHookSlot());
    }
    std::memcpy(fields.executableName, gRecording->executableName, sizeof fields.executableName);
    return fields;
}

// A table the proxy wrapped before, opened again: the library is to see what it would without the
// proxy, its own hooks where they stand, to do what it does with such a table.
void Unwrap(D3DDDI_ADAPTERFUNCS& funcs, const AdapterState* known) noexcept {
    if (known == nullptr) return;
    const WrapperEntries& wrapped = Wrapped();
    for (std::size_t slot = 0; slot < kAdapterFuncCount; ++slot) {
        const Entry entry = LoadAdapterEntry(funcs, slot);
        if (entry == wrapped.adapterIntoLibrary[slot]) StoreAdapterEntry(funcs, slot, known->library[slot]);
        if (entry == wrapped.adapterToHost[slot]) StoreAdapterEntry(funcs, slot, known->host[slot]);
    }
}

bool IsWrapper(Entry entry, std::size_t slot) noexcept {
    const WrapperEntries& wrapped = Wrapped();
    return entry == wrapped.adapterIntoLibrary[slot] || entry == wrapped.adapterToHost[slot];
}

std::int32_t RecordedOpen(ddi::D3DDDIARG_OPENADAPTER* pOpenData, OpenFunction libraryOpen) noexcept {
    RecordFields fields{0, Table::None, kNoSlot, Direction::IntoLibrary, 0};
    if (pOpenData == nullptr) {
        Finding(fields, Check::NullEntry, "the record is null");
        return libraryOpen(pOpenData);
    }
    ddi::D3DDDIARG_OPENADAPTER& open = *pOpenData;
    fields.object = WordOf(open.hAdapter);
    if (open.hAdapter == nullptr) Finding(fields, Check::NullEntry, "hAdapter is null");
    if (open.pAdapterFuncs == nullptr) {
        Finding(fields, Check::NullEntry, "pAdapterFuncs is null");
        const Entry none[kAdapterFuncCount] = {};
        WriteOpen(RecordKind::OpenIn, fields, FieldsOf(open, none, true));
        fields.result = libraryOpen(pOpenData);
        WriteOpen(RecordKind::OpenOut, fields, FieldsOf(open, none, true));
        return fields.result;
    }
    D3DDDI_ADAPTERFUNCS& funcs = *open.pAdapterFuncs;
    AdapterState* known = FindAdapter(open.hAdapter);
    const bool again = known != nullptr && known->open.load(std::memory_order_relaxed);
    if (again)
        Finding(fields, Check::SecondOpen, "adapter 0x%llx is open already",
                static_cast<unsigned long long>(fields.object));
    Unwrap(funcs, known);

    // As the host's: a wrapper of ours that is left stands for the host's function behind it.
    Entry hostEntries[kAdapterFuncCount];
    Entry shownEntries[kAdapterFuncCount];
    for (std::size_t slot = 0; slot < kAdapterFuncCount; ++slot) {
        hostEntries[slot] = LoadAdapterEntry(funcs, slot);
        shownEntries[slot] =
            known != nullptr && IsWrapper(hostEntries[slot], slot) ? known->host[slot] : hostEntries[slot];
        if (hostEntries[slot] == 0) Finding(fields, Check::NullEntry, "%s is null", EntryName(Table::Adapter, slot));
    }
    WriteOpen(RecordKind::OpenIn, fields, FieldsOf(open, shownEntries, true));

    // The same adapter opened again keeps its state: its host functions are those of its first open.
    AdapterState* state = again ? known : open.hAdapter != nullptr ? AddAdapter(open.hAdapter) : nullptr;
    if (state != nullptr) {
        state->versionInUse = ddi::VersionInUse(open.Version, open.DriverVersion);
        for (std::size_t slot = 0; slot < kAdapterFuncCount; ++slot) {
            const Entry entry = hostEntries[slot];
            if (entry == 0 || IsLibraryAdapterEntry(entry) || IsWrapper(entry, slot)) continue;
            state->host[slot] = entry;
            StoreAdapterEntry(funcs, slot, Wrapped().adapterToHost[slot]);
        }
        state->hostOpen.store(true, std::memory_order_relaxed);
        state->open.store(true, std::memory_order_relaxed);
    }

    fields.result = libraryOpen(pOpenData);

    // What the library left, in the host's values where it left the host's function.
    Entry libraryEntries[kAdapterFuncCount];
    for (std::size_t slot = 0; slot < kAdapterFuncCount; ++slot) {
        const Entry entry = LoadAdapterEntry(funcs, slot);
        const bool hosts = state != nullptr && entry == Wrapped().adapterToHost[slot];
        libraryEntries[slot] = hosts ? state->host[slot] : entry;
        if (state == nullptr || entry == 0) continue;
        if (!hosts) NoteLibraryAdapterEntry(entry);
        state->library[slot] = entry;
        StoreAdapterEntry(funcs, slot, Wrapped().adapterIntoLibrary[slot]);
    }
    WriteOpen(RecordKind::OpenOut, fields, FieldsOf(open, libraryEntries, true));
    return fields.result;
}

}  // namespace

}  // namespace zeb9::trace

extern "C" std::int32_t ZEB9_APIENTRY OpenZEB9(_D3DDDIARG_OPENADAPTER* pOpenData) noexcept {
    using namespace zeb9::trace;
    auto* open = reinterpret_cast<zeb9::ddi::D3DDDIARG_OPENADAPTER*>(pOpenData);
    const ProxyStart& start = StartProxy();
    // Without the library there is nothing to hook: the adapter runs without workarounds.
    if (start.libraryOpen == nullptr) return ZEB9_OPEN_OK;
    if (!start.recording) return start.libraryOpen(open);
    return RecordedOpen(open, start.libraryOpen);
}
