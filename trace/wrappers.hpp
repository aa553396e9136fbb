// The proxy's wrappers, made from the types of the DDI tables' entries. For every recorded entry
// two: intoLibrary, which the runtime calls in place of what the library put in its table, and
// toHost, which the library calls in place of the host's function. Each records the call with
// its arguments and what they point to, checks the host contract, and passes every argument and
// the result on unchanged. Entries that are only counted have counting wrappers that take any
// call of up to twelve integer or pointer words, as every such entry of the DDI is.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ddi/ddi.hpp"
#include "trace/entry_rules.hpp"
#include "trace/findings.hpp"
#include "trace/proxy_state.hpp"
#include "trace/record_writer.hpp"
#include "trace/shader_capture.hpp"

namespace zeb9::trace {

inline constexpr std::size_t kCreateDeviceSlot = 1;
inline constexpr std::size_t kCloseAdapterSlot = 2;

template <typename T>
std::uint64_t WordOf(T value) noexcept {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<std::uintptr_t>(value);
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<std::underlying_type_t<T>>>(value));
    } else {
        static_assert(std::is_integral_v<T>, "the DDI passes floats only inside records");
        return static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
    }
}

// A pointer to a record: the call's own, or one it fills (a creation's, with its out-handle).
template <typename T>
constexpr bool kIsRecordPointer = std::is_pointer_v<T>&& std::is_class_v<std::remove_pointer_t<T>>;
template <typename T>
constexpr bool kIsOutRecord = kIsRecordPointer<T> && !std::is_const_v<std::remove_pointer_t<T>>;

// What one record of a call holds besides its header, gathered before it is written. Blocks
// point to the bytes they hold; those a call may change before the record is written are copied.
struct CallCapture {
    static constexpr std::size_t kMaxArguments = 12;
    static constexpr std::size_t kMaxBlocks = 12;
    static constexpr std::size_t kCopyBytes = 256;

    std::uint64_t arguments[kMaxArguments];
    std::uint16_t argumentCount = 0;
    BlockSource blocks[kMaxBlocks];
    std::uint16_t blockCount = 0;
    unsigned char copies[kCopyBytes];
    std::size_t copied = 0;
    char shaderFile[kShaderFileNameSize];
    AdapterFieldsBytes adapterFields;
    unsigned char present[kDeviceFuncsPresentBytes];
    unsigned char changed[kDeviceFuncsPresentBytes];
    std::uint32_t tableLength;

    void add(std::uint8_t argument, Phase phase, Part part, const void* bytes, std::uint64_t length) noexcept {
        if (bytes == nullptr || blockCount == kMaxBlocks) return;
        const auto kept = static_cast<std::uint32_t>(length < kMaximumBlockBytes ? length : kMaximumBlockBytes);
        blocks[blockCount++] = {{argument, phase, part, kept}, bytes};
    }
    void addCopy(std::uint8_t argument, Phase phase, Part part, const void* bytes, std::size_t length) noexcept {
        if (bytes == nullptr || copied + length > kCopyBytes) return;
        std::memcpy(copies + copied, bytes, length);
        add(argument, phase, part, copies + copied, length);
        copied += (length + 7) / 8 * 8;
    }
    WrittenBody write(RecordKind kind, const RecordFields& fields) const noexcept {
        return WriteCall(kind, fields, arguments, argumentCount, blocks, blockCount);
    }
    bool repeats(const WrittenBody& body) const noexcept {
        return SameCallBody(body, arguments, argumentCount, blocks, blockCount);
    }
};

// ---- what the arguments point to ----

template <typename Record>
void CaptureNested(CallCapture&, std::uint8_t, const Record&) noexcept {}
inline void CaptureNested(CallCapture& capture, std::uint8_t argument,
                          const ddi::D3DDDIARG_CREATERESOURCE& record) noexcept {
    capture.add(argument, Phase::Before, Part::SurfaceList, record.pSurfList,
                sizeof(ddi::D3DDDI_SURFACEINFO) * std::uint64_t{record.SurfCount});
}
inline void CaptureNested(CallCapture& capture, std::uint8_t argument,
                          const ddi::D3DDDIARG_CREATERESOURCE2& record) noexcept {
    capture.add(argument, Phase::Before, Part::SurfaceList, record.pSurfList,
                sizeof(ddi::D3DDDI_SURFACEINFO) * std::uint64_t{record.SurfCount});
}
inline void CaptureNested(CallCapture& capture, std::uint8_t argument, const ddi::D3DDDIARG_PRESENT1& record) noexcept {
    capture.add(argument, Phase::Before, Part::PresentSources, record.phSrcResources,
                sizeof(ddi::D3DDDIARG_PRESENTSURFACE) * std::uint64_t{record.SrcResources});
    capture.add(argument, Phase::Before, Part::DirtyRects, record.pDirtyRects,
                sizeof(ddi::RECT) * std::uint64_t{record.DirtyRects});
}

// The argument's word, and the bytes it points to as the call begins.
template <Table T, std::size_t Slot, std::size_t I, typename Arg, typename Tuple>
void CaptureBefore(CallCapture& capture, [[maybe_unused]] bool copyOutRecords, Arg arg,
                   [[maybe_unused]] const Tuple& all) noexcept {
    capture.arguments[capture.argumentCount++] = WordOf(arg);
    constexpr auto argument = static_cast<std::uint8_t>(I);
    if constexpr (T == Table::Device && rules::kIsShaderCode<Slot, I>) {
        if (KeepShader(arg, rules::CodeSizeOf(std::get<0>(all)), capture.shaderFile))
            capture.add(argument, Phase::Before, Part::ShaderFile, capture.shaderFile,
                        std::strlen(capture.shaderFile) + 1);
    } else if constexpr (T == Table::Device && rules::kIsArray<Slot, I>) {
        capture.add(argument, Phase::Before, Part::Pointee, arg, rules::ArrayOf<Slot, I>(all).bytes);
    } else if constexpr (kIsRecordPointer<Arg>) {
        if (arg == nullptr) return;
        using Record = std::remove_cv_t<std::remove_pointer_t<Arg>>;
        if (kIsOutRecord<Arg> && copyOutRecords) {
            capture.addCopy(argument, Phase::Before, Part::Pointee, arg, sizeof(Record));
        } else {
            capture.add(argument, Phase::Before, Part::Pointee, arg, sizeof(Record));
        }
        CaptureNested(capture, argument, *arg);
    }
}

// What the call wrote: the records it fills, and the capability data.
template <std::size_t I, typename Arg>
void CaptureAfter([[maybe_unused]] CallCapture& capture, [[maybe_unused]] Arg arg) noexcept {
    constexpr auto argument = static_cast<std::uint8_t>(I);
    if constexpr (kIsOutRecord<Arg>) {
        capture.add(argument, Phase::After, Part::Pointee, arg, sizeof(std::remove_pointer_t<Arg>));
    }
    if constexpr (std::is_same_v<Arg, const ddi::D3DDDIARG_GETCAPS*>) {
        if (arg != nullptr) capture.add(argument, Phase::After, Part::CapsData, arg->pData, arg->DataSize);
    }
}

// ---- contract checks of the arguments ----

template <typename Record>
void CheckNested(const RecordFields&, const Record&) noexcept {}
void CheckNested(const RecordFields& fields, const ddi::D3DDDIARG_CREATERESOURCE& record) noexcept;
void CheckNested(const RecordFields& fields, const ddi::D3DDDIARG_CREATERESOURCE2& record) noexcept;
void CheckNested(const RecordFields& fields, const ddi::D3DDDIARG_PRESENT1& record) noexcept;
void CheckNested(const RecordFields& fields, const ddi::D3DDDIARG_GETCAPS& record) noexcept;

template <Table T, std::size_t Slot, std::size_t I, typename Arg, typename Tuple>
void CheckArgument([[maybe_unused]] const RecordFields& fields, [[maybe_unused]] Arg arg,
                   [[maybe_unused]] const Tuple& all) noexcept {
    if constexpr (T == Table::Device && rules::kIsShaderCode<Slot, I>) {
        const std::uint32_t size = rules::CodeSizeOf(std::get<0>(all));
        if (arg == nullptr && size != 0)
            Finding(fields, Check::NullPointerWithSize, "the shader code is null, its size %u bytes", size);
    } else if constexpr (T == Table::Device && rules::kIsArray<Slot, I>) {
        const rules::ArrayExtent extent = rules::ArrayOf<Slot, I>(all);
        if (arg == nullptr && extent.sizedByCall && extent.bytes != 0)
            Finding(fields, Check::NullPointerWithSize, "argument %u is null where the call gives %llu bytes",
                    static_cast<unsigned>(I), static_cast<unsigned long long>(extent.bytes));
    } else if constexpr (kIsRecordPointer<Arg>) {
        if (arg == nullptr) {
            // The call's own record is never null; the others (a patch's info) may be.
            if (I == 0) Finding(fields, Check::NullEntry, "its argument record is null");
            return;
        }
        CheckNested(fields, *arg);
    }
}

// ---- the wrappers ----

// The innermost call into the library of this thread, while it runs: a host call that repeats it
// is written short.
struct OpenCall {
    std::uint64_t object;
    std::uint16_t slot;
    Table table;
    WrittenBody enter;
};
extern thread_local const OpenCall* tOpenCall;

// Keeps a call into the library as this thread's innermost for as long as it lives.
class OpenCallScope {
public:
    explicit OpenCallScope(const OpenCall& call) noexcept : outer_(tOpenCall) { tOpenCall = &call; }
    ~OpenCallScope() { tOpenCall = outer_; }
    OpenCallScope(const OpenCallScope&) = delete;
    OpenCallScope& operator=(const OpenCallScope&) = delete;

private:
    const OpenCall* outer_;
};

template <Table T>
using StateOf = std::conditional_t<T == Table::Adapter, AdapterState, DeviceState>;

template <Table T>
StateOf<T>* FindState(const void* handle) noexcept {
    if constexpr (T == Table::Adapter) {
        return FindAdapter(handle);
    } else {
        return FindDevice(handle);
    }
}

// The device record's header, when the library changed it since it was last written.
void NoteDeviceRecord(DeviceState& device, const RecordFields& call, bool always) noexcept;

// Device creation on either side: the device's state, its wrapped tables and their blocks.
DeviceState* HostCreatedDevice(AdapterState& adapter, ddi::D3DDDIARG_CREATEDEVICE& createData,
                               CallCapture& after) noexcept;
DeviceState* LibraryCreatedDevice(ddi::D3DDDIARG_CREATEDEVICE& createData, CallCapture& after) noexcept;

void AddAdapterFields(CallCapture& capture, const AdapterState& adapter) noexcept;

// Checks of the handle and the state a call is made on, before it is made.
template <Table T, std::size_t Slot, Direction D, typename Tuple>
void CheckState(StateOf<T>& state, const RecordFields& fields, [[maybe_unused]] const Tuple& all) noexcept {
    if constexpr (T == Table::Adapter) {
        const bool open = (D == Direction::IntoLibrary ? state.open : state.hostOpen).load(std::memory_order_relaxed);
        if (!open) {
            Finding(fields, Check::NotOpen,
                    Slot == kCloseAdapterSlot ? "a close of an adapter not open" : "a call on an adapter not open");
        }
    } else {
        if (state.destroyed.load(std::memory_order_relaxed)) {
            if (Slot == ddi::entry_index::pfnDestroyDevice) {
                Finding(fields, Check::NotOpen, "a destroy of a device destroyed before");
            } else {
                Finding(fields, Check::DestroyedDevice, "a call on a device destroyed before");
            }
        }
        constexpr rules::ShaderHandleRule rule = rules::ShaderHandleOf(Slot);
        if constexpr (rule.use == rules::HandleUse::Binds || rule.use == rules::HandleUse::Deletes) {
            const std::uint64_t handle = WordOf(std::get<0>(all));
            const HandleSet& alive =
                (D == Direction::IntoLibrary ? state.runtimeShaders : state.hostShaders)[static_cast<int>(rule.stage)];
            if (rule.use == rules::HandleUse::Binds && handle != 0 && !alive.holds(handle)) {
                Finding(fields, Check::UnknownHandle, "shader 0x%llx is none the host made on this device, or deleted",
                        static_cast<unsigned long long>(handle));
            } else if (rule.use == rules::HandleUse::Deletes && !alive.holds(handle)) {
                Finding(fields, Check::NotOpen, "a delete of shader 0x%llx, not alive on this device",
                        static_cast<unsigned long long>(handle));
            }
        }
    }
}

// What a call that succeeded changes of the state: handles made and deleted, ends.
template <Table T, std::size_t Slot, Direction D, typename Tuple>
void AfterCall(StateOf<T>& state, ddi::HRESULT result, [[maybe_unused]] const Tuple& all) noexcept {
    if (result < 0) return;
    if constexpr (T == Table::Adapter) {
        if constexpr (Slot == kCloseAdapterSlot) {
            (D == Direction::IntoLibrary ? state.open : state.hostOpen).store(false, std::memory_order_relaxed);
        }
    } else {
        constexpr rules::ShaderHandleRule rule = rules::ShaderHandleOf(Slot);
        HandleSet& alive =
            (D == Direction::IntoLibrary ? state.runtimeShaders : state.hostShaders)[static_cast<int>(rule.stage)];
        if constexpr (rule.use == rules::HandleUse::Creates) {
            if (const auto* record = std::get<0>(all)) alive.add(WordOf(record->ShaderHandle));
        } else if constexpr (rule.use == rules::HandleUse::Deletes) {
            alive.remove(WordOf(std::get<0>(all)));
        }
        if constexpr (Slot == ddi::entry_index::pfnDestroyDevice && D == Direction::ToHost) {
            state.destroyed.store(true, std::memory_order_relaxed);
        }
    }
}

template <Table T, std::size_t Slot, typename Function>
struct Wrappers;

template <Table T, std::size_t Slot, typename... Args>
struct Wrappers<T, Slot, ddi::HRESULT(ZEB9_APIENTRY*)(ddi::HANDLE, Args...)> {
    using Function = ddi::HRESULT(ZEB9_APIENTRY*)(ddi::HANDLE, Args...);
    using Tuple = std::tuple<Args...>;
    static constexpr auto kIndices = std::index_sequence_for<Args...>{};
    static_assert(sizeof...(Args) <= CallCapture::kMaxArguments);

    template <std::size_t... I>
    static void Before([[maybe_unused]] CallCapture& capture, [[maybe_unused]] bool copyOutRecords,
                       [[maybe_unused]] const Tuple& all, std::index_sequence<I...>) noexcept {
        (CaptureBefore<T, Slot, I>(capture, copyOutRecords, std::get<I>(all), all), ...);
    }
    template <std::size_t... I>
    static void After([[maybe_unused]] CallCapture& capture, [[maybe_unused]] const Tuple& all,
                      std::index_sequence<I...>) noexcept {
        (CaptureAfter<I>(capture, std::get<I>(all)), ...);
    }
    template <std::size_t... I>
    static void CheckArguments([[maybe_unused]] const RecordFields& fields, [[maybe_unused]] const Tuple& all,
                               std::index_sequence<I...>) noexcept {
        (CheckArgument<T, Slot, I>(fields, std::get<I>(all), all), ...);
    }

    // A handle the proxy has no state for: nowhere to pass the call to.
    static ddi::HRESULT Unknown(const RecordFields& fields) noexcept {
        Finding(fields, Check::UnknownHandle, "%s 0x%llx is none the proxy saw made: the call is refused",
                T == Table::Adapter ? "adapter" : "device", static_cast<unsigned long long>(fields.object));
        return ddi::E_INVALIDARG;
    }

    // runtime -> library
    static ddi::HRESULT ZEB9_APIENTRY intoLibrary(ddi::HANDLE handle, Args... args) noexcept {
        RecordFields fields{WordOf(handle), T, static_cast<std::uint16_t>(Slot), Direction::IntoLibrary, 0};
        StateOf<T>* state = FindState<T>(handle);
        if (state == nullptr) return Unknown(fields);
        const Tuple all{args...};
        CheckState<T, Slot, Direction::IntoLibrary>(*state, fields, all);
        CheckArguments(fields, all, kIndices);
        OpenCall call{fields.object, fields.slot, T, {}};
        {
            CallCapture capture;
            Before(capture, false, all, kIndices);
            if constexpr (T == Table::Adapter) AddAdapterFields(capture, *state);
            call.enter = capture.write(RecordKind::LibraryEnter, fields);
        }
        ddi::HRESULT result;
        {
            const OpenCallScope open(call);
            result = std::bit_cast<Function>(state->library[Slot])(handle, args...);
        }
        fields.result = result;
        CallCapture after;
        After(after, all, kIndices);
        DeviceState* created = nullptr;
        if constexpr (T == Table::Adapter && Slot == kCreateDeviceSlot) {
            if (result >= 0 && std::get<0>(all) != nullptr) created = LibraryCreatedDevice(*std::get<0>(all), after);
        }
        if (after.blockCount == 0) {
            WriteCompact(kCompactReturn, result);
        } else {
            after.write(RecordKind::LibraryReturn, fields);
        }
        AfterCall<T, Slot, Direction::IntoLibrary>(*state, result, all);
        if constexpr (T == Table::Device) {
            NoteDeviceRecord(*state, fields, false);
        } else if (created != nullptr) {
            NoteDeviceRecord(*created, fields, true);
        }
        return result;
    }

    // library -> host
    static ddi::HRESULT ZEB9_APIENTRY toHost(ddi::HANDLE handle, Args... args) noexcept {
        RecordFields fields{WordOf(handle), T, static_cast<std::uint16_t>(Slot), Direction::ToHost, 0};
        StateOf<T>* state = FindState<T>(handle);
        if (state == nullptr) return Unknown(fields);
        const Tuple all{args...};
        CheckState<T, Slot, Direction::ToHost>(*state, fields, all);
        CheckArguments(fields, all, kIndices);
        if constexpr (T == Table::Device) NoteDeviceRecord(*state, fields, false);
        // Written once the host returns, so that nothing published waits on the host.
        CallCapture capture;
        Before(capture, true, all, kIndices);
        if constexpr (T == Table::Adapter) AddAdapterFields(capture, *state);
        const ddi::HRESULT result = std::bit_cast<Function>(state->host[Slot])(handle, args...);
        fields.result = result;
        After(capture, all, kIndices);
        DeviceState* created = nullptr;
        if constexpr (T == Table::Adapter && Slot == kCreateDeviceSlot) {
            if (result >= 0 && std::get<0>(all) != nullptr)
                created = HostCreatedDevice(*state, *std::get<0>(all), capture);
        }
        const OpenCall* open = tOpenCall;
        // What the library passed on as it was given is written short: the reader has it from the call.
        if (open != nullptr && open->table == T && open->slot == Slot && open->object == fields.object &&
            capture.repeats(open->enter)) {
            WriteCompact(kCompactHostCall, result);
        } else {
            capture.write(RecordKind::HostCall, fields);
        }
        AfterCall<T, Slot, Direction::ToHost>(*state, result, all);
        // The record as the host made it, before the library writes into it.
        if (created != nullptr) NoteDeviceRecord(*created, fields, true);
        return result;
    }
};

// ---- counted entries ----

using Word = std::uintptr_t;
// Twelve words: the handle and up to eleven arguments, in registers and on the stack as the
// caller put them, so that an entry of fewer arguments passes on what it was given.
using CountedFunction = Word(ZEB9_APIENTRY*)(Word, Word, Word, Word, Word, Word, Word, Word, Word, Word, Word, Word);

template <std::size_t Slot>
Word ZEB9_APIENTRY CountedToHost(Word h, Word a1, Word a2, Word a3, Word a4, Word a5, Word a6, Word a7, Word a8,
                                 Word a9, Word a10, Word a11) noexcept {
    CountHostCall(Slot);
    Entry target = gSharedHostEntry[Slot].load(std::memory_order_relaxed);
    if (target <= kEntriesDiffer) {
        const DeviceState* device = FindDevice(reinterpret_cast<const void*>(h));
        target = device != nullptr ? device->host[Slot] : 0;
        if (target == 0) return static_cast<Word>(static_cast<std::uint32_t>(ddi::E_INVALIDARG));
    }
    return std::bit_cast<CountedFunction>(target)(h, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11);
}

template <std::size_t Slot>
Word ZEB9_APIENTRY CountedIntoLibrary(Word h, Word a1, Word a2, Word a3, Word a4, Word a5, Word a6, Word a7, Word a8,
                                      Word a9, Word a10, Word a11) noexcept {
    CountLibraryCall(Slot);
    const DeviceState* device = FindDevice(reinterpret_cast<const void*>(h));
    if (device == nullptr || device->library[Slot] == 0)
        return static_cast<Word>(static_cast<std::uint32_t>(ddi::E_INVALIDARG));
    return std::bit_cast<CountedFunction>(device->library[Slot])(h, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11);
}

// The wrappers of every entry of both tables, by slot; 0 for the reserved entry.
struct WrapperEntries {
    Entry adapterIntoLibrary[kAdapterFuncCount];
    Entry adapterToHost[kAdapterFuncCount];
    Entry deviceIntoLibrary[ddi::kDeviceFuncCount];
    Entry deviceToHost[ddi::kDeviceFuncCount];
};
const WrapperEntries& Wrapped() noexcept;

}  // namespace zeb9::trace
