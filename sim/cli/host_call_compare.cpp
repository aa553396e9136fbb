#include "cli/host_call_compare.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

namespace zeb9::sim {

namespace {

using namespace ddi;
namespace e = entry_index;

// Bit i set where argument i after the handle is a pointer; handles are values.
template <typename... Args>
constexpr std::uint32_t PointerMask() {
    std::uint32_t mask = 0;
    std::uint32_t bit = 1;
    ((mask |= std::is_pointer_v<Args> && !std::is_same_v<Args, HANDLE> ? bit : 0, bit <<= 1), ...);
    return mask;
}

struct ArgumentKinds {
    std::uint32_t pointers = 0;
    std::size_t count = 0;
};

template <typename Function>
struct ArgumentsOf {
    static constexpr ArgumentKinds kinds = {};
};
template <typename Result, typename... Args>
struct ArgumentsOf<Result(ZEB9_APIENTRY*)(HANDLE, Args...)> {
    static constexpr ArgumentKinds kinds = {PointerMask<Args...>(), sizeof...(Args)};
};

constexpr ArgumentKinds kDeviceArguments[kDeviceFuncCount] = {
#define ZEB9_ARGUMENT_KINDS(index, member, type) ArgumentsOf<type>::kinds,
    ZEB9_DEVICE_FUNCS(ZEB9_ARGUMENT_KINDS)
#undef ZEB9_ARGUMENT_KINDS
};

// Arguments past the function's own are the arrays a record points to, which the host logs
// after them (a resource's surfaces).
bool IsPointer(const HostCall& call, std::size_t argument) {
    // pfnGetCaps and pfnCreateDevice take a record, pfnCloseAdapter nothing.
    const ArgumentKinds kinds = call.table == Table::Adapter ? ArgumentKinds{1, call.index == kCloseAdapter ? 0u : 1u}
                                                             : kDeviceArguments[call.index];
    return argument >= kinds.count || (kinds.pointers >> argument & 1) != 0;
}

// Arguments that no command reproduces: flag buffers and the patches' control data, which the
// library passes on as they are.
bool Unreproduced(const HostCall& call, std::size_t argument) {
    if (call.table != Table::Device) return false;
    switch (call.index) {
        case e::pfnDrawPrimitive: return argument == 1;
        case e::pfnDrawIndexedPrimitive2: return argument == 3;
        case e::pfnDrawRectPatch:
        case e::pfnDrawTriPatch: return argument >= 1;
        default: return false;
    }
}

struct ByteRange {
    std::size_t begin;
    std::size_t end;
};

// The bytes of what an argument points to that say nothing of the call: addresses, padding,
// fields the call writes and, of a device's creation, all but the flags the library may set.
// `element`: the size of an array's elements the ranges repeat in, 0 for a record.
struct IgnoredBytes {
    std::vector<ByteRange> ranges;
    std::size_t element = 0;
};

IgnoredBytes IgnoredBytesOf(const HostCall& call, std::size_t argument) {
    if (call.table == Table::Adapter) {
        if (call.index == kGetCaps) return {{{4, 24}, {28, 32}}};
        if (call.index == kCreateDevice) return {{{0, 80}, {84, sizeof(D3DDDIARG_CREATEDEVICE)}}};
        return {};
    }
    switch (call.index) {
        case e::pfnCreatePixelShader:
        case e::pfnCreateVertexShaderFunc:
            if (argument == 0) return {{{4, 16}}};
            return {};
        case e::pfnCreateResource:
        case e::pfnCreateResource2:
            if (argument == 0) return {{{16, 24}, {48, 56}, {68, 72}}};
            return {{{12, 24}}, sizeof(D3DDDI_SURFACEINFO)};  // the surface list's padding and pSysMem
        case e::pfnColorFill: return {{{36, 40}}};
        case e::pfnBlt: return {{{28, 32}, {68, 72}}};
        case e::pfnPresent: return {{{12, 16}, {36, 40}}};
        case e::pfnPresent1: return {{{0, 8}, {12, 16}, {36, 48}}};
        default: return {};
    }
}

bool Ignored(const IgnoredBytes& ignored, std::size_t offset) {
    const std::size_t at = ignored.element == 0 ? offset : offset % ignored.element;
    return std::any_of(ignored.ranges.begin(), ignored.ranges.end(),
                       [at](const ByteRange& range) { return at >= range.begin && at < range.end; });
}

// The handle fields of the records, named rather than shown as bytes.
std::vector<std::size_t> HandleFields(const HostCall& call) {
    if (call.table != Table::Device) return {};
    switch (call.index) {
        case e::pfnBlt: return {offsetof(D3DDDIARG_BLT, hSrcResource), offsetof(D3DDDIARG_BLT, hDstResource)};
        case e::pfnColorFill: return {offsetof(D3DDDIARG_COLORFILL, hResource)};
        case e::pfnPresent:
            return {offsetof(D3DDDIARG_PRESENT, hSrcResource), offsetof(D3DDDIARG_PRESENT, hDstResource)};
        case e::pfnPresent1: return {offsetof(D3DDDIARG_PRESENT1, hDstResource)};
        default: return {};
    }
}

HANDLE HandleAt(const std::vector<unsigned char>& bytes, std::size_t offset) {
    HANDLE handle = nullptr;
    if (offset + sizeof handle <= bytes.size()) std::memcpy(&handle, bytes.data() + offset, sizeof handle);
    return handle;
}

std::string BytesText(const std::vector<unsigned char>& bytes, std::size_t begin, std::size_t end) {
    std::string text;
    for (std::size_t i = begin; i < end && i < bytes.size(); ++i)
        text += fmt::format("{}{:02X}", i == begin ? "" : " ", bytes[i]);
    return text.empty() ? "nothing" : text;
}

std::string BytesDifference(const HostCall& replayed, const HostCall& recorded, std::size_t argument,
                            HandleNames& names) {
    const std::vector<unsigned char>& mine = replayed.arguments[argument].bytes;
    const std::vector<unsigned char>& theirs = recorded.arguments[argument].bytes;
    const IgnoredBytes ignored = IgnoredBytesOf(recorded, argument);
    for (const std::size_t field : HandleFields(recorded)) {
        if (argument != 0) break;
        const HANDLE a = HandleAt(mine, field);
        const HANDLE b = HandleAt(theirs, field);
        if (a != b)
            return fmt::format("argument {}, the handle at byte {}: {}, recorded {}", argument, field, names.of(a),
                               names.of(b));
    }
    if (mine.size() != theirs.size()) {
        return fmt::format("argument {}: {} bytes, recorded {}", argument, mine.size(), theirs.size());
    }
    for (std::size_t i = 0; i < mine.size(); ++i) {
        // Padding may be left unwritten: it is skipped before it is read.
        if (Ignored(ignored, i) || mine[i] == theirs[i]) continue;
        // The run of bytes around it, from its 32-bit word on, at most 16.
        const std::size_t begin = i / 4 * 4;
        std::size_t end = begin;
        while (end < mine.size() && end < begin + 16 && (mine[end] != theirs[end] || end < i + 4)) ++end;
        return fmt::format("argument {}, bytes {} to {}: {}, recorded {}", argument, begin, end - 1,
                           BytesText(mine, begin, end), BytesText(theirs, begin, end));
    }
    return {};
}

}  // namespace

std::string RecordDifference(const host::DeviceShimHeader& replayed, const host::DeviceShimHeader& recorded) {
    for (std::size_t k = 0; k < host::kWorkaroundCount; ++k) {
        if (replayed.workaround[k] != recorded.workaround[k]) {
            return fmt::format("workaround[{}] {}, recorded {}", k, replayed.workaround[k], recorded.workaround[k]);
        }
    }
    if (replayed.modeWord != recorded.modeWord) {
        return fmt::format("modeWord 0x{:08X}, recorded 0x{:08X}", replayed.modeWord, recorded.modeWord);
    }
    if (replayed.shaderMark != recorded.shaderMark) {
        return fmt::format("shaderMark 0x{:02X}, recorded 0x{:02X}", replayed.shaderMark, recorded.shaderMark);
    }
    if (replayed.deviceModelCode != recorded.deviceModelCode) {
        return fmt::format("deviceModelCode 0x{:08X}, recorded 0x{:08X}", replayed.deviceModelCode,
                           recorded.deviceModelCode);
    }
    return {};
}

std::string HostCallDifference(const HostCall& replayed, const HostCall& recorded, bool headerKnown,
                               HandleNames& names) {
    if (replayed.table != recorded.table || replayed.index != recorded.index) {
        return fmt::format("the entry: {}, recorded {}", replayed.name(), recorded.name());
    }
    if (replayed.arguments.size() != recorded.arguments.size()) {
        return fmt::format("{} arguments, recorded {}", replayed.arguments.size(), recorded.arguments.size());
    }
    for (std::size_t i = 0; i < recorded.arguments.size(); ++i) {
        if (Unreproduced(recorded, i)) continue;
        const Argument& mine = replayed.arguments[i];
        const Argument& theirs = recorded.arguments[i];
        if (!IsPointer(recorded, i)) {
            if (mine.value == theirs.value) continue;
            const bool handle = recorded.table == Table::Device && i == 0;
            if (handle) {
                return fmt::format("argument {}: {}, recorded {}", i,
                                   names.of(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(mine.value))),
                                   names.of(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(theirs.value))));
            }
            return fmt::format("argument {}: {}, recorded {}", i, mine.value, theirs.value);
        }
        if ((mine.value == 0) != (theirs.value == 0)) {
            return fmt::format("argument {}: {}, recorded {}", i, mine.value == 0 ? "null" : "a pointer",
                               theirs.value == 0 ? "null" : "a pointer");
        }
        if (mine.bytes.empty() || theirs.bytes.empty()) continue;
        const std::string bytes = BytesDifference(replayed, recorded, i, names);
        if (!bytes.empty()) return bytes;
    }
    if (replayed.result != recorded.result) {
        return fmt::format("the host's result: {}, recorded {}", ResultText(replayed.result),
                           ResultText(recorded.result));
    }
    if (replayed.createdHandle != recorded.createdHandle) {
        return fmt::format("the handle made: {}, recorded {}", names.of(replayed.createdHandle),
                           names.of(recorded.createdHandle));
    }
    if (headerKnown && replayed.table == Table::Device) {
        const std::string record = RecordDifference(replayed.header, recorded.header);
        if (!record.empty()) return "the device record at the call: " + record;
    }
    return {};
}

}  // namespace zeb9::sim
