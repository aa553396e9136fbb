/*
 * Compares two recorded host calls whose memory lies at different addresses and names the first
 * difference, or gives an empty string when they match. Addresses inside regions registered with
 * AddressNames turn into a label and an offset, so the same place on both sides gets the same
 * number. CallDifference goes from function and handle through the arguments and the bytes behind
 * them to the recorded state and the results, with PointerRecordFields telling SameBytes which
 * parts of a record are addresses. Regions must be added before comparing, because an address
 * outside them stands for itself.
 */
#include "canonical_log.hpp"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace zeb9::differential {

namespace {

// The low 24 bits of a named address hold the offset and the label starts at bit 24. Labels below
// 2^20 stay clear of the tag's own set bits.
constexpr std::uint64_t kNameTag = 0xA11A5000'00000000;
constexpr std::uint64_t kReleased = 0xDDDDDDDD'DDDDDDDD;

// The shim field and the hook slot by kind: null, the host's own value, released, or
// something the library (or the model) stored.
std::uint64_t PointerKind(const void* pointer) {
    // The pointer is only examined as a number and never followed, so a released one can be
    // classified too.
    const auto value = reinterpret_cast<std::uintptr_t>(pointer);
    if (value == 0) return 0;
    if (pointer == sim::HostShimFieldValue()) return 1;
    if (value == kReleased) return kReleased;
    // Both sides store addresses of their own here, which differ from run to run, so they share
    // one kind.
    return 2;
}

// Copies the bytes because the offset in the vector need not suit a 64-bit read. The caller must
// ensure that offset + 8 bytes exist; SameBytes does so with its check of the last field.
std::uint64_t Word(const std::vector<unsigned char>& bytes, std::size_t offset) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    return word;
}

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Padding inside the records a library (or the model) fills for itself holds whatever its
// stack did: the shader creation records after the size, the colour fill after its flags.
std::vector<unsigned char> WithoutPadding(const sim::HostCall& call, std::size_t argument) {
    // Works on a copy, so the recorded call keeps its bytes for DescribeCall.
    std::vector<unsigned char> bytes = call.arguments[argument].bytes;
    if (argument != 0 || call.table != sim::Table::Device) return bytes;
    // The range excludes its end, so clear(4, 8) zeroes bytes 4 to 7. The size test keeps a record
    // captured short from being overrun.
    auto clear = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < bytes.size(); ++i) bytes[i] = 0;
    };
    namespace e = ddi::entry_index;
    if (call.index == e::pfnCreatePixelShader || call.index == e::pfnCreateVertexShaderFunc) clear(4, 8);
    if (call.index == e::pfnColorFill) clear(36, 40);
    return bytes;
}

// An argument's pointer of the library's (or the model's) own, not the runtime's: its
// content counts, not where it lies.
std::uint64_t ArgumentValue(const sim::Argument& argument, const AddressNames& names) {
    // Named addresses are at least kNameTag, so kNameTag - 1 cannot be mistaken for one.
    // CallDifference uses this value to recognise such an argument.
    if (argument.value != 0 && !argument.bytes.empty() && !names.named(argument.value)) return kNameTag - 1;
    return names.canonical(argument.value);
}

}  // namespace

// Keeps only the numeric bounds and the label, with the end excluded. A region should not exceed
// 2^24 bytes, or its offsets would run into the label bits.
void AddressNames::add(const void* begin, std::size_t size, std::uint32_t label) {
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    regions_.push_back({start, start + size, label});
}

bool AddressNames::named(std::uint64_t value) const {
    for (const Region& region : regions_) {
        if (value >= region.begin && value < region.end) return true;
    }
    return false;
}

// The first region added wins where regions overlap. A value in none of them comes back unchanged,
// which also lets plain integers pass through.
std::uint64_t AddressNames::canonical(std::uint64_t value) const {
    for (const Region& region : regions_) {
        if (value >= region.begin && value < region.end) {
            // With a region at 0x5000 of 0x100 bytes and label 2, the value 0x5010 becomes
            // 0xA11A500002000010.
            return kNameTag | (std::uint64_t{region.label} << 24) | (value - region.begin);
        }
    }
    return value;
}

namespace {

constexpr RecordField Pointer(std::size_t offset) { return {offset, sizeof(void*), true}; }
constexpr RecordField Value(std::size_t offset, std::size_t size) { return {offset, size, false}; }

}  // namespace

// An empty result means the record has no listed layout and is compared as raw bytes. In a listed
// layout a member left out is not compared at all, which skips padding but means a new member
// needs an entry. The entry that ends furthest must come last, since SameBytes judges from it
// whether the record is complete. The spans point into static tables and stay valid after the
// return.
std::span<const RecordField> PointerRecordFields(sim::Table table, std::size_t index) {
    using namespace ddi;
    using Device = D3DDDIARG_CREATEDEVICE;
    static constexpr RecordField kCreateDevice[] = {
        Pointer(offsetof(Device, hDevice)),
        Value(offsetof(Device, Interface), sizeof(Device::Interface)),
        Value(offsetof(Device, Version), sizeof(Device::Version)),
        Pointer(offsetof(Device, pCallbacks)),
        Pointer(offsetof(Device, pCommandBuffer)),
        Value(offsetof(Device, CommandBufferSize), sizeof(Device::CommandBufferSize)),
        Pointer(offsetof(Device, pAllocationList)),
        Value(offsetof(Device, AllocationListSize), sizeof(Device::AllocationListSize)),
        Pointer(offsetof(Device, pPatchLocationList)),
        Value(offsetof(Device, PatchLocationListSize), sizeof(Device::PatchLocationListSize)),
        Pointer(offsetof(Device, pDeviceFuncs)),
        Value(offsetof(Device, Flags), sizeof(Device::Flags)),
        Value(offsetof(Device, CommandBuffer), sizeof(Device::CommandBuffer))};
    using Caps = D3DDDIARG_GETCAPS;
    static constexpr RecordField kGetCaps[] = {Value(offsetof(Caps, Type), sizeof(Caps::Type)),
                                               Pointer(offsetof(Caps, pInfo)), Pointer(offsetof(Caps, pData)),
                                               Value(offsetof(Caps, DataSize), sizeof(Caps::DataSize))};
    // The second form of the resource record is the first with Flags2 appended.
    using Resource = D3DDDIARG_CREATERESOURCE2;
    // Only pSurfList is translated here; hResource is listed as a value and must be bit for bit
    // the same on both sides.
    static constexpr RecordField kCreateResource2[] = {
        Value(offsetof(Resource, Format), sizeof(Resource::Format)),
        Value(offsetof(Resource, Pool), sizeof(Resource::Pool)),
        Value(offsetof(Resource, MultisampleType), sizeof(Resource::MultisampleType)),
        Value(offsetof(Resource, MultisampleQuality), sizeof(Resource::MultisampleQuality)),
        Pointer(offsetof(Resource, pSurfList)),
        Value(offsetof(Resource, SurfCount), sizeof(Resource::SurfCount)),
        Value(offsetof(Resource, MipLevels), sizeof(Resource::MipLevels)),
        Value(offsetof(Resource, Fvf), sizeof(Resource::Fvf)),
        Value(offsetof(Resource, VidPnSourceId), sizeof(Resource::VidPnSourceId)),
        Value(offsetof(Resource, RefreshRate), sizeof(Resource::RefreshRate)),
        Value(offsetof(Resource, hResource), sizeof(Resource::hResource)),
        Value(offsetof(Resource, Flags), sizeof(Resource::Flags)),
        Value(offsetof(Resource, Rotation), sizeof(Resource::Rotation)),
        Value(offsetof(Resource, Flags2), sizeof(Resource::Flags2))};
    // The shorter form borrows the offsets of the longer one, so a shift of their last shared
    // member stops the build.
    static_assert(offsetof(D3DDDIARG_CREATERESOURCE, Rotation) == offsetof(Resource, Rotation));
    // Leaves out Flags2, so that Rotation is the last field and a record of the first form still
    // counts as complete.
    const std::span<const RecordField> kCreateResource =
        std::span(kCreateResource2).first(std::size(kCreateResource2) - 1);
    // The two tables number their entries separately, so an index means nothing until the table is
    // known.
    if (table == sim::Table::Adapter) {
        if (index == sim::kCreateDevice) return kCreateDevice;
        if (index == sim::kGetCaps) return kGetCaps;
        return {};
    }
    if (index == entry_index::pfnCreateResource) return kCreateResource;
    if (index == entry_index::pfnCreateResource2) return kCreateResource2;
    return {};
}

bool SameBytes(const std::vector<unsigned char>& a, const AddressNames& namesA, const std::vector<unsigned char>& b,
               const AddressNames& namesB, std::span<const RecordField> fields) {
    if (a.size() != b.size()) return false;
    // Reading fields from a record cut short would run past its end, so such a record is compared
    // byte for byte instead. If the last field starts at 24 and takes 4 bytes, 28 bytes are enough
    // and 27 are not.
    const bool whole = !fields.empty() && fields.back().offset + fields.back().size <= a.size();
    if (!whole) return a == b;
    for (const RecordField& field : fields) {
        if (field.pointer) {
            // Each side is translated with its own names, as the same object lies at different
            // addresses in the two.
            if (namesA.canonical(Word(a, field.offset)) != namesB.canonical(Word(b, field.offset))) return false;
        } else if (std::memcmp(a.data() + field.offset, b.data() + field.offset, field.size) != 0) {
            return false;
        }
    }
    return true;
}

std::string HeaderDifference(const host::DeviceShimHeader& a, const host::DeviceShimHeader& b) {
    // The shim pointer is compared by kind alone; the other fields must have equal values.
    if (PointerKind(a.shim) != PointerKind(b.shim))
        return "shim field " + Hex(PointerKind(a.shim)) + " vs " + Hex(PointerKind(b.shim));
    for (std::size_t k = 0; k < host::kWorkaroundCount; ++k) {
        if (a.workaround[k] != b.workaround[k]) return "workaround[" + std::to_string(k) + "]";
    }
    if (a.modeWord != b.modeWord) return "modeWord " + Hex(a.modeWord) + " vs " + Hex(b.modeWord);
    if (a.shaderMark != b.shaderMark) return "shaderMark " + Hex(a.shaderMark) + " vs " + Hex(b.shaderMark);
    if (a.deviceModelCode != b.deviceModelCode) {
        return "deviceModelCode " + Hex(a.deviceModelCode) + " vs " + Hex(b.deviceModelCode);
    }
    return {};
}

std::string CallDifference(const sim::HostCall& a, const AddressNames& namesA, const sim::HostCall& b,
                           const AddressNames& namesB) {
    // The checks build on each other: once the functions agree, the layout found for one call
    // holds for both, and once the counts agree, indexing both argument lists is in range.
    if (a.table != b.table || a.index != b.index) return "a different function";
    if (namesA.canonical(reinterpret_cast<std::uintptr_t>(a.handle)) !=
        namesB.canonical(reinterpret_cast<std::uintptr_t>(b.handle))) {
        return "another handle";
    }
    if (a.arguments.size() != b.arguments.size()) return "another argument count";
    for (std::size_t i = 0; i < a.arguments.size(); ++i) {
        const sim::Argument& x = a.arguments[i];
        const sim::Argument& y = b.arguments[i];
        const std::uint64_t valueA = ArgumentValue(x, namesA);
        if (valueA != ArgumentValue(y, namesB)) return "argument " + std::to_string(i + 1);
        // The two values are equal at this point, so what holds for the first side holds for the
        // second.
        const bool own = valueA == kNameTag - 1;
        // Only the first argument is ever a record with pointers of the runtime's in it.
        const std::span<const RecordField> fields =
            i == 0 ? PointerRecordFields(a.table, a.index) : std::span<const RecordField>{};
        if (!(own ? SameBytes(WithoutPadding(a, i), namesA, WithoutPadding(b, i), namesB, fields)
                  : SameBytes(x.bytes, namesA, y.bytes, namesB, fields))) {
            return "what argument " + std::to_string(i + 1) + " points to";
        }
    }
    // Device calls are compared by the header recorded with them, adapter calls by the kind of
    // their hook slot.
    if (a.table == sim::Table::Device) {
        if (std::string header = HeaderDifference(a.header, b.header); !header.empty())
            return "device record at the call: " + header;
    } else if (PointerKind(a.adapterHookSlot) != PointerKind(b.adapterHookSlot)) {
        return "adapter hook slot at the call";
    }
    if (a.result != b.result) return "the host's result";
    // Compared without translation, so both hosts must hand out the same handle values for the
    // same calls.
    if (a.createdHandle != b.createdHandle) return "the created handle";
    return {};
}

// Shows at most 24 bytes of each argument, as recorded. Padding and raw addresses are among them,
// so two calls that compare equal may still print differently.
std::string DescribeCall(const sim::HostCall& call, const AddressNames& names) {
    std::string text = call.name() + "(";
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
        const sim::Argument& argument = call.arguments[i];
        if (i > 0) text += ", ";
        text += Hex(ArgumentValue(argument, names));
        if (!argument.bytes.empty()) {
            text += " [" + std::to_string(argument.bytes.size()) + " bytes:";
            for (std::size_t j = 0; j < argument.bytes.size() && j < 24; ++j) {
                char byte[4];
                std::snprintf(byte, sizeof byte, " %02x", argument.bytes[j]);
                text += byte;
            }
            text += argument.bytes.size() > 24 ? " ...]" : "]";
        }
    }
    // The cast to 32 bits keeps a negative result from being widened with its sign: -1 prints as
    // 0xffffffff, not as sixteen digits.
    text += ") -> " + Hex(static_cast<std::uint32_t>(call.result));
    if (call.table == sim::Table::Device) {
        text += " modeWord " + Hex(call.header.modeWord) + " mark " + Hex(call.header.shaderMark);
    }
    return text;
}

}  // namespace zeb9::differential
