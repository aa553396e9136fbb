// The two sides of a differential run, each on a host simulator of its own: the real
// library, reached through the tables it has edited, and the reference model, which calls
// its host directly. Both offer the runtime's calls under the same names.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "canonical_log.hpp"
#include "model/adapter_model.hpp"
#include "simulated_host.hpp"
#include "support/allocation_faults.hpp"

namespace zeb9::differential {

// Memory that a side's runtime passes to calls: per action, in the same order on both
// sides, so that a pointer can be named by its buffer and offset.
class CallerArena {
public:
    struct Buffer {
        std::vector<unsigned char> bytes;
        // The record's fields, where it holds pointers of the runtime's own.
        std::span<const RecordField> fields;
    };

    // Copies one record byte for byte, padding included, into a buffer of its own, so T has to be
    // trivially copyable. The pointer stays usable until clear().
    template <typename T>
    T* copy(const T& value) {
        unsigned char* bytes = allocate(sizeof(T), FieldsOf<T>());
        std::memcpy(bytes, &value, sizeof(T));
        return reinterpret_cast<T*>(bytes);
    }
    template <typename T>
    T* copy(const std::vector<T>& values) {
        // An empty array becomes a null pointer and takes no buffer, so it does not shift the
        // numbering of the buffers after it.
        if (values.empty()) return nullptr;
        unsigned char* bytes = allocate(values.size() * sizeof(T), {});
        std::memcpy(bytes, values.data(), values.size() * sizeof(T));
        return reinterpret_cast<T*>(bytes);
    }
    // Ends the life of every pointer that copy has handed out, so it must wait until no call uses
    // them any more.
    void clear() { buffers_.clear(); }
    const std::deque<Buffer>& buffers() const { return buffers_; }

private:
    template <typename T>
    static std::span<const RecordField> FieldsOf() {
        if constexpr (std::is_same_v<T, ddi::D3DDDIARG_GETCAPS>)
            return PointerRecordFields(sim::Table::Adapter, sim::kGetCaps);
        if constexpr (std::is_same_v<T, ddi::D3DDDIARG_CREATERESOURCE>) {
            return PointerRecordFields(sim::Table::Device, ddi::entry_index::pfnCreateResource);
        }
        if constexpr (std::is_same_v<T, ddi::D3DDDIARG_CREATERESOURCE2>) {
            return PointerRecordFields(sim::Table::Device, ddi::entry_index::pfnCreateResource2);
        }
        return {};
    }

    // A vector's storage comes from operator new, aligned for any record.
    static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16);
    // The returned address lies in the vector's own storage, and a deque leaves its elements in
    // place when it grows at the end, so later copies do not disturb earlier ones. The size is
    // never zero: a record has at least one byte, and copy turns empty arrays away.
    unsigned char* allocate(std::size_t size, std::span<const RecordField> fields) {
        return buffers_.emplace_back(Buffer{std::vector<unsigned char>(size), fields}).bytes.data();
    }

    std::deque<Buffer> buffers_;
};

struct AdapterSetup {
    sim::AdapterCodes codes;
    std::vector<ddi::FORMATOP> formats;
    // Both hosts then give a freed handle to the next object, so a value names the same
    // object on both sides.
    bool recyclesHandles = false;
};

// What both sides share: the simulated host and the devices the runtime holds.
class SideBase {
public:
    explicit SideBase(const AdapterSetup& setup) : adapter_(setup.codes) {
        adapter_.formats() = setup.formats;
        if (setup.recyclesHandles) adapter_.recycleHandles();
    }

    sim::SimulatedAdapter& adapter() { return adapter_; }
    const sim::SimulatedAdapter& adapter() const { return adapter_; }
    CallerArena& arena() { return arena_; }
    const CallerArena& arena() const { return arena_; }
    std::size_t liveDevices() const { return live_.size(); }
    // live is a position in live_, not a creation number: once device 0 of three is destroyed, the
    // former device 1 answers to 0. A position out of range throws from at().
    sim::SimulatedDevice& device(std::size_t live) { return *live_.at(live); }
    // Every device the host was asked for, in order, live or not.
    const std::vector<sim::SimulatedDevice*>& everyDevice() const { return every_; }

protected:
    // Returns whether the runtime now holds the device.
    bool track(sim::SimulatedDevice& device) {
        // Recorded before the checks, so a failed creation still appears in everyDevice() though
        // it never becomes live.
        every_.push_back(&device);
        // Only negative results are failures, so a creation that returned 1 is held too, provided
        // the host really made the device.
        if (device.createResult() < 0 || !device.created()) return false;
        live_.push_back(&device);
        return true;
    }
    void forget(std::size_t live) { live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(live)); }

    sim::SimulatedAdapter adapter_;
    CallerArena arena_;
    std::vector<sim::SimulatedDevice*> live_;
    std::vector<sim::SimulatedDevice*> every_;
};

// LibraryCallScope surrounds the calls that can enter the library. The updates of the live and
// creation lists, which may allocate too, run after the scope has ended.
class LibrarySide : public SideBase {
public:
    LibrarySide(const AdapterSetup& setup, sim::OpenZEB9Function openZEB9) : SideBase(setup), openZEB9_(openZEB9) {}

    std::int32_t open() {
        test::LibraryCallScope scope;
        return adapter_.open(openZEB9_);
    }
    ddi::HRESULT getCaps(const ddi::D3DDDIARG_GETCAPS* query) {
        test::LibraryCallScope scope;
        return adapter_.getCaps(query);
    }
    sim::SimulatedDevice& createDevice(std::uint32_t flags, const model::EntrySet& nullEntries) {
        sim::SimulatedDevice* device;
        {
            test::LibraryCallScope scope;
            device = &adapter_.createDevice(flags, nullEntries);
        }
        track(*device);
        return *device;
    }
    template <auto Member, typename... Args>
    ddi::HRESULT call(std::size_t live, Args... args) {
        test::LibraryCallScope scope;
        return device(live).call<Member>(args...);
    }
    ddi::HRESULT destroy(std::size_t live) {
        ddi::HRESULT result;
        {
            test::LibraryCallScope scope;
            result = device(live).destroy();
        }
        // The device leaves the live list whatever the result was. ModelSide does the same, which
        // keeps positions equal on both sides.
        forget(live);
        return result;
    }
    ddi::HRESULT close() {
        test::LibraryCallScope scope;
        return adapter_.close();
    }
    bool runtimeEntryIsNull(std::size_t live, std::size_t index) { return device(live).runtimeEntryIsNull(index); }

private:
    sim::OpenZEB9Function openZEB9_;
};

class ModelSide : public SideBase {
public:
    ModelSide(const AdapterSetup& setup, std::string executablePath, std::uint64_t failAllocation)
        : SideBase(setup), executablePath_(std::move(executablePath)) {
        allocations_.failAt = failAllocation;
    }

    std::int32_t open() {
        // The simulated host is opened with a function that edits nothing, so its tables stay the
        // host's own. The model then works on the resulting open data, and the model's result is
        // the one returned.
        adapter_.open(&NoLibrary);
        return model_.open(executablePath_, adapter_.openData(), allocations_);
    }
    ddi::HRESULT getCaps(const ddi::D3DDDIARG_GETCAPS* query) {
        // With AppId 0 the model has no hooks in place, so the query goes to the host just as the
        // runtime would send it.
        if (!hooked()) return adapter_.getCaps(query);
        return model_.getCaps(adapter_.hostFuncs(), adapter_.handle(), query);
    }
    sim::SimulatedDevice& createDevice(std::uint32_t flags, const model::EntrySet& nullEntries) {
        sim::SimulatedDevice* device;
        std::unique_ptr<model::DeviceModel> deviceModel;
        if (!hooked()) {
            device = &adapter_.createDevice(flags, nullEntries);
        } else {
            // The flags are rewritten before the host sees them. deviceCreated is then told the
            // host's result, failures included; when it gives back no model, the device's calls go
            // straight to the host.
            device = &adapter_.createDevice(model_.flagsForHost(flags), nullEntries);
            deviceModel =
                model_.deviceCreated(adapter_.handle(), device->createResult(), device->createData(), allocations_);
        }
        // Each live device gets an entry here, null when it has no model, so one position serves
        // both live_ and liveModels_.
        if (track(*device)) liveModels_.push_back(deviceModel.get());
        // Moving the unique_ptr leaves the model itself where it is, so the pointer stored above
        // stays valid. Models are kept until the side ends, even after their device is destroyed.
        models_.push_back(std::move(deviceModel));
        return *device;
    }
    template <auto Member, typename... Args>
    ddi::HRESULT call(std::size_t live, Args... args) {
        if (model::DeviceModel* deviceModel = modelOf(live)) return deviceModel->call<Member>(args...);
        return device(live).call<Member>(args...);
    }
    ddi::HRESULT destroy(std::size_t live) {
        sim::SimulatedDevice& simulated = device(live);
        model::DeviceModel* deviceModel = modelOf(live);
        ddi::HRESULT result;
        if (deviceModel != nullptr) {
            // The model reaches the host's function without going through simulated.destroy(), so
            // the simulator has to be told beforehand that destruction was asked for.
            simulated.markDestroyCalled();
            result = deviceModel->call<&ddi::D3DDDI_DEVICEFUNCS::pfnDestroyDevice>();
        } else {
            result = simulated.destroy();
        }
        // Both lists must drop the same position; erasing from one alone would pair the later
        // devices with the wrong models.
        liveModels_.erase(liveModels_.begin() + static_cast<std::ptrdiff_t>(live));
        forget(live);
        return result;
    }
    ddi::HRESULT close() {
        if (!hooked()) return adapter_.close();
        return model_.close(adapter_.hostFuncs(), adapter_.handle());
    }
    bool runtimeEntryIsNull(std::size_t live, std::size_t index) { return device(live).runtimeEntryIsNull(index); }
    // Entries of a live device's runtime table that hold one of the library's hooks.
    model::EntrySet hookedEntries(std::size_t live) {
        model::DeviceModel* deviceModel = modelOf(live);
        return deviceModel == nullptr ? model::EntrySet{} : deviceModel->hooked();
    }
    const model::Allocations& allocations() const { return allocations_; }
    // Whether the model installed its adapter hooks.
    bool hooked() const { return model_.appId() != 0; }

private:
    static std::int32_t ZEB9_APIENTRY NoLibrary(ddi::D3DDDIARG_OPENADAPTER*) { return 0; }

    model::DeviceModel* modelOf(std::size_t live) { return liveModels_.at(live); }

    std::string executablePath_;
    model::Allocations allocations_;
    model::AdapterModel model_;
    std::vector<std::unique_ptr<model::DeviceModel>> models_;
    std::vector<model::DeviceModel*> liveModels_;
};

}  // namespace zeb9::differential
