/*
 * Plays one random sequence of runtime calls against two implementations at once, the library and
 * a model of it, and reports the first point where they part. RunSession draws an adapter setup
 * from the byte source and builds a Session, which opens both sides, steps until the input ends,
 * the call limit is reached, the adapter closes or a divergence appears, then tears down and
 * checks allocations. Each step draws its choices first, queues equal host results on both sides,
 * makes the call on the library and then on the model, and compares return codes, host calls,
 * argument buffers and records. Pointers differ between the sides, so they are compared by names
 * given in order of creation. After the first divergence the session makes no more calls and keeps
 * the report it has, since the sides can no longer be paired.
 */
#include "session.hpp"

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "canonical_log.hpp"
#include "entry/app_table.hpp"
#include "sides.hpp"
#include "support/token_fixture.hpp"

namespace zeb9::differential {

namespace {

using namespace ddi;
using Funcs = D3DDDI_DEVICEFUNCS;

// Once this many devices are live, step() turns a device creation it has picked into a
// destruction, so the count stays between zero and three.
constexpr std::size_t kMaxLiveDevices = 3;
// The fields of the adapter's record that anyone reads lie below this.
constexpr std::size_t kAdapterRecordSize = host::kHostAdapterMinimumSize;

// Results a host may give instead of S_OK: failures and the other success codes.
// S_OK among them, so that a later call of the same entry can be the one to fail.
constexpr HRESULT kHostResults[] = {S_OK,         S_OK, E_FAIL,     E_OUTOFMEMORY,
                                    E_INVALIDARG, 1,    0x087A0002, static_cast<HRESULT>(0x8876086Cu)};

// The entries some shim takes over, or that decide something in one.
constexpr std::size_t kShimEntries[] = {5,  6,  10, 11, 12, 13, 14, 15, 21, 24, 37, 40,  42, 43,
                                        44, 48, 55, 56, 65, 67, 68, 91, 96, 97, 98, 128, 136};

// The byte size is kept apart from the tokens because a creation may name a size that is no
// multiple of four. Whoever changes it must keep sizeInBytes within tokens.size() * 4, or a reader
// of the code would run past the buffer.
struct ShaderStream {
    std::vector<std::uint32_t> tokens;
    std::uint32_t sizeInBytes = 0;
    // An application's shader as recognised, not one of its near misses.
    bool recognisable = false;
};

// The fixtures: the applications' recognised shaders, their near misses and the
// checksummed streams.
const std::vector<ShaderStream>& FixtureStreams() {
    // Loaded on first use and not changed afterwards, so pointers to its elements stay valid for
    // the rest of the process; RecognisableStreams and the session's last shaders rely on that.
    static const std::vector<ShaderStream> streams = [] {
        std::vector<ShaderStream> loaded;
        for (const std::string& name : test::TokenFixtureNames()) {
            const test::TokenFixture fixture = test::LoadTokenFixture(name);
            // The checksum fixtures (crc-*) and the near misses are not shaders a shim recognises.
            const bool nearMiss = name.find("nearmiss") != std::string::npos || name.find("plus4") != std::string::npos;
            // rfind with position 0 can match only at the start of the name, so this tests for the
            // prefix and not for the letters somewhere inside.
            loaded.push_back({fixture.tokens, fixture.sizeInBytes, !nearMiss && name.rfind("crc-", 0) != 0});
        }
        return loaded;
    }();
    return streams;
}

// The recognisable fixtures of pixel shaders (true) or of vertex shaders (false).
const std::vector<const ShaderStream*>& RecognisableStreams(bool pixel) {
    // Slot 0 holds vertex shaders and slot 1 pixel shaders, as pointers into the fixtures' own
    // vector instead of copies.
    static const std::array<std::vector<const ShaderStream*>, 2> streams = [] {
        std::array<std::vector<const ShaderStream*>, 2> found;
        for (const ShaderStream& stream : FixtureStreams()) {
            // The first token carries the kind in its upper half: 0xFFFF0300 >> 16 gives 0xFFFF, a
            // pixel shader, while 0xFFFE0300 gives 0xFFFE and goes to the vertex slot. The test
            // for emptiness must come first, as tokens[0] needs a token.
            const bool pixelShader = !stream.tokens.empty() && (stream.tokens[0] >> 16) == 0xFFFF;
            if (stream.recognisable) found[pixelShader ? 1 : 0].push_back(&stream);
        }
        return found;
    }();
    return streams[pixel ? 1 : 0];
}

// Record contents that nothing reads, from one seed word.
void FillBytes(void* target, std::size_t size, std::uint32_t seed) {
    // The suffix widens the product to 64 bits. The added one matters for seed 0, which then
    // starts from state 1; a xorshift generator started from 0 would give nothing but zeros.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    auto* bytes = static_cast<unsigned char*>(target);
    for (std::size_t i = 0; i < size; ++i) {
        // One xorshift step for each byte. Nothing but the seed enters, so the same seed and size
        // give the same bytes on both sides and at each retry.
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        // The multiplication mixes the state and the shift keeps its top eight bits, which depend
        // on all the lower ones.
        bytes[i] = static_cast<unsigned char>((state * 0x2545F4914F6CDD1Dull) >> 56);
    }
}

// Fills the record as raw bytes, padding and pointer members included. A caller must overwrite any
// member that will be followed or counted by, as createResource does with its surface list; the
// rest is noise that both sides receive alike. T has to be a type that may be written as plain
// bytes.
template <typename T>
T RandomRecord(std::uint32_t seed) {
    T record;
    FillBytes(&record, sizeof record, seed);
    return record;
}

// The order matters to RunSession, which removes the DF24 entry by its position, index 3. A format
// put in before it would make that case drop another one.
std::vector<FORMATOP> DefaultFormats() {
    return {
        {D3DDDIFMT_A8R8G8B8, FORMATOP_TEXTURE | FORMATOP_OFFSCREEN_RENDERTARGET, 0, 0, 0},
        {D3DDDIFMT_X8R8G8B8, FORMATOP_TEXTURE | FORMATOP_OFFSCREEN_RENDERTARGET, 0, 0, 0},
        {D3DDDIFMT_D24S8, FORMATOP_ZSTENCIL | FORMATOP_ZSTENCIL_WITH_ARBITRARY_COLOR_DEPTH, 0, 0, 0},
        {D3DDDIFMT_DF24, FORMATOP_TEXTURE | FORMATOP_ZSTENCIL, 1, 2, 24},
        {D3DDDIFMT_INTZ, FORMATOP_TEXTURE | FORMATOP_ZSTENCIL, 0, 0, 32},
    };
}

// Lets a random code that may match no enumerator take the place of a format.
D3DDDIFORMAT AsFormat(std::uint32_t code) { return static_cast<D3DDDIFORMAT>(code); }

// Into a table of names kept from call to call, whose room then is made once.
void NameAddresses(const SideBase& side, AddressNames& names) {
    // Emptied first, because the buffers change with each call and a stale range could name memory
    // that now belongs to something else.
    names.clear();
    names.add(&side.adapter(), sizeof(sim::SimulatedAdapter), 1);
    std::uint32_t label = 100;
    // Each device's table lies apart from the device; it is named in a range of its own.
    std::uint32_t tableLabel = 1u << 19;
    for (const sim::SimulatedDevice* device : side.everyDevice()) {
        names.add(device, sizeof(sim::SimulatedDevice), label++);
        names.add(&device->runtimeFuncs(), device->runtimeTableLength() * sizeof(void*), tableLabel++);
    }
    // Buffers start from a fixed label and do not follow on from the devices, so a buffer's name
    // says nothing about how many devices there are.
    label = 1000;
    for (const CallerArena::Buffer& buffer : side.arena().buffers())
        names.add(buffer.bytes.data(), buffer.bytes.size(), label++);
}

// A fresh table for the report. A failure may be found before check() has renamed the current
// call's buffers, and the session's kept tables would then describe the call before.
AddressNames NamesOf(const SideBase& side) {
    AddressNames names;
    NameAddresses(side, names);
    return names;
}

// An operation is a choice of the generator and not always one entry: Draw goes on to pick one of
// six entries, while ClearOrFill, Present and CreateResource pick one of two. CreateDevice and
// GetCaps go to the adapter instead of a device.
enum class Op : std::uint8_t {
    CreateDevice,
    DestroyDevice,
    GetCaps,
    CreatePixelShader,
    DeletePixelShader,
    SetPixelShader,
    SetPixelShaderConst,
    SetPixelShaderConstI,
    SetPixelShaderConstB,
    CreateVertexShader,
    DeleteVertexShader,
    SetVertexShader,
    SetVertexShaderConst,
    SetVertexShaderConstI,
    SetVertexShaderConstB,
    Draw,
    Blt,
    ClearOrFill,
    Present,
    CreateResource,
    DestroyResource,
    OtherEntry,
};

// Weighted: the calls that decide something in a shim come often.
constexpr Op kOps[] = {
    Op::CreateDevice,
    Op::CreateDevice,
    Op::DestroyDevice,
    Op::GetCaps,
    Op::GetCaps,
    Op::GetCaps,
    Op::CreatePixelShader,
    Op::CreatePixelShader,
    Op::CreatePixelShader,
    Op::DeletePixelShader,
    Op::SetPixelShader,
    Op::SetPixelShader,
    Op::SetPixelShader,
    Op::SetPixelShaderConst,
    Op::SetPixelShaderConst,
    Op::SetPixelShaderConstI,
    Op::SetPixelShaderConstI,
    Op::SetPixelShaderConstB,
    Op::CreateVertexShader,
    Op::CreateVertexShader,
    Op::CreateVertexShader,
    Op::DeleteVertexShader,
    Op::SetVertexShader,
    Op::SetVertexShader,
    Op::SetVertexShader,
    Op::SetVertexShaderConst,
    Op::SetVertexShaderConst,
    Op::SetVertexShaderConstI,
    Op::SetVertexShaderConstI,
    Op::SetVertexShaderConstB,
    Op::Draw,
    Op::Draw,
    Op::Draw,
    Op::Draw,
    Op::Blt,
    Op::Blt,
    Op::Blt,
    Op::ClearOrFill,
    Op::Present,
    Op::CreateResource,
    Op::CreateResource,
    Op::DestroyResource,
    Op::OtherEntry,
};

using BltBytes = std::array<unsigned char, sizeof(D3DDDIARG_BLT)>;

// The objects the runtime holds on one device, by kind: what it may delete.
enum ObjectKind : std::size_t { kPixelShaders, kVertexShaders, kResources, kObjectKinds };
using HeldObjects = std::array<std::vector<HANDLE>, kObjectKinds>;

// The kind an entry creates or deletes.
constexpr ObjectKind KindOf(std::size_t index) {
    // Whatever is not a shader entry counts as a resource, so this gives a meaningful answer only
    // for entries that create or delete something.
    switch (index) {
        case entry_index::pfnCreatePixelShader:
        case entry_index::pfnDeletePixelShader: return kPixelShaders;
        case entry_index::pfnCreateVertexShaderFunc:
        case entry_index::pfnDeleteVertexShaderFunc: return kVertexShaders;
        default: return kResources;
    }
}

// Holds both sides and what is needed to pair them. It keeps references to the byte source and the
// configuration, which must outlive it, and serves for one run(), as nothing resets its counts or
// the closed state.
class Session {
public:
    // Both sides are made from one setup, so their hosts answer alike. The allocation to fail is
    // passed here to the model only; the library's is set by RunSession before the session exists.
    Session(ByteSource& input, const SessionConfig& config, const AdapterSetup& setup, std::uint64_t failAllocation)
        : input_(input),
          config_(config),
          library_(setup, config.openZEB9),
          model_(setup, config.executablePath, failAllocation),
          recyclesHandles_(setup.recyclesHandles) {}

    SessionOutcome run() {
        const auto* adapterRecord = static_cast<const unsigned char*>(library_.adapter().handle());
        // The copy has to be taken before the library is opened, as opening may already fill the
        // hook slot. check() compares against it after each call.
        adapterRecord_.assign(adapterRecord, adapterRecord + kAdapterRecordSize);
        // The braces fix the order: library first, then model. The call is noted only afterwards
        // but ahead of the comparison, so a difference in opening is reported as call 1.
        const std::int32_t opened[2] = {library_.open(), model_.open()};
        note("OpenZEB9");
        if (opened[0] != opened[1])
            fail("OpenZEB9 returned " + std::to_string(opened[0]) + ", the model " + std::to_string(opened[1]));
        // If the codes above differed, these two add nothing: fail() keeps its first report and
        // check() returns at once.
        checkAdapterTable();
        check();
        while (!diverged() && !closed_ && !input_.exhausted() && outcome_.runtimeCalls < config_.maxCalls) step();
        // Skipped after a divergence, because the sides may then hold different devices and
        // destroying them in pairs would make no sense.
        if (!diverged()) tearDown();
        // Comes after the teardown, since blocks and records count as released only when the
        // devices and the adapter are gone.
        if (!diverged()) checkAllocations();
        // Copied after a divergence too, so the caller's statistics cover sessions that stopped
        // early.
        outcome_.allocationSitesTried = model_.allocations().sitesTried;
        outcome_.allocationSitesFailed = model_.allocations().sitesFailed;
        return outcome_;
    }

private:
    bool diverged() const { return outcome_.diverged; }

    // A runtime call as the report names it, kept unformatted: most calls are never reported.
    struct Action {
        std::size_t call = 0;
        // The name and the remark are kept as pointers and read only when a report is made, so
        // they must be literals or other text that outlives the session.
        const char* name = "";
        std::size_t device = kNoDevice;
        const char* remark = "";
        std::optional<std::pair<UINT, UINT>> capsQuery;  // its type and size
    };
    // The largest index value, which no live device can have.
    static constexpr std::size_t kNoDevice = ~std::size_t{0};

    // Builds a line such as "12: pfnGetCaps type 3 size 40 (again)"; the device and the query
    // appear only where the call had them.
    static std::string Describe(const Action& action) {
        std::string text = std::to_string(action.call) + ": " + action.name;
        if (action.device != kNoDevice) text += " on device " + std::to_string(action.device);
        if (action.capsQuery) {
            text += " type " + std::to_string(action.capsQuery->first) + " size " +
                    std::to_string(action.capsQuery->second);
        }
        return text + action.remark;
    }

    // The start of a runtime call: the previous call's buffers go.
    void note(const char* name, std::size_t device = kNoDevice, const char* remark = "",
              std::optional<std::pair<UINT, UINT>> capsQuery = std::nullopt) {
        // From here on, pointers into the arenas from the previous call are dead. Code that still
        // needs something from a creation record must copy it out before the next call is noted.
        library_.arena().clear();
        model_.arena().clear();
        // The slot is the running count modulo 16, so the seventeenth call overwrites the first.
        // The call number is raised here and nowhere else, which makes this count the one that
        // config_.maxCalls limits.
        recent_[recentCount_++ % recent_.size()] = Action{++outcome_.runtimeCalls, name, device, remark, capsQuery};
    }

    // Only the first difference is recorded. What follows it is mostly its consequence, and
    // callers may go on for a few statements without checking.
    void fail(const std::string& what) {
        if (diverged()) return;
        outcome_.diverged = true;
        std::string report =
            "divergence at call " + std::to_string(outcome_.runtimeCalls) + ": " + what + "\nlast runtime calls:\n";
        // Starts at the oldest action still in the ring: after 20 calls i runs from 4 to 19, which
        // reads slots 4 to 15 and then 0 to 3.
        for (std::size_t i = recentCount_ > recent_.size() ? recentCount_ - recent_.size() : 0; i < recentCount_; ++i) {
            report += "  " + Describe(recent_[i % recent_.size()]) + "\n";
        }
        const AddressNames libraryNames = NamesOf(library_);
        const AddressNames modelNames = NamesOf(model_);
        // Appends at most the last ten host calls, numbered as check() numbers them, so a
        // differing call can be found again by its number. With 25 calls it begins at #15.
        auto tail = [&](const char* title, const std::vector<sim::HostCall>& calls, const AddressNames& names) {
            report += title;
            for (std::size_t i = calls.size() > 10 ? calls.size() - 10 : 0; i < calls.size(); ++i) {
                report += "  #" + std::to_string(i) + " " + DescribeCall(calls[i], names) + "\n";
            }
        };
        tail("library's host received, last:\n", library_.adapter().calls(), libraryNames);
        tail("model's host received, last:\n", model_.adapter().calls(), modelNames);
        outcome_.report = std::move(report);
    }

    // Compares the exact codes and not only success against failure: 0 on one side and 1 on the
    // other is a divergence, though both are successes.
    void compareResults(HRESULT library, HRESULT model) {
        if (library != model) {
            fail("the runtime got " + std::to_string(library) + " from the library, " + std::to_string(model) +
                 " from the model");
        }
    }

    // What reached the hosts since the last check, the runtime's buffers and the records.
    void check() {
        // Devices and buffers are paired by index below, which holds only as long as the sides
        // have agreed so far.
        if (diverged()) return;
        const std::vector<sim::HostCall>& libraryCalls = library_.adapter().calls();
        const std::vector<sim::HostCall>& modelCalls = model_.adapter().calls();
        AddressNames& libraryNames = libraryNames_;
        AddressNames& modelNames = modelNames_;
        // Renamed at each check, since this call has made new buffers and may have made a device.
        NameAddresses(library_, libraryNames);
        NameAddresses(model_, modelNames);
        // The calls both hosts have are compared before the counts. If the library leaves out a
        // call in the middle, the report then shows the first call that differs, which says more
        // than two unequal totals.
        const std::size_t common = std::min(libraryCalls.size(), modelCalls.size());
        // Host calls below checkedCalls_ were found equal earlier, so each check looks only at
        // what the latest runtime call caused.
        for (std::size_t i = checkedCalls_; i < common; ++i) {
            if (std::string why = CallDifference(libraryCalls[i], libraryNames, modelCalls[i], modelNames);
                !why.empty()) {
                return fail("host call #" + std::to_string(i) + " differs in " + why +
                            ":\n  library: " + DescribeCall(libraryCalls[i], libraryNames) +
                            "\n  model:   " + DescribeCall(modelCalls[i], modelNames));
            }
        }
        // The totals in the message are those since the last check: with 10 checked, 12 against 11
        // calls is reported as 2 against 1.
        if (libraryCalls.size() != modelCalls.size()) {
            return fail("the library's host received " + std::to_string(libraryCalls.size() - checkedCalls_) +
                        " calls, the model's " + std::to_string(modelCalls.size() - checkedCalls_));
        }
        // The library's list stands for both sides, as chooseHandle() hands one value to the two
        // of them. On a host that recycles handles the same value may be entered more than once.
        for (std::size_t i = checkedCalls_; i < libraryCalls.size(); ++i) {
            if (libraryCalls[i].createdHandle != nullptr) handles_.push_back(libraryCalls[i].createdHandle);
        }
        // Moved on only after the whole stretch was found equal; an early return leaves it where
        // it was.
        checkedCalls_ = libraryCalls.size();

        const auto& libraryBuffers = library_.arena().buffers();
        const auto& modelBuffers = model_.arena().buffers();
        // Buffers are paired in the order they were copied into the arena. A build function must
        // therefore make the same copies in the same order on each side, or at() throws or
        // unrelated arguments are compared.
        for (std::size_t i = 0; i < libraryBuffers.size(); ++i) {
            // Compared after the call, so this also covers what a call writes back, such as a
            // created handle or the caps data.
            if (!SameBytes(libraryBuffers[i].bytes, libraryNames, modelBuffers.at(i).bytes, modelNames,
                           libraryBuffers[i].fields)) {
                return fail("the runtime's argument " + std::to_string(i + 1) + " holds something else afterwards");
            }
        }

        const auto& libraryDevices = library_.everyDevice();
        const auto& modelDevices = model_.everyDevice();
        for (std::size_t i = 0; i < libraryDevices.size(); ++i) {
            // The list keeps destroyed devices so that indices and labels do not shift, but their
            // records are gone; checkAllocations() looks at those at the end.
            if (libraryDevices[i]->destroyed()) continue;
            if (std::string why = HeaderDifference(libraryDevices[i]->header(), modelDevices.at(i)->header());
                !why.empty()) {
                return fail("device " + std::to_string(i) + "'s record holds another " + why);
            }
            if (libraryDevices[i]->createData().Flags.Value != modelDevices[i]->createData().Flags.Value) {
                return fail("device " + std::to_string(i) + "'s creation flags differ in the runtime's record");
            }
        }
        // Only whether the slot is filled can be compared, as each side would store an address of
        // its own.
        if ((library_.adapter().adapterHookSlot() == nullptr) != (model_.adapter().adapterHookSlot() == nullptr)) {
            return fail("the adapter's hook slot differs");
        }
        // The library writes nothing of the adapter's record but its hook slot (until the
        // host's close releases the record).
        if (!library_.adapter().closed()) {
            const auto* record = static_cast<const unsigned char*>(library_.adapter().handle());
            // The record is compared in two pieces around the slot. Where a pointer has eight
            // bytes, exactly the eight from the slot's offset are left out, and the second piece
            // runs to the end of the copied size.
            constexpr std::size_t kSlotEnd = host::kAdapterHookSlotOffset + sizeof(void*);
            if (std::memcmp(record, adapterRecord_.data(), host::kAdapterHookSlotOffset) != 0 ||
                std::memcmp(record + kSlotEnd, adapterRecord_.data() + kSlotEnd, kAdapterRecordSize - kSlotEnd) != 0) {
                fail("the library wrote into the adapter's record beside its hook slot");
            }
        }
    }

    // The adapter's three entries are expected to be hooked together or not at all, as the model
    // decides. An entry counts as hooked when the runtime's pointer differs from the one the host
    // filled in.
    void checkAdapterTable() {
        const bool hooked = model_.hooked();
        const D3DDDI_ADAPTERFUNCS& runtime = library_.adapter().runtimeFuncs();
        const D3DDDI_ADAPTERFUNCS& host = library_.adapter().hostFuncs();
        const bool changed[] = {runtime.pfnGetCaps != host.pfnGetCaps, runtime.pfnCreateDevice != host.pfnCreateDevice,
                                runtime.pfnCloseAdapter != host.pfnCloseAdapter};
        for (const bool entry : changed) {
            if (entry != hooked)
                return fail(hooked ? "an adapter entry was not hooked" : "an adapter entry was hooked");
        }
    }

    // The runtime's table of a new device: hooks and removed entries where the model has them.
    void checkDeviceTable(std::size_t live) {
        // The model may state a hook in this set without changing its table, so the changes
        // expected of the library are the set and the model's own table changes taken together.
        const model::EntrySet hooked = model_.hookedEntries(live);
        const std::vector<std::size_t> changedList = library_.device(live).entriesChangedByLibrary();
        model::EntrySet changed;
        for (const std::size_t index : changedList) changed.set(index);
        const std::vector<std::size_t> modelChangedList = model_.device(live).entriesChangedByLibrary();
        model::EntrySet modelChanged = hooked;
        for (const std::size_t index : modelChangedList) modelChanged.set(index);
        for (std::size_t index = 0; index < kDeviceFuncCount; ++index) {
            // A hooked entry counts as present even where the model's table holds null, because
            // the set alone tells of the hook.
            const bool modelNull = !hooked[index] && model_.runtimeEntryIsNull(live, index);
            // Both tests are needed. An entry set to null where a hook was expected is changed on
            // both sides, and only the second comparison tells the two apart.
            if (changed[index] != modelChanged[index] || library_.runtimeEntryIsNull(live, index) != modelNull) {
                return fail(std::string("device table entry ") + sim::DeviceFuncName(index) +
                            (changed[index] ? " was changed" : " was left as the host filled it"));
            }
        }
    }

    // The step runs twice, so it must not draw from input_: the model would get other choices than
    // the library and the difference would come from the test. It takes its side as auto&, since
    // the two sides are of different types.
    template <typename Step>
    std::pair<HRESULT, HRESULT> onBoth(Step&& step) {
        const HRESULT library = step(library_);
        const HRESULT model = step(model_);
        return {library, model};
    }

    // A device call whose arguments `build` makes in a side's arena, from choices already made;
    // answer_ holds what the runtime got at last. A runtime often makes a failed call again at
    // once, with the same arguments: what a shim remembered of the failed one must not stop it.
    template <auto Member, typename Build>
    void deviceCall(std::size_t live, Build&& build) {
        // The index of the table entry that Member names; it serves the null test, the queued
        // results and the name in the report.
        constexpr std::size_t index = DeviceEntry<Member>::index;
        // Emptied before the early return below, so that a call that was never made does not pass
        // for a success by the answer of an earlier one.
        answer_.reset();
        // The runtime never calls an entry its table holds as null.
        if (library_.runtimeEntryIsNull(live, index)) return;
        for (int attempt = 0; attempt < 3 && !diverged(); ++attempt) {
            // Lets the first round through because there is no answer yet. Later rounds run only
            // after a failure and end early when oneIn(3) says so, so a call is made three times
            // at most.
            if (answer_ && (*answer_ >= 0 || input_.oneIn(3))) return;
            // Queued anew for each attempt, so a retry may fail again, succeed or meet a failure
            // in another entry.
            queueDeviceResults(live, index);
            note(sim::DeviceFuncName(index), live, attempt == 0 ? "" : " (again)");
            // The arguments are built anew for each side and attempt, because note() has just
            // cleared the arenas. Build returns them as a tuple, which std::apply spreads over the
            // entry's parameters, whatever their number.
            const auto [library, model] = onBoth([&](auto& side) {
                return std::apply([&](auto... args) { return side.template call<Member>(live, args...); },
                                  build(side.arena()));
            });
            compareResults(library, model);
            check();
            answer_ = library;
        }
    }

    // A success is any code that is not negative: 1 and 0x087A0002 pass, 0x8876086C has its top
    // bit set and does not. A call skipped for a null entry is no success either.
    bool succeeded() const { return answer_ && *answer_ >= 0; }

    // Any of the host's answers, for the call's own entry, for a shader bind (which hooks make on
    // their own: at a draw, a constant write or a creation), for an entry the device's shim
    // takes over or for any a shim decides by; what this call leaves, a later one gets.
    void queueDeviceResults(std::size_t live, std::size_t index) {
        constexpr std::size_t kBinds[] = {entry_index::pfnSetPixelShader, entry_index::pfnSetVertexShaderFunc};
        if (!input_.oneIn(3)) return;
        // One or two results, so that a call which reaches the host twice can succeed at first and
        // fail later.
        const std::uint32_t count = 1 + input_.below(2);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::size_t target = index;
            // Of the eight values, 0 takes an entry from the fixed list, 1 one that is hooked on
            // this device, 2 to 4 a shader bind, and 5 to 7 leave the call's own entry.
            switch (input_.below(8)) {
                case 0: target = input_.pick(kShimEntries); break;
                case 1: target = hookedShimEntry(live).value_or(index); break;
                case 2:
                case 3:
                case 4: target = input_.pick(kBinds); break;
                default: break;
            }
            const HRESULT result = input_.pick(kHostResults);
            // The same entry and code go to both hosts. Queued on one side only, a result would
            // itself cause a divergence.
            library_.device(live).results().queue(target, result);
            model_.device(live).results().queue(target, result);
        }
    }

    // One of kShimEntries that holds a hook on the device, if any does.
    std::optional<std::size_t> hookedShimEntry(std::size_t live) {
        const sim::SimulatedDevice& device = library_.device(live);
        // Large enough for the whole list and left unset; only the first count elements are filled
        // and may be read.
        std::array<std::size_t, std::size(kShimEntries)> hooked;
        std::size_t count = 0;
        for (const std::size_t index : kShimEntries) {
            if (device.entryChangedByLibrary(index)) hooked[count++] = index;
        }
        // Returns before drawing, as there is nothing to choose from among zero entries; the
        // caller then falls back on the entry it was called for.
        if (count == 0) return std::nullopt;
        return hooked[input_.below(static_cast<std::uint32_t>(count))];
    }

    // Null, unknown, one the runtime was given (recent ones often), or any the host made.
    HANDLE chooseHandle() {
        // Of sixteen values, 0 and 1 give null and 2 an unknown handle; 3 to 9 take a recent
        // handle and 10 to 12 any one from those the runtime was given, and 13 to 15 any from the
        // host's. As long as none was given, the host's list serves for 3 to 12 as well.
        const std::uint32_t kind = input_.below(16);
        if (kind < 2) return nullptr;
        if (kind == 2) return reinterpret_cast<HANDLE>(std::uintptr_t{input_.word()} << 4 | 0x8);  // never the host's
        const std::vector<HANDLE>& pool = kind < 13 && !givenHandles_.empty() ? givenHandles_ : handles_;
        if (pool.empty()) return nullptr;
        const auto size = static_cast<std::uint32_t>(pool.size());
        // Counts back from the newest: with ten handles this picks index 9 down to 6, with two
        // only 1 or 0. The minimum keeps the index from passing below the start.
        if (kind < 10) return pool[size - 1 - input_.below(std::min<std::uint32_t>(4, size))];
        return pool[input_.below(size)];
    }

    // After a creation: the handle the runtime found in its record.
    template <typename Record>
    void keepGivenHandle(const Record* record) {
        // Kept whatever the call returned, since a runtime could read the handle from its record
        // after a failure too. The pointer is null when the entry was null and no record was made.
        if (record != nullptr && record->ShaderHandle != nullptr) givenHandles_.push_back(record->ShaderHandle);
    }

    // A pixel or vertex shader creation, of `again` if given; Size is the record's member for the
    // code size. Bind is the entry that binds such a shader: a runtime often binds a shader as
    // soon as it has it, and may make a recognised one again at once, for another material.
    template <auto Member, typename Record, UINT Record::*Size, auto Bind>
    void createShader(std::size_t live, const ShaderStream* again = nullptr) {
        // A copy of its own, because a repeat passes a pointer to it on and its size may already
        // differ from the fixture's.
        const ShaderStream shader =
            again != nullptr ? *again : chooseShader(DeviceEntry<Member>::index == entry_index::pfnCreatePixelShader);
        Record record;
        std::memset(&record, 0, sizeof record);  // padding too, as for the query of pfnGetCaps
        record.*Size = shader.sizeInBytes;
        // Sometimes the record comes in with a handle already in it, so that a value left standing
        // by a failed creation is compared as well.
        record.ShaderHandle = input_.oneIn(8) ? chooseHandle() : nullptr;
        // Often one of the host creations this call makes (the application's, a replacement or
        // a companion) fails or gives another success code, those before it succeeding, or the
        // bind a shim makes at a re-creation does.
        if (input_.oneIn(3)) {
            constexpr std::size_t index = DeviceEntry<Member>::index;
            // 0 to 3 say how many host creations succeed before the chosen result comes, and 4
            // puts it on the bind instead. With 2 the queue receives S_OK, S_OK and then the
            // result.
            const std::uint32_t at = input_.below(5);
            const HRESULT result = input_.pick(kHostResults);
            if (at == 4) {
                library_.device(live).results().queue(DeviceEntry<Bind>::index, result);
                model_.device(live).results().queue(DeviceEntry<Bind>::index, result);
            }
            // The condition on at keeps the loop from running for the bind case, where nothing is
            // queued for the creation.
            for (std::uint32_t k = 0; k <= at && at < 4; ++k) {
                library_.device(live).results().queue(index, k == at ? result : S_OK);
                model_.device(live).results().queue(index, k == at ? result : S_OK);
            }
        }
        // Now and then a runtime that breaks its contract gives no code, whatever the size.
        const bool withoutCode = input_.oneIn(32);
        // Will point to the library's record in its arena. A retry replaces it, so after the call
        // it is the last attempt's record.
        Record* libraryRecord = nullptr;
        deviceCall<Member>(live, [&](CallerArena& arena) {
            Record* copy = arena.copy(record);
            // The build function is told only the arena, so its address shows which side is being
            // served.
            if (&arena == &library_.arena()) libraryRecord = copy;
            const UINT* code = withoutCode ? nullptr : static_cast<const UINT*>(arena.copy(shader.tokens));
            return std::tuple{copy, code};
        });
        keepGivenHandle(libraryRecord);
        // Without a handle there is nothing to hold or bind. The record must still be read here,
        // before another call clears the arena.
        if (diverged() || libraryRecord == nullptr || libraryRecord->ShaderHandle == nullptr) return;
        // Taken out as a value, because the bind below starts a new call and the record it came
        // from goes.
        const HANDLE created = libraryRecord->ShaderHandle;
        // Only a successful creation gives the runtime an object it may later delete. A handle
        // found after a failure is remembered by keepGivenHandle() alone.
        if (succeeded()) objects_.at(live)[KindOf(DeviceEntry<Member>::index)].push_back(created);
        if (input_.oneIn(2)) deviceCall<Bind>(live, [&](CallerArena&) { return std::tuple{created}; });
        // Goes one level deep at most, since the repeated call has again set. The pointer to the
        // local shader stays valid, as the inner call ends before this one returns.
        if (!diverged() && again == nullptr && shader.recognisable && input_.oneIn(4))
            createShader<Member, Record, Size, Bind>(live, &shader);
    }

    // A call whose one argument is a shader handle.
    template <auto Member>
    void shaderHandleCall(std::size_t live) {
        // Drawn outside the build function, which runs for each side and each attempt and must
        // give the same handle every time.
        const HANDLE shader = chooseHandle();
        deviceCall<Member>(live, [&](CallerArena&) { return std::tuple{shader}; });
    }

    // A shader's or resource's deletion. On a host that recycles handles the runtime deletes
    // only what it holds, once, as a host hands a value out again only for an object it freed;
    // then it often makes another of the kind at once, which gets the value just freed.
    template <auto Member>
    void deleteCall(std::size_t live) {
        // Refers to the list of this device and kind. The creations at the end may append to that
        // same list, so the reference is not used after them.
        std::vector<HANDLE>& held = objects_.at(live)[KindOf(DeviceEntry<Member>::index)];
        HANDLE object = nullptr;
        // Where handles are not reused, any handle may be deleted, also null, an unknown one, one
        // of another kind or one deleted before. Otherwise a stale value could by now belong to a
        // newer object, so only held ones are taken, and null if there are none.
        if (!recyclesHandles_) {
            object = chooseHandle();
        } else if (!held.empty()) {
            object = held[input_.below(static_cast<std::uint32_t>(held.size()))];
        }
        deviceCall<Member>(live, [&](CallerArena&) { return std::tuple{object}; });
        if (diverged() || !succeeded()) return;
        // Removes every equal value and leaves the list alone if the handle is not in it. After a
        // failed deletion this is not reached, so the object stays held.
        held.erase(std::remove(held.begin(), held.end(), object), held.end());
        if (!recyclesHandles_ || object == nullptr || !input_.oneIn(2)) return;
        // The next creation must be of the same kind and on the same device for the freed value to
        // come back in the same role.
        switch (KindOf(DeviceEntry<Member>::index)) {
            case kPixelShaders: return deviceStep(Op::CreatePixelShader, live);
            case kVertexShaders: return deviceStep(Op::CreateVertexShader, live);
            default: return createResource(live);
        }
    }

    // A shader to create with the pixel (true) or vertex shader entry.
    ShaderStream chooseShader(bool pixel) {
        ShaderStream stream;
        const std::vector<ShaderStream>& fixtures = FixtureStreams();
        // A reference to the remembered pointer, so the assignment below records the choice for
        // the next call. Each kind has its own, since a pixel shader repeated at the vertex entry
        // would not be recognised as the same one.
        const ShaderStream*& last = lastRecognisable_[pixel ? 1 : 0];
        if (!fixtures.empty() && !input_.oneIn(4)) {
            // Mostly one of the shaders of this kind that some application's shim recognises.
            const std::vector<const ShaderStream*>& recognisable = RecognisableStreams(pixel);
            if (last != nullptr && input_.oneIn(3)) {
                // The same shader again: a shim's remembered handles are overwritten.
                stream = *last;
            } else if (!recognisable.empty() && !input_.oneIn(3)) {
                last = recognisable[input_.below(static_cast<std::uint32_t>(recognisable.size()))];
                stream = *last;
            } else {
                // Any fixture at all, which also brings in the near misses, the checksum streams
                // and shaders of the other kind.
                stream = fixtures[input_.below(static_cast<std::uint32_t>(fixtures.size()))];
            }
        } else {
            // A made-up stream of 0 to 39 tokens. The first is one of these version tokens, or a
            // random word when 0 is drawn; length 0 gives an empty stream of size 0.
            constexpr std::uint32_t kVersions[] = {0xFFFF0300, 0xFFFE0101, 0xFFFE0200, 0xFFFE0300, 0};
            const std::uint32_t length = input_.below(40);
            const std::uint32_t version = input_.pick(kVersions);
            for (std::uint32_t i = 0; i < length; ++i)
                stream.tokens.push_back(i == 0 && version != 0 ? version : input_.word());
            stream.sizeInBytes = length * 4;
        }
        // Sizes around the stream's own: every size must still lie within the tokens.
        constexpr int kAdjustments[] = {1, 2, 3, -1, -4, 4};
        const int adjustment = input_.oneIn(3) ? input_.pick(kAdjustments) : 0;
        // Signed and wider than the size, so that an empty stream with adjustment -4 gives -4 and
        // is turned down below. In 32 bits it would wrap to 4294967292.
        const std::int64_t size = std::int64_t{stream.sizeInBytes} + adjustment;
        // A negative result leaves the size as it was. A larger one may pass the end of the
        // tokens, and zero tokens are added until it fits: ten tokens with size 41 become eleven.
        if (size >= 0) stream.sizeInBytes = static_cast<std::uint32_t>(size);
        while (stream.tokens.size() * 4 < stream.sizeInBytes) stream.tokens.push_back(0);
        return stream;
    }

    struct Registers {
        UINT start;
        UINT count;
    };

    Registers chooseRegisters() {
        // Often the first register alone, whose value some shims follow.
        if (input_.oneIn(4)) return {0, 1};
        // The last two starts lie at the end of the 32-bit range, where start + count can wrap:
        // 0xFFFFFFFF with count 2 comes out as 1. Range tests in a hook must give the same answer
        // as the model there.
        constexpr UINT kRegisters[] = {0, 0, 1, 2, 3, 8, 9, 10, 10, 11, 12, 0xFFFFFFFF, 0xFFFFFFF7};
        constexpr UINT kCounts[] = {0, 1, 1, 1, 2, 3, 4, 5};
        UINT start = input_.pick(kRegisters);
        if (input_.oneIn(8)) start = input_.below(256);
        UINT count = input_.pick(kCounts);
        // At most 23 registers, which keeps the value buffers small; the count always says how
        // many values are really supplied.
        if (input_.oneIn(8)) count = input_.below(24);
        return {start, count};
    }

    std::vector<std::uint32_t> floatValues(UINT count) {
        // Zeros, denormals (which the modes of MXCSR may take for zero), normal values, NaN and -inf.
        constexpr std::uint32_t kValues[] = {0,          0,          0,          0x80000000, 0x00000001, 0x807FFFFF,
                                             0x3F800000, 0x40000000, 0x3F000000, 0x7FC00000, 0xFF800000};
        // Four components a register, so 3 registers take 12 words. They are held as bit patterns
        // and not as floats, so that neither a conversion nor the floating-point mode can change a
        // NaN or a denormal before it reaches the call.
        std::vector<std::uint32_t> values(std::size_t{count} * 4);
        for (std::uint32_t& value : values) value = input_.oneIn(8) ? input_.word() : input_.pick(kValues);
        return values;
    }

    // The count here is one of values and not of registers: the integer calls pass four times
    // their register count, the boolean ones the count itself.
    std::vector<std::int32_t> intValues(std::size_t count) {
        constexpr std::int32_t kValues[] = {0, 0, 1, 2, 2, 3, -1, 8};
        std::vector<std::int32_t> values(count);
        for (std::int32_t& value : values)
            value = input_.oneIn(8) ? static_cast<std::int32_t>(input_.word()) : input_.pick(kValues);
        return values;
    }

    // Needs at least one live device; step() sees to that before it asks.
    std::size_t chooseDevice() { return input_.below(static_cast<std::uint32_t>(library_.liveDevices())); }

    // The entry whose hook, if the device has one there, an operation reaches first.
    static std::size_t EntryOf(Op op) {
        namespace e = entry_index;
        // For an operation that picks among several entries, one stands for them all here: Draw is
        // judged by pfnDrawPrimitive, though draw() may then call any of the six.
        switch (op) {
            case Op::CreatePixelShader: return e::pfnCreatePixelShader;
            case Op::DeletePixelShader: return e::pfnDeletePixelShader;
            case Op::SetPixelShader: return e::pfnSetPixelShader;
            case Op::SetPixelShaderConst: return e::pfnSetPixelShaderConst;
            case Op::SetPixelShaderConstI: return e::pfnSetPixelShaderConstI;
            case Op::CreateVertexShader: return e::pfnCreateVertexShaderFunc;
            case Op::DeleteVertexShader: return e::pfnDeleteVertexShaderFunc;
            case Op::SetVertexShader: return e::pfnSetVertexShaderFunc;
            case Op::SetVertexShaderConst: return e::pfnSetVertexShaderConst;
            case Op::SetVertexShaderConstI: return e::pfnSetVertexShaderConstI;
            case Op::Draw: return e::pfnDrawPrimitive;
            case Op::Blt: return e::pfnBlt;
            case Op::ClearOrFill: return e::pfnClear;
            case Op::Present: return e::pfnPresent;
            case Op::CreateResource: return e::pfnCreateResource;
            // One past the last entry, meaning none. The caller must test for it before using the
            // value as an index.
            default: return kDeviceFuncCount;
        }
    }

    void step() {
        // Rarely: the adapter's close ends the sequence.
        if (input_.oneIn(500)) return closeAdapter();
        // With no device left, creating one is the only operation that leads on to the device
        // calls.
        if (library_.liveDevices() == 0) return createDevice();
        const std::size_t live = chooseDevice();
        Op op = input_.pick(kOps);
        // Half the time, an operation that reaches one of the device's hooks, if it has any.
        if (input_.oneIn(2)) {
            const sim::SimulatedDevice& device = library_.device(live);
            // Asks the library's device whether the operation's entry is hooked; an operation
            // without an entry of its own counts as not hooked.
            auto hooks = [&](Op candidate) {
                const std::size_t index = EntryOf(candidate);
                return index < kDeviceFuncCount && device.entryChangedByLibrary(index);
            };
            // Draws up to eight more times and then keeps the last one, hooked or not. The limit
            // is needed for devices on which no listed entry is hooked, where the search would not
            // end by itself.
            for (int tries = 0; tries < 8 && !hooks(op); ++tries) op = input_.pick(kOps);
        }
        // Stands after the redrawing, which may itself have arrived at a creation. The device
        // already chosen is the one that goes.
        if (op == Op::CreateDevice && library_.liveDevices() >= kMaxLiveDevices) op = Op::DestroyDevice;
        switch (op) {
            case Op::CreateDevice: return createDevice();
            case Op::DestroyDevice: return destroyDevice(live);
            case Op::GetCaps: return getCaps();
            default: return deviceStep(op, live);
        }
    }

    void createDevice() {
        constexpr std::uint32_t kFlags[] = {0, 1, 2, 3, 0xFFFFFFFF, 0x015D3D5C};
        const std::uint32_t flags = input_.oneIn(4) ? input_.word() : input_.pick(kFlags);
        // Entries the host leaves null in the new device's table, to show whether the library
        // treats a missing entry as the model does. The same set goes to both sides.
        model::EntrySet nullEntries;
        if (input_.oneIn(3)) {
            for (const std::size_t index : kShimEntries) {
                // The destroy entry is left in place, as the session ends every device through it.
                if (index != entry_index::pfnDestroyDevice && input_.oneIn(5)) nullEntries.set(index);
            }
        }
        if (input_.oneIn(6)) {
            const HRESULT result = input_.pick(kHostResults);
            library_.adapter().results().queue(sim::kCreateDevice, result);
            model_.adapter().results().queue(sim::kCreateDevice, result);
        }
        // The library may make shaders while the device is being created, before the session has
        // an index to reach it by. The results for those calls are therefore left with the
        // adapter, for the next device.
        if (input_.oneIn(3)) {
            constexpr std::size_t kCreations[] = {entry_index::pfnCreatePixelShader,
                                                  entry_index::pfnCreateVertexShaderFunc};
            const std::size_t index = input_.pick(kCreations);
            const HRESULT result = input_.pick(kHostResults);
            library_.adapter().nextDeviceResults().queue(index, result);
            model_.adapter().nextDeviceResults().queue(index, result);
        }
        // Whether a device came into being is told by this count and not by the returned code. The
        // second attempt is made only while the count is unchanged, and then only half the time.
        const std::size_t liveBefore = library_.liveDevices();
        // A creation that failed is often tried again at once.
        for (int attempt = 0; attempt < 2 && !diverged() && library_.liveDevices() == liveBefore; ++attempt) {
            if (attempt > 0 && !input_.oneIn(2)) return;
            note("pfnCreateDevice", kNoDevice, attempt == 0 ? "" : " (again)");
            sim::SimulatedDevice& libraryDevice = library_.createDevice(flags, nullEntries);
            sim::SimulatedDevice& modelDevice = model_.createDevice(flags, nullEntries);
            compareResults(libraryDevice.createResult(), modelDevice.createResult());
            if (library_.liveDevices() != model_.liveDevices())
                return fail("one side holds a device the other does not");
            if (library_.liveDevices() > liveBefore) {
                // objects_ runs parallel to the live devices. The new device is the last of them,
                // so its empty lists go at the end and its index is the count from before.
                objects_.emplace_back();
                checkDeviceTable(liveBefore);
            }
            check();
        }
    }

    void destroyDevice(std::size_t live) {
        if (input_.oneIn(4)) {
            // The host's end of the device, or a deletion the shim makes before it.
            const std::size_t index = input_.oneIn(2) ? entry_index::pfnDestroyDevice : input_.pick(kShimEntries);
            const HRESULT result = input_.pick(kHostResults);
            library_.device(live).results().queue(index, result);
            model_.device(live).results().queue(index, result);
        }
        note("pfnDestroyDevice", live);
        compareResults(library_.destroy(live), model_.destroy(live));
        // Both sides drop the device from their live list whatever code came back, and those
        // behind it move down by one. The lists must follow: after device 0 of three goes, what
        // was index 1 is found at 0.
        objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(live));
        check();
    }

    void getCaps() {
        // GETFORMATDATA stands here three times so that it is picked more often than the others.
        constexpr D3DDDICAPS_TYPE kTypes[] = {D3DDDICAPS_GETFORMATDATA,        D3DDDICAPS_GETFORMATDATA,
                                              D3DDDICAPS_GETFORMATDATA,        D3DDDICAPS_GETFORMATCOUNT,
                                              static_cast<D3DDDICAPS_TYPE>(0), static_cast<D3DDDICAPS_TYPE>(1),
                                              D3DDDICAPS_DDRAW_MODE_SPECIFIC,  static_cast<D3DDDICAPS_TYPE>(5)};
        constexpr UINT kSizes[] = {0, 4, 19, 20, 40, 45, 60, 99, 100, 120};
        // Drawn here because the build below runs for each side. The report still names the type
        // and size that were drawn, even when no query is passed.
        const bool nullQuery = input_.oneIn(16);
        // Padding zeroed too, as the hosts' copies are compared byte for byte.
        D3DDDIARG_GETCAPS query;
        std::memset(&query, 0, sizeof query);
        query.Type = input_.oneIn(16) ? static_cast<D3DDDICAPS_TYPE>(input_.below(64)) : input_.pick(kTypes);
        query.DataSize = input_.oneIn(8) ? input_.below(256) : input_.pick(kSizes);
        if (input_.oneIn(5)) {
            const HRESULT result = input_.pick(kHostResults);
            library_.adapter().results().queue(sim::kGetCaps, result);
            model_.adapter().results().queue(sim::kGetCaps, result);
        }
        for (int attempt = 0; attempt < 2 && !diverged(); ++attempt) {
            note("pfnGetCaps", kNoDevice, attempt == 0 ? "" : " (again)",
                 std::pair{static_cast<UINT>(query.Type), query.DataSize});
            const auto [library, model] = onBoth([&](auto& side) {
                if (nullQuery) return side.getCaps(nullptr);
                // Each side needs a query of its own, as pData points into its own arena. The
                // buffer is a byte longer than the size says and filled with 0xCC, so size 0 still
                // has a real buffer and a byte that one side alone writes past the end shows up in
                // check().
                D3DDDIARG_GETCAPS sideQuery;
                // Copied as bytes, which carries the zeroed padding along; an assignment of the
                // struct need not.
                std::memcpy(&sideQuery, &query, sizeof query);
                // The runtime always passes a buffer of the size it names.
                sideQuery.pData = side.arena().copy(std::vector<unsigned char>(query.DataSize + 1, 0xCC));
                return side.getCaps(side.arena().copy(sideQuery));
            });
            compareResults(library, model);
            check();
            // A success ends it; after a failure the same query is made a second time half the
            // time, and both attempts use what is left of the queued results.
            if (library >= 0 || !input_.oneIn(2)) return;
        }
    }

    void closeAdapter() {
        while (library_.liveDevices() > 0 && !diverged()) destroyDevice(0);
        // A divergence while destroying leaves devices behind, and the adapter must not be closed
        // over them.
        if (diverged()) return;
        if (input_.oneIn(3)) {
            const HRESULT result = input_.pick(kHostResults);
            library_.adapter().results().queue(sim::kCloseAdapter, result);
            model_.adapter().results().queue(sim::kCloseAdapter, result);
        }
        note("pfnCloseAdapter");
        compareResults(library_.close(), model_.close());
        // Set whatever the close returned. It ends the loop in run() and keeps tearDown() from
        // closing a second time.
        closed_ = true;
        check();
    }

    void tearDown() {
        // Takes index 0 each time, as the rest move down. Unlike destroyDevice() it draws nothing,
        // because the input may be used up by now, but results queued earlier can still come out
        // here.
        while (library_.liveDevices() > 0 && !diverged()) {
            note("pfnDestroyDevice", 0, " (teardown)");
            compareResults(library_.destroy(0), model_.destroy(0));
            objects_.erase(objects_.begin());
            check();
        }
        if (diverged() || closed_) return;
        note("pfnCloseAdapter", kNoDevice, " (teardown)");
        compareResults(library_.close(), model_.close());
        closed_ = true;
        check();
    }

    void checkAllocations() {
        // Looks at each device ever made, not only the live ones, because a late write through an
        // old pointer would hit a record already released.
        for (const sim::SimulatedDevice* device : library_.everyDevice()) {
            if (device->destroyed() && !device->recordReleasedUntouched())
                return fail("a device record was written after its release");
        }
        if (!library_.adapter().recordReleasedUntouched())
            return fail("the adapter record was written after its release");
        if (!config_.allocationFaults) return;
        // The allocation to fail is chosen by a number, so it falls on the same step of both sides
        // only if they allocate equally often. An unequal count is a divergence even when nothing
        // else differed.
        if (test::LibraryAllocationAttempts() != model_.allocations().attempts) {
            return fail("the library tried " + std::to_string(test::LibraryAllocationAttempts()) +
                        " allocations, the model " + std::to_string(model_.allocations().attempts));
        }
        // Makes sense only now, with all devices and the adapter closed; during a session the
        // library may rightly hold blocks.
        if (test::LiveLibraryBlocks() != 0)
            fail(std::to_string(test::LiveLibraryBlocks()) + " of the library's blocks were never released");
    }

    // Each case draws its values first and captures them in the build function. The operations
    // that step() handles itself, on devices and caps, fall to the default and do nothing.
    void deviceStep(Op op, std::size_t live) {
        switch (op) {
            case Op::CreatePixelShader:
                return createShader<&Funcs::pfnCreatePixelShader, D3DDDIARG_CREATEPIXELSHADER,
                                    &D3DDDIARG_CREATEPIXELSHADER::CodeSize, &Funcs::pfnSetPixelShader>(live);
            case Op::DeletePixelShader: return deleteCall<&Funcs::pfnDeletePixelShader>(live);
            case Op::SetPixelShader: return shaderHandleCall<&Funcs::pfnSetPixelShader>(live);
            case Op::SetPixelShaderConst: {
                const Registers registers = chooseRegisters();
                const std::vector<std::uint32_t> values = floatValues(registers.count);
                return deviceCall<&Funcs::pfnSetPixelShaderConst>(live, [&](CallerArena& arena) {
                    const D3DDDIARG_SETPIXELSHADERCONST record{registers.start, registers.count};
                    return std::tuple{static_cast<const D3DDDIARG_SETPIXELSHADERCONST*>(arena.copy(record)),
                                      reinterpret_cast<const FLOAT*>(arena.copy(values))};
                });
            }
            case Op::SetPixelShaderConstI: {
                const Registers registers = chooseRegisters();
                const std::vector<std::int32_t> values = intValues(std::size_t{registers.count} * 4);
                // The one constant call whose records may be null, and must be handled so.
                const bool nullRecord = input_.oneIn(16);
                // Drawn apart from the record's null, so either argument may be missing while the
                // other is there, or both may be.
                const bool nullValues = input_.oneIn(16);
                return deviceCall<&Funcs::pfnSetPixelShaderConstI>(live, [&](CallerArena& arena) {
                    const D3DDDIARG_SETPIXELSHADERCONSTI record{registers.start, registers.count};
                    return std::tuple{
                        nullRecord ? nullptr : static_cast<const D3DDDIARG_SETPIXELSHADERCONSTI*>(arena.copy(record)),
                        nullValues ? nullptr : static_cast<const INT*>(arena.copy(values))};
                });
            }
            case Op::SetPixelShaderConstB: {
                const Registers registers = chooseRegisters();
                // One BOOL a register: 5 registers take 5 words here, where the integer call takes
                // 20. The values include 2, -1 and 8, which are true without being 1.
                const std::vector<std::int32_t> values = intValues(registers.count);
                return deviceCall<&Funcs::pfnSetPixelShaderConstB>(live, [&](CallerArena& arena) {
                    const D3DDDIARG_SETPIXELSHADERCONSTB record{registers.start, registers.count};
                    return std::tuple{static_cast<const D3DDDIARG_SETPIXELSHADERCONSTB*>(arena.copy(record)),
                                      static_cast<const BOOL*>(arena.copy(values))};
                });
            }
            case Op::CreateVertexShader:
                return createShader<&Funcs::pfnCreateVertexShaderFunc, D3DDDIARG_CREATEVERTEXSHADERFUNC,
                                    &D3DDDIARG_CREATEVERTEXSHADERFUNC::Size, &Funcs::pfnSetVertexShaderFunc>(live);
            case Op::DeleteVertexShader: return deleteCall<&Funcs::pfnDeleteVertexShaderFunc>(live);
            case Op::SetVertexShader: return shaderHandleCall<&Funcs::pfnSetVertexShaderFunc>(live);
            case Op::SetVertexShaderConst: {
                const Registers registers = chooseRegisters();
                const std::vector<std::uint32_t> values = floatValues(registers.count);
                return deviceCall<&Funcs::pfnSetVertexShaderConst>(live, [&](CallerArena& arena) {
                    const D3DDDIARG_SETVERTEXSHADERCONST record{registers.start, registers.count};
                    return std::tuple{static_cast<const D3DDDIARG_SETVERTEXSHADERCONST*>(arena.copy(record)),
                                      static_cast<const void*>(arena.copy(values))};
                });
            }
            case Op::SetVertexShaderConstI: {
                const Registers registers = chooseRegisters();
                const std::vector<std::int32_t> values = intValues(std::size_t{registers.count} * 4);
                return deviceCall<&Funcs::pfnSetVertexShaderConstI>(live, [&](CallerArena& arena) {
                    const D3DDDIARG_SETVERTEXSHADERCONSTI record{registers.start, registers.count};
                    return std::tuple{static_cast<const D3DDDIARG_SETVERTEXSHADERCONSTI*>(arena.copy(record)),
                                      static_cast<const INT*>(arena.copy(values))};
                });
            }
            case Op::SetVertexShaderConstB: {
                const Registers registers = chooseRegisters();
                const std::vector<std::int32_t> values = intValues(registers.count);
                return deviceCall<&Funcs::pfnSetVertexShaderConstB>(live, [&](CallerArena& arena) {
                    const D3DDDIARG_SETVERTEXSHADERCONSTB record{registers.start, registers.count};
                    return std::tuple{static_cast<const D3DDDIARG_SETVERTEXSHADERCONSTB*>(arena.copy(record)),
                                      static_cast<const BOOL*>(arena.copy(values))};
                });
            }
            case Op::Draw: return draw(live);
            case Op::Blt: return blt(live);
            case Op::ClearOrFill: return clearOrFill(live);
            case Op::Present: return present(live);
            case Op::CreateResource: return createResource(live);
            case Op::DestroyResource: return deleteCall<&Funcs::pfnDestroyResource>(live);
            case Op::OtherEntry: return otherEntry(live);
            default: return;
        }
    }

    void draw(std::size_t live) {
        // The record is made again from this seed for each side and attempt, so only the seed has
        // to be drawn in advance.
        const std::uint32_t seed = input_.word();
        const bool withBuffer = input_.oneIn(2);
        // Four words that serve for every optional buffer of the draw entries, whether they are
        // read as flags, floats, vertices or indices.
        const std::vector<UINT> flagBuffer(4, seed);
        // The six entries are equally likely, so a hook that is missing from one of them shows
        // even if the others have it.
        switch (input_.below(6)) {
            case 0:
                return deviceCall<&Funcs::pfnDrawPrimitive>(live, [&](CallerArena& arena) {
                    return std::tuple{static_cast<const D3DDDIARG_DRAWPRIMITIVE*>(
                                          arena.copy(RandomRecord<D3DDDIARG_DRAWPRIMITIVE>(seed))),
                                      withBuffer ? static_cast<const UINT*>(arena.copy(flagBuffer)) : nullptr};
                });
            case 1:
                return deviceCall<&Funcs::pfnDrawIndexedPrimitive>(live, [&](CallerArena& arena) {
                    return std::tuple{static_cast<const D3DDDIARG_DRAWINDEXEDPRIMITIVE*>(
                        arena.copy(RandomRecord<D3DDDIARG_DRAWINDEXEDPRIMITIVE>(seed)))};
                });
            case 2:
                // One choice governs both optional arguments, so the patch information and the
                // segment values are given or left out together.
                return deviceCall<&Funcs::pfnDrawRectPatch>(live, [&](CallerArena& arena) {
                    return std::tuple{static_cast<const D3DDDIARG_DRAWRECTPATCH*>(
                                          arena.copy(RandomRecord<D3DDDIARG_DRAWRECTPATCH>(seed))),
                                      withBuffer ? static_cast<const D3DDDIRECTPATCH_INFO*>(
                                                       arena.copy(RandomRecord<D3DDDIRECTPATCH_INFO>(seed)))
                                                 : nullptr,
                                      withBuffer ? reinterpret_cast<const FLOAT*>(arena.copy(flagBuffer)) : nullptr};
                });
            case 3:
                return deviceCall<&Funcs::pfnDrawTriPatch>(live, [&](CallerArena& arena) {
                    return std::tuple{static_cast<const D3DDDIARG_DRAWTRIPATCH*>(
                                          arena.copy(RandomRecord<D3DDDIARG_DRAWTRIPATCH>(seed))),
                                      withBuffer ? static_cast<const D3DDDITRIPATCH_INFO*>(
                                                       arena.copy(RandomRecord<D3DDDITRIPATCH_INFO>(seed)))
                                                 : nullptr,
                                      withBuffer ? reinterpret_cast<const FLOAT*>(arena.copy(flagBuffer)) : nullptr};
                });
            case 4:
                return deviceCall<&Funcs::pfnDrawPrimitive2>(live, [&](CallerArena& arena) {
                    return std::tuple{static_cast<const D3DDDIARG_DRAWPRIMITIVE2*>(
                        arena.copy(RandomRecord<D3DDDIARG_DRAWPRIMITIVE2>(seed)))};
                });
            default:
                // The second argument is cut to the seed's low byte and so lies between 0 and 255.
                // The record is noise like the others.
                return deviceCall<&Funcs::pfnDrawIndexedPrimitive2>(live, [&](CallerArena& arena) {
                    return std::tuple{static_cast<const D3DDDIARG_DRAWINDEXEDPRIMITIVE2*>(
                                          arena.copy(RandomRecord<D3DDDIARG_DRAWINDEXEDPRIMITIVE2>(seed))),
                                      static_cast<UINT>(seed & 0xFF),
                                      withBuffer ? static_cast<const void*>(arena.copy(flagBuffer)) : nullptr,
                                      withBuffer ? static_cast<const UINT*>(arena.copy(flagBuffer)) : nullptr};
                });
        }
    }

    void blt(std::size_t live) {
        // Held as bytes and not as the struct, so padding survives the copies and a repeated blit
        // is equal to the earlier one to the last byte.
        BltBytes record{};
        // 0 to 3 repeat one of the recent blits, 4 gives a record of zeros, 5 alters the latest
        // and 6 and 7 make a new one. The kinds that need an earlier blit also make a new one
        // while there is none.
        const std::uint32_t kind = input_.below(8);
        if (kind < 4 && !blits_.empty()) {
            record = blits_[input_.below(static_cast<std::uint32_t>(blits_.size()))];
        } else if (kind == 4) {
            record.fill(0);
        } else if (kind == 5 && !blits_.empty()) {
            // One byte off a recent blit, padding included.
            record = blits_.back();
            // The mask lies between 1 and 255 and is never 0, so the chosen byte really changes.
            record[input_.below(sizeof(D3DDDIARG_BLT))] ^= static_cast<unsigned char>(1 + input_.below(255));
        } else {
            FillBytes(record.data(), record.size(), input_.word());
        }
        // Repeated and altered records are remembered too, so runs of equal or nearly equal blits
        // can build up; beyond four the oldest goes.
        blits_.push_back(record);
        if (blits_.size() > 4) blits_.pop_front();
        return deviceCall<&Funcs::pfnBlt>(live, [&](CallerArena& arena) {
            return std::tuple{reinterpret_cast<const D3DDDIARG_BLT*>(
                arena.copy(std::vector<unsigned char>(record.begin(), record.end())))};
        });
    }

    void clearOrFill(std::size_t live) {
        const std::uint32_t seed = input_.word();
        if (input_.oneIn(2)) {
            // 0 to 2 rectangles, and the count passed is the length of the list. With none,
            // FillBytes has nothing to write and the empty list's pointer is not touched.
            const UINT rects = input_.below(3);
            std::vector<RECT> rectangles(rects);
            FillBytes(rectangles.data(), rectangles.size() * sizeof(RECT), seed);
            return deviceCall<&Funcs::pfnClear>(live, [&](CallerArena& arena) {
                return std::tuple{static_cast<const D3DDDIARG_CLEAR*>(arena.copy(RandomRecord<D3DDDIARG_CLEAR>(seed))),
                                  rects, static_cast<const RECT*>(arena.copy(rectangles))};
            });
        }
        D3DDDIARG_COLORFILL fill = RandomRecord<D3DDDIARG_COLORFILL>(seed);
        // Replaces the noise in this member, so the fill may name an object the host really made.
        fill.hResource = chooseHandle();
        return deviceCall<&Funcs::pfnColorFill>(live, [&](CallerArena& arena) {
            return std::tuple{static_cast<const D3DDDIARG_COLORFILL*>(arena.copy(fill))};
        });
    }

    void present(std::size_t live) {
        const std::uint32_t seed = input_.word();
        if (input_.oneIn(2)) {
            return deviceCall<&Funcs::pfnPresent>(live, [&](CallerArena& arena) {
                return std::tuple{
                    static_cast<const D3DDDIARG_PRESENT*>(arena.copy(RandomRecord<D3DDDIARG_PRESENT>(seed)))};
            });
        }
        // Zeroed and not filled with noise as the record above, so the members that are not set
        // here hold null or zero.
        D3DDDIARG_PRESENT1 record;
        std::memset(&record, 0, sizeof record);  // padding too, as for the query of pfnGetCaps
        record.hDstResource = chooseHandle();
        record.Flags = seed;
        return deviceCall<&Funcs::pfnPresent1>(live,
                                               [&](CallerArena& arena) { return std::tuple{arena.copy(record)}; });
    }

    void createResource(std::size_t live) {
        constexpr std::uint32_t kFormats[] = {20, 21, 22, 23, 24, 25, 28, 36, 50, 62, 111, 113, 116, 119, 0};
        constexpr std::uint32_t kFourCCs[] = {MakeFourCC('D', 'X', 'T', '1'), MakeFourCC('D', 'X', 'T', '5'),
                                              MakeFourCC('Y', 'U', 'Y', '2'), MakeFourCC('D', 'F', '2', '4'),
                                              MakeFourCC('I', 'N', 'T', 'Z'), MakeFourCC('N', 'V', '1', '2'),
                                              MakeFourCC('A', 'T', 'I', '2'), MakeFourCC('A', 'B', 'C', 'D'),
                                              MakeFourCC('D', 'F', '1', '6'), MakeFourCC('Y', '4', '1', '6')};
        constexpr UINT kFlags[] = {0x10081, 0x10081, 0x10881, 0x10001, 0x00081, 0x10083, 0x30081};
        std::uint32_t format;
        // 0 takes a low code from 0 to 119, 1 a four-character code, 2 a code from 150 to 172, 3
        // either 199 or any word, and 4 and 5 one of the listed formats.
        switch (input_.below(6)) {
            case 0: format = input_.below(120); break;
            case 1: format = input_.pick(kFourCCs); break;
            case 2: format = 150 + input_.below(23); break;
            case 3: format = input_.oneIn(2) ? 199 : input_.word(); break;
            default: format = input_.pick(kFormats); break;
        }
        UINT flags = input_.pick(kFlags);
        if (input_.oneIn(8)) flags = input_.word();
        // 0 to 3 surfaces, so an empty list with a count of 0 occurs as well. They are drawn once
        // and copied into each side's arena.
        std::vector<D3DDDI_SURFACEINFO> surfaces(input_.below(4));
        for (D3DDDI_SURFACEINFO& surface : surfaces) {
            surface = {};
            surface.Width = 1 + input_.below(1024);
            surface.Height = 1 + input_.below(1024);
            surface.Depth = 1;
        }
        const std::uint32_t seed = input_.word();
        const bool second = input_.oneIn(2);
        // Stays null when the entry is null in the table and no record is made, which the test at
        // the end relies on.
        HANDLE* created = nullptr;  // in the library's side's record
        // Serves both record types, which share these member names. It replaces the noise in the
        // members that are read: the surface list must point to this arena's copy and the count
        // must match it, or a reader would follow a random pointer.
        auto record = [&](auto filled, CallerArena& arena) {
            filled.Format = AsFormat(format);
            filled.Flags.Value = flags;
            filled.pSurfList = arena.copy(surfaces);
            filled.SurfCount = static_cast<UINT>(surfaces.size());
            // Cleared first, so that a handle found here after the call was written by the call
            // and is not left from the noise.
            filled.hResource = nullptr;
            auto* copy = arena.copy(filled);
            if (&arena == &library_.arena()) created = &copy->hResource;
            return copy;
        };
        if (second) {
            deviceCall<&Funcs::pfnCreateResource2>(live, [&](CallerArena& arena) {
                return std::tuple{record(RandomRecord<D3DDDIARG_CREATERESOURCE2>(seed), arena)};
            });
        } else {
            deviceCall<&Funcs::pfnCreateResource>(live, [&](CallerArena& arena) {
                return std::tuple{record(RandomRecord<D3DDDIARG_CREATERESOURCE>(seed), arena)};
            });
        }
        // Read before another call clears the arena. A resource goes only on the list of held
        // objects; chooseHandle() meets it through the host's calls and not among the given shader
        // handles.
        if (!diverged() && succeeded() && created != nullptr && *created != nullptr)
            objects_.at(live)[kResources].push_back(*created);
    }

    // Entries no shim takes over, and those some application removes from the table.
    void otherEntry(std::size_t live) {
        const std::uint32_t seed = input_.word();
        // Sixteen equal bytes from the seed's low byte, for the entries here that take an untyped
        // pointer.
        const std::vector<unsigned char> data(16, static_cast<unsigned char>(seed));
        switch (input_.below(9)) {
            case 0:
                return deviceCall<&Funcs::pfnSetRenderState>(
                    live, [&](CallerArena& arena) { return std::tuple{static_cast<const void*>(arena.copy(data))}; });
            case 1:
                return deviceCall<&Funcs::pfnLock>(
                    live, [&](CallerArena& arena) { return std::tuple{static_cast<const void*>(arena.copy(data))}; });
            case 2:
                return deviceCall<&Funcs::pfnTexBlt>(
                    live, [&](CallerArena& arena) { return std::tuple{static_cast<const void*>(arena.copy(data))}; });
            case 3:
                return deviceCall<&Funcs::pfnDepthFill>(
                    live, [&](CallerArena& arena) { return std::tuple{static_cast<const void*>(arena.copy(data))}; });
            case 4:
                return deviceCall<&Funcs::pfnLockAsync>(live, [&](CallerArena& arena) {
                    return std::tuple{arena.copy(RandomRecord<D3DDDIARG_LOCKASYNC>(seed))};
                });
            case 5:
                return deviceCall<&Funcs::pfnUnlockAsync>(live, [&](CallerArena& arena) {
                    return std::tuple{static_cast<const D3DDDIARG_UNLOCKASYNC*>(
                        arena.copy(RandomRecord<D3DDDIARG_UNLOCKASYNC>(seed)))};
                });
            case 6:
                return deviceCall<&Funcs::pfnRename>(live, [&](CallerArena& arena) {
                    return std::tuple{
                        static_cast<const D3DDDIARG_RENAME*>(arena.copy(RandomRecord<D3DDDIARG_RENAME>(seed)))};
                });
            // The entry takes nothing but the device, so the tuple is empty and std::apply adds no
            // argument.
            case 7: return deviceCall<&Funcs::pfnFlush>(live, [&](CallerArena&) { return std::tuple{}; });
            default:
                return deviceCall<&Funcs::pfnSetTexture>(
                    live, [&](CallerArena& arena) { return std::tuple{static_cast<const void*>(arena.copy(data))}; });
        }
    }

    ByteSource& input_;
    const SessionConfig& config_;
    LibrarySide library_;
    ModelSide model_;
    // Filled along the way: note() counts the calls in it, fail() sets the divergence and its
    // report, and run() adds the allocation figures at the end.
    SessionOutcome outcome_;
    // The names as of the last check. They are kept between calls to reuse their room and hold
    // nothing that is valid beyond one check.
    AddressNames libraryNames_;
    AddressNames modelNames_;
    std::array<Action, 16> recent_{};  // the last ones, as a ring
    std::size_t recentCount_ = 0;
    std::vector<unsigned char> adapterRecord_;  // the library's host's adapter record before OpenZEB9
    // The host calls below this index have been compared and found equal.
    std::size_t checkedCalls_ = 0;
    std::vector<HANDLE> handles_;       // every handle the host made
    std::vector<HANDLE> givenHandles_;  // those the runtime found in its creation records
    // The latest blits, four at most with the newest at the back, from which blt() takes its
    // repeats.
    std::deque<BltBytes> blits_;
    std::vector<HeldObjects> objects_;  // by live device
    // Taken from the setup, which the session does not keep. It decides whether deleteCall() may
    // pass any handle or only a held one.
    const bool recyclesHandles_;
    // The library's answer to the last device call, empty if that call was not made. succeeded()
    // reads it, so it must be asked before another device call replaces it.
    std::optional<HRESULT> answer_;
    // The recognisable vertex and pixel shaders created last.
    std::array<const ShaderStream*, 2> lastRecognisable_{};
    bool closed_ = false;
};

}  // namespace

// Puts a path together from a folder, a name and an extension drawn separately, so that a table
// key also turns up with the wrong letter case, the wrong ending or an unusual separator.
std::string ChooseExecutablePath(ByteSource& input) {
    // Every key of the table ("None" too), then names near one.
    static const std::vector<const char*> kKeys = [] {
        std::vector<const char*> keys;
        for (const AppRow& row : kAppTable) keys.push_back(row.key);
        // These are close to table keys without having to be one: an ending after a dot, a
        // trailing space, a digit behind the name.
        keys.insert(keys.end(), {"hl2", "csgo_launcher", "csgo.x64", "", "League of Legends ", "acad2"});
        return keys;
    }();
    constexpr const char* kFolders[] = {"C:\\Games\\", "C:\\csgo\\", "/opt/acad/",    "D:", "\\\\server\\share\\", "",
                                        "C:\\a.b\\",   "relative/",  "C:/mixed\\sep/"};
    constexpr const char* kExtensions[] = {".exe", ".exe", ".EXE", ".Exe", "", ".x64.exe", ".", ".exe.bak"};
    std::string name = kKeys[input.below(static_cast<std::uint32_t>(kKeys.size()))];
    switch (input.below(4)) {
        case 1:
            // Changes ASCII letters only, by arithmetic and so without the locale: 'a' is 97 and
            // becomes 65, 'A'. Digits, spaces and dots stay as they are.
            for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            break;
        case 2:
            for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            break;
        case 3:
            for (char& c : name) {
                // The bit 0x20 is all that separates upper and lower case in ASCII, so flipping it
                // turns either into the other. A choice is drawn for each character, letters or
                // not, as the draw stands first.
                if (input.oneIn(2) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                    c = static_cast<char>(c ^ 0x20);
            }
            break;
        default: break;
    }
    // The long folder that sometimes replaces this one has 3 + 230 to 269 + 1 characters, which is
    // 234 to 273. With the name and the extension added, paths fall on both sides of the limit.
    std::string folder = input.pick(kFolders);
    // Paths near the system's 259 characters: longer ones match nothing.
    if (input.oneIn(8)) folder = "C:\\" + std::string(230 + input.below(40), 'x') + "\\";
    return folder + name + input.pick(kExtensions);
}

SessionOutcome RunSession(ByteSource& input, const SessionConfig& config) {
    // Every choice comes from the input in the order of the code, so adding, removing or moving a
    // draw makes the same bytes describe another session.
    AdapterSetup setup;
    // The listed codes are used most of the time; at times a random word takes their place and so
    // covers values the list leaves out.
    constexpr std::int32_t kGroups[] = {0, 0xC05, 0x11, 0xC06, 0x10};
    constexpr std::int32_t kModels[] = {0, 0x4F6, 0x4F7};
    constexpr std::uint32_t kLevels[] = {0, 8, 9, 10, 0xFFFFFFFF};
    setup.codes.groupCode = input.oneIn(8) ? static_cast<std::int32_t>(input.word()) : input.pick(kGroups);
    setup.codes.modelCode = input.oneIn(8) ? static_cast<std::int32_t>(input.word()) : input.pick(kModels);
    setup.codes.capsFilterLevel = input.oneIn(8) ? input.word() : input.pick(kLevels);
    // DDI versions of every generation, between two, outside them all and unstated.
    constexpr std::uint32_t kRuntimeVersions[] = {0x6001, 0x6001, 0xF000, 0x000C, 0x2003, 0x2003, 0x3004,
                                                  0x3005, 0x4002, 0x5002, 0x5003, 0x0009, 0};
    constexpr std::uint32_t kDriverVersions[] = {0, 0, 0x6001, 0x000C, 0x2003, 0x3004, 0x4002, 0x5002, 0xF000};
    setup.codes.runtimeVersion = input.pick(kRuntimeVersions);
    // Equal versions are drawn on purpose, since two independent picks from these lists would
    // seldom agree.
    setup.codes.driverVersion = input.oneIn(4) ? setup.codes.runtimeVersion : input.pick(kDriverVersions);
    setup.formats = DefaultFormats();
    // 0 adds a second DF24 entry with other operations and values, 1 removes the only DF24 entry
    // at index 3, 2 leaves no format at all and 3 makes a random list. 4 to 7 keep the default.
    switch (input.below(8)) {
        case 0: setup.formats.push_back({D3DDDIFMT_DF24, 0x41, 3, 4, 24}); break;
        case 1: setup.formats.erase(setup.formats.begin() + 3); break;
        case 2: setup.formats.clear(); break;
        case 3: {
            // One to eight entries. Resizing cuts the default list or lengthens it, but each entry
            // is overwritten below, so nothing of the old ones remains.
            setup.formats.resize(1 + input.below(8));
            constexpr std::uint32_t kCodes[] = {D3DDDIFMT_DF24, D3DDDIFMT_INTZ, 21, 22, 75};
            for (FORMATOP& format : setup.formats) {
                format = {AsFormat(input.oneIn(4) ? input.word() : input.pick(kCodes)), input.word(), input.word(), 0,
                          24};
            }
            break;
        }
        default: break;
    }
    // Some hosts hand a freed object's handle to the next object they make.
    setup.recyclesHandles = input.oneIn(4);
    // Stays 0 when faults are off or none is drawn. A number fixed in the configuration goes
    // before a drawn one; drawn numbers run from 1 to 6, which puts the failure among the early
    // allocations.
    std::uint64_t failAllocation = 0;
    if (config.allocationFaults)
        failAllocation = config.failAllocation ? *config.failAllocation : input.oneIn(3) ? 1 + input.below(6) : 0;
    // Has to come before the session is built and with the same number the model receives, so that
    // both sides count from the same point.
    test::CountLibraryAllocations(failAllocation);
    // Games run with denormals-are-zero and flush-to-zero set; nothing may depend on it.
    constexpr unsigned kMxcsrModes[] = {0, 0, 0x0040, 0x8040};
    // The control register belongs to the thread and the caller's code runs on it as well, so its
    // value is kept to be put back.
    const unsigned savedMxcsr = _mm_getcsr();
    // Adds the mode bits to those already set, leaving the rounding and exception settings alone.
    _mm_setcsr(savedMxcsr | input.pick(kMxcsrModes));
    // Built after the mode is set, so that the making of both sides, and not only their calls,
    // takes place under it.
    Session session(input, config, setup, failAllocation);
    SessionOutcome outcome = session.run();
    _mm_setcsr(savedMxcsr);
    return outcome;
}

}  // namespace zeb9::differential
