/*
 * Keeps what the proxy must remember while the process runs: adapter and device states by handle,
 * sets of live handles, known function entries, and the outcome of starting up. AddAdapter and
 * AddDevice make a state, push it on a list that keeps it reachable, then publish it in a
 * StateTable that FindAdapter and FindDevice search without a lock. HandleSet has no such
 * protection and relies on its device's calls not overlapping. StartProxy runs Start once, and
 * RecordingFolder may be read only after StartProxy has returned.
 */
#include "trace/proxy_state.hpp"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "trace/proxy_files.hpp"
#include "trace/record_writer.hpp"
#include "zeb9.h"
#include "zeb9_version.h"

namespace zeb9::trace {

// ---- handle sets ----

namespace {

constexpr std::uintptr_t kDeletedHandle = 1;

// Callers mask the result down to its low bits. The low bits of a product depend only on the low
// bits of its factors, so the shift by 20 brings down bits that more of the key has mixed into.
std::size_t HashOf(std::uintptr_t key) noexcept {
    return static_cast<std::size_t>((key >> 4) * 0x9E3779B97F4A7C15ull >> 20);
}

}  // namespace

HandleSet::~HandleSet() { std::free(slots_); }

void HandleSet::add(std::uintptr_t handle) noexcept {
    if (lost_ || handle <= kDeletedHandle) return;
    // At most half the slots are in use, so a probe always meets an empty one and ends. With 64
    // slots the 32nd handle still fits (32 * 2 is not above 64) and the 33rd doubles the table.
    // Deleted marks count too, as they lengthen probes like live handles.
    if ((used_ + 1) * 2 > capacity_) {
        const std::size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
        // Plain words, zeroed: the C runtime's, as an array new would bring the exception machinery.
        auto* slots = static_cast<std::uintptr_t*>(std::calloc(capacity, sizeof(std::uintptr_t)));
        if (slots == nullptr) {
            // From here on add does nothing and holds answers true, so a handle that could not be
            // stored is not taken for a dead one.
            lost_ = true;
            return;
        }
        used_ = 0;
        for (std::size_t i = 0; i < capacity_; ++i) {
            if (slots_[i] <= kDeletedHandle) continue;
            std::size_t at = HashOf(slots_[i]) & (capacity - 1);
            while (slots[at] != 0) at = (at + 1) & (capacity - 1);
            slots[at] = slots_[i];
            ++used_;
        }
        std::free(slots_);
        slots_ = slots;
        capacity_ = capacity;
    }
    std::size_t at = HashOf(handle) & (capacity_ - 1);
    // Passes deleted marks instead of filling the first, because the same handle may lie further
    // on and would then be stored twice.
    while (slots_[at] != 0) {
        if (slots_[at] == handle) return;
        at = (at + 1) & (capacity_ - 1);
    }
    slots_[at] = handle;
    ++used_;
}

void HandleSet::remove(std::uintptr_t handle) noexcept {
    if (capacity_ == 0 || handle <= kDeletedHandle) return;
    for (std::size_t at = HashOf(handle) & (capacity_ - 1); slots_[at] != 0; at = (at + 1) & (capacity_ - 1)) {
        if (slots_[at] == handle) {
            // A 0 here would cut the chain: if A and B both start at slot 5 and B was pushed to 6,
            // removing A would make a search for B stop at 5.
            slots_[at] = kDeletedHandle;
            return;
        }
    }
}

bool HandleSet::holds(std::uintptr_t handle) const noexcept {
    if (lost_) return true;
    if (capacity_ == 0) return false;
    for (std::size_t at = HashOf(handle) & (capacity_ - 1); slots_[at] != 0; at = (at + 1) & (capacity_ - 1)) {
        if (slots_[at] == handle) return true;
    }
    return false;
}

// ---- adapters and devices by handle ----

namespace {

// Open addressing: a slot once given a key keeps one, so every search ends at an empty slot.
// A slot whose state is closed or destroyed may take another key when the table fills, and a
// reader checks the state it finds against its key.
template <typename State, std::size_t Capacity>
class StateTable {
public:
    State* find(const void* handle) const noexcept {
        const auto key = reinterpret_cast<std::uintptr_t>(handle);
        if (key == 0) return nullptr;
        for (std::size_t probe = 0, at = HashOf(key) & (Capacity - 1); probe < Capacity;
             ++probe, at = (at + 1) & (Capacity - 1)) {
            const std::uintptr_t slotKey = slots_[at].key.load(std::memory_order_acquire);
            if (slotKey == 0) return nullptr;
            if (slotKey != key) continue;
            // Key and state are separate atomics: the key can be visible before its state is
            // stored, and the slot can change between the two loads. Hence the null check and the
            // comparison with the state's own handle.
            State* state = slots_[at].state.load(std::memory_order_acquire);
            if (state != nullptr && HandleOf(*state) == handle) return state;
        }
        return nullptr;
    }

    // Puts state in the key's slot, an empty one or one whose state has ended.
    bool insert(State* state) noexcept {
        const auto key = reinterpret_cast<std::uintptr_t>(HandleOf(*state));
        std::size_t at = HashOf(key) & (Capacity - 1);
        for (std::size_t probe = 0; probe < Capacity; ++probe, at = (at + 1) & (Capacity - 1)) {
            std::uintptr_t slotKey = slots_[at].key.load(std::memory_order_acquire);
            // A new key takes an empty slot only below three quarters full: of 1024 slots, a count
            // of 767 passes (3068 < 3072) and 768 does not. If another thread wins the exchange,
            // slotKey receives its key, and the next check catches the case where both brought the
            // same one.
            if (slotKey == 0 && used_.load(std::memory_order_relaxed) * 4 < Capacity * 3 &&
                slots_[at].key.compare_exchange_strong(slotKey, key, std::memory_order_acq_rel)) {
                used_.fetch_add(1, std::memory_order_relaxed);
                slots_[at].state.store(state, std::memory_order_release);
                return true;
            }
            if (slotKey == key) {
                slots_[at].state.store(state, std::memory_order_release);
                return true;
            }
        }
        // Full: the first slot of an ended state takes the key.
        for (std::size_t i = 0; i < Capacity; ++i) {
            State* ended = slots_[i].state.load(std::memory_order_acquire);
            if (ended == nullptr || !HasEnded(*ended)) continue;
            if (!slots_[i].state.compare_exchange_strong(ended, nullptr, std::memory_order_acq_rel)) continue;
            slots_[i].key.store(key, std::memory_order_release);
            slots_[i].state.store(state, std::memory_order_release);
            return true;
        }
        return false;
    }

private:
    static const void* HandleOf(const AdapterState& state) noexcept { return state.hAdapter; }
    static const void* HandleOf(const DeviceState& state) noexcept { return state.hDevice; }
    static bool HasEnded(const AdapterState& state) noexcept { return !state.open.load(std::memory_order_relaxed); }
    static bool HasEnded(const DeviceState& state) noexcept { return state.destroyed.load(std::memory_order_relaxed); }

    struct Slot {
        std::atomic<std::uintptr_t> key{0};
        std::atomic<State*> state{nullptr};
    };
    static_assert((Capacity & (Capacity - 1)) == 0);
    Slot slots_[Capacity];
    std::atomic<std::size_t> used_{0};
};

StateTable<AdapterState, 1024> adapters;
StateTable<DeviceState, 8192> devices;
// Every state ever made, so that none is lost to a leak check while the process runs.
std::atomic<AdapterState*> allAdapters{nullptr};
std::atomic<DeviceState*> allDevices{nullptr};

// A failed exchange loads the current head into head, so next has to be set again on each try.
template <typename State>
void Keep(std::atomic<State*>& list, State* state) noexcept {
    State* head = list.load(std::memory_order_relaxed);
    do {
        state->next = head;
    } while (!list.compare_exchange_weak(head, state, std::memory_order_release, std::memory_order_relaxed));
}

}  // namespace

AdapterState* FindAdapter(const void* hAdapter) noexcept { return adapters.find(hAdapter); }
DeviceState* FindDevice(const void* hDevice) noexcept { return devices.find(hDevice); }

// The handle is set before insert publishes the state, as find compares it. Once Keep has listed
// the state it must not be deleted, so a failed insert returns null and leaves it there.
AdapterState* AddAdapter(ddi::HANDLE hAdapter) noexcept {
    auto* state = new (std::nothrow) AdapterState;
    if (state == nullptr) return nullptr;
    state->hAdapter = hAdapter;
    Keep(allAdapters, state);
    return adapters.insert(state) ? state : nullptr;
}

DeviceState* AddDevice(ddi::HANDLE hDevice) noexcept {
    auto* state = new (std::nothrow) DeviceState;
    if (state == nullptr) return nullptr;
    state->hDevice = hDevice;
    Keep(allDevices, state);
    return devices.insert(state) ? state : nullptr;
}

std::atomic<Entry> gSharedHostEntry[ddi::kDeviceFuncCount];

// A slot moves one way here: 0, the first function, then kEntriesDiffer. Devices bringing A, A and
// B leave A after the second and kEntriesDiffer after the third, and a later A changes nothing. A
// plain store will do, as it is the only value written after the first.
void ShareHostEntry(std::size_t slot, Entry entry) noexcept {
    Entry shared = 0;
    if (gSharedHostEntry[slot].compare_exchange_strong(shared, entry, std::memory_order_acq_rel)) return;
    if (shared != entry && shared != kEntriesDiffer)
        gSharedHostEntry[slot].store(kEntriesDiffer, std::memory_order_release);
}

namespace {

std::atomic<Entry> libraryAdapterEntries[16];

}  // namespace

bool IsLibraryAdapterEntry(Entry entry) noexcept {
    for (const std::atomic<Entry>& known : libraryAdapterEntries) {
        const Entry value = known.load(std::memory_order_acquire);
        if (value == 0) return false;
        if (value == entry) return true;
    }
    return false;
}

void NoteLibraryAdapterEntry(Entry entry) noexcept {
    if (entry == 0) return;
    for (std::atomic<Entry>& known : libraryAdapterEntries) {
        Entry value = 0;
        // A failed exchange puts the slot's entry in value, so one already noted, even by another
        // thread just now, ends the loop without a second copy. Slots fill from the front, which
        // lets IsLibraryAdapterEntry stop at the first 0.
        if (known.compare_exchange_strong(value, entry, std::memory_order_acq_rel) || value == entry) return;
    }
}

// ---- starting ----

namespace {

ProxyStart start;
platform::Path recordingFolder;
std::atomic<int> startState{0};  // 0 not begun, 1 under way, 2 done

void Start() noexcept {
    platform::Path library;
    if (platform::ProxyFolder(library) && library.append(kTracedLibraryFileName)) {
        if (void* module = platform::LoadLibraryAt(library)) {
            void* open = platform::FindExport(module, "OpenZEB9");
            // A copy of the proxy under the library's name would call itself for ever.
            if (open != nullptr && std::bit_cast<Entry>(open) != std::bit_cast<Entry>(&OpenZEB9)) {
                start.libraryOpen = reinterpret_cast<OpenFunction>(open);
            }
        }
    }
    char executable[264];
    platform::ExecutableFileName(executable);
    std::uint64_t capacity = 0;
    void* mapped = OpenRecordingFile(executable, recordingFolder, capacity);
    if (mapped == nullptr) return;
    StartRecording(mapped, capacity, executable, kTracedLibraryFileName, ZEB9_VERSION_TEXT);
    start.recording = true;
    // This has to wait until now, as WriteFinding needs the header that StartRecording sets up.
    if (start.libraryOpen == nullptr) {
        char text[160];
        std::snprintf(text, sizeof text, "no %s could be loaded beside the proxy: nothing is hooked",
                      kTracedLibraryFileName);
        WriteFinding({}, Check::LibraryNotLoaded, text);
    }
}

}  // namespace

const ProxyStart& StartProxy() noexcept {
    if (startState.load(std::memory_order_acquire) == 2) return start;
    int expected = 0;
    // One thread moves the state from 0 to 1 and runs Start. Its release store of 2 pairs with the
    // acquire loads, so whoever sees 2 also sees start and recordingFolder complete. Nothing that
    // Start calls may come back here on the same thread: it would wait for a 2 that only it can
    // store.
    if (startState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        Start();
        startState.store(2, std::memory_order_release);
    } else {
        while (startState.load(std::memory_order_acquire) != 2) platform::YieldThread();
    }
    return start;
}

const platform::Path& RecordingFolder() noexcept { return recordingFolder; }

}  // namespace zeb9::trace
