#include "model/adapter_model.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "support/adapter_condition.hpp"

namespace zeb9::model {
namespace {

constexpr std::size_t kPathLimit = 259;  // what a 260-byte buffer holds before its terminator

// Both constants have bits 0 and 1 clear, so after a rewrite those two bits come from the
// runtime's flags alone.
constexpr std::uint32_t kFlagsRewriteA = 0x015D3D5C;
constexpr std::uint32_t kFlagsRewriteB = 0x014D214C;
constexpr std::uint32_t kKeptFlagBits = 0x3;

constexpr std::uint32_t kFormatOpSize = 20;
constexpr std::uint32_t kMinimumFilterLevel = 9;

// The file name without its extension, split as the C runtime's _splitpath_s does.
std::string_view baseName(std::string_view path) {
    std::size_t start = 0;
    // Only a colon in second place counts as a drive: "C:csgo.exe" gives csgo, while "ab:csgo.exe"
    // keeps its prefix and gives ab:csgo.
    if (path.size() >= 2 && path[1] == ':') start = 2;
    std::size_t nameStart = start;
    std::size_t dot = std::string_view::npos;
    for (std::size_t i = start; i < path.size(); ++i) {
        if (path[i] == '/' || path[i] == '\\')
            nameStart = i + 1;
        else if (path[i] == '.')
            dot = i;
    }
    // The last dot may lie in a folder name, so it counts only at or after nameStart: in
    // "C:\dir.with.dots\csgo" the dot is at 11 and the name starts at 17, so the whole component
    // stays. A dot exactly at nameStart, as in ".exe", leaves an empty name.
    const std::size_t nameEnd = (dot != std::string_view::npos && dot >= nameStart) ? dot : path.size();
    return path.substr(nameStart, nameEnd - nameStart);
}

// The DDI version in use is the lower of the runtime's and the host's, where the host states
// one; the runtime's device table has the length of that version's generation of the DDI.
// Versions before the first generation or after the last say nothing and get the whole table.
std::size_t deviceTableLength(std::uint32_t runtimeVersion, std::uint32_t driverVersion) {
    // Runtime 0x6001 with host 0x4002 gives 0x4002 and so 140 entries; runtime 0x3004 with host 0
    // stays 0x3004 and gives 131.
    const std::uint32_t version = driverVersion == 0 ? runtimeVersion : std::min(runtimeVersion, driverVersion);
    // The bounds are tested from the highest down, so their order matters. Low versions are taken
    // out here too, which leaves 0x000C to 0x2002 for the last return.
    if (version >= 0x6001 || version < 0x000C) return 143;
    if (version >= 0x5002) return 141;
    if (version >= 0x4002) return 140;
    if (version >= 0x3004) return 131;
    if (version >= 0x2003) return 121;
    return 99;
}

// Folding by hand keeps the result independent of the C locale; bytes above 0x7F come back
// unchanged whether char is signed or not.
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Equal lengths keep b[i] in range below and stop a prefix from matching: csgo is not
    // csgo.x64.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

// The record is addressed by byte offset, so the value is copied out instead of read through a
// cast pointer, which could break alignment or aliasing rules. T must be trivially copyable.
template <typename T>
T readAdapter(ddi::HANDLE hAdapter, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(hAdapter) + offset, sizeof value);
    return value;
}

// Copies the pointer value itself into the slot; null marks the adapter as unhooked.
void writeHookSlot(ddi::HANDLE hAdapter, const void* hook) {
    std::memcpy(static_cast<unsigned char*>(hAdapter) + host::kAdapterHookSlotOffset, &hook, sizeof hook);
}

}  // namespace

ShimKind ShimKindOf(DeviceShimKind kind) {
    switch (kind) {
        case DeviceShimKind::ShaderSubstitution: return ShimKind::ShaderSubstitution;
        case DeviceShimKind::DrawTimePixelShader: return ShimKind::DrawTimePixelShader;
        case DeviceShimKind::TwoLightShader: return ShimKind::TwoLightShader;
        case DeviceShimKind::DrawTimeVertexShader: return ShimKind::DrawTimeVertexShader;
        case DeviceShimKind::RenderTargetClear: return ShimKind::RenderTargetClear;
        case DeviceShimKind::RedundantBlit: return ShimKind::RedundantBlit;
        case DeviceShimKind::ShaderMark: return ShimKind::ShaderMark;
        case DeviceShimKind::None: break;
    }
    return ShimKind::None;
}

std::int32_t AdapterModel::open(const std::string& executablePath, const ddi::D3DDDIARG_OPENADAPTER& openData,
                                Allocations& allocations) {
    // The library's own hooks are not the host's functions to save.
    if (hooks(0) || hooks(1) || hooks(2)) return 0;
    const std::string_view path(executablePath.c_str());  // the system hands over a C string
    // A path the system would cut names no application.
    const std::string_view name = path.size() > kPathLimit ? std::string_view{} : baseName(path);

    std::int32_t matched = 0;
    for (std::size_t i = 1; i < kAppKeyCount; ++i) {
        if (equalsIgnoringAsciiCase(name, kAppTable[i].key)) {
            matched = static_cast<std::int32_t>(i);
            break;
        }
    }
    if (matched == 0) return 0;
    // A hook is released at the host's close: an adapter without one gets none.
    const ddi::D3DDDI_ADAPTERFUNCS& hostFuncs = *openData.pAdapterFuncs;
    if (hostFuncs.pfnCloseAdapter == nullptr) return 0;
    if (!allocations.allocate(AllocationSite::AdapterHook)) return 1;

    appId_ = matched;
    // An entry the host left null stays null.
    hooked_ = {hostFuncs.pfnGetCaps != nullptr, hostFuncs.pfnCreateDevice != nullptr, true};
    deviceTableLength_ = deviceTableLength(openData.Version, openData.DriverVersion);
    writeHookSlot(openData.hAdapter, this);
    return 0;
}

ddi::HRESULT AdapterModel::getCaps(const ddi::D3DDDI_ADAPTERFUNCS& hostFuncs, ddi::HANDLE hAdapter,
                                   const ddi::D3DDDIARG_GETCAPS* query) const {
    const ddi::HRESULT result = hostFuncs.pfnGetCaps(hAdapter, query);
    // The null test must come before query->Type is read. Any result but S_OK, S_FALSE included,
    // is passed on with the data unedited.
    if (result != ddi::S_OK || query == nullptr || !row().hidesDf24 || query->Type != ddi::D3DDDICAPS_GETFORMATDATA ||
        readAdapter<std::uint32_t>(hAdapter, host::kCapsFilterLevelOffset) < kMinimumFilterLevel)
        return result;

    auto* entries = static_cast<unsigned char*>(query->pData);
    // Division drops an incomplete last entry: 50 bytes hold two entries, and the remaining 10 are
    // not touched.
    const std::uint32_t count = query->DataSize / kFormatOpSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char* entry = entries + std::size_t{i} * kFormatOpSize;
        std::uint32_t format;
        std::memcpy(&format, entry + offsetof(ddi::FORMATOP, Format), sizeof format);
        if (format == ddi::D3DDDIFMT_DF24) {
            const std::uint32_t none = 0;
            // The entry stays in the list with no operations, so the array's size and the other
            // entries' places do not change. Only the first DF24 entry is cleared.
            std::memcpy(entry + offsetof(ddi::FORMATOP, Operations), &none, sizeof none);
            break;
        }
    }
    return result;
}

std::uint32_t AdapterModel::flagsForHost(std::uint32_t flags) const {
    // With rewrite A, flags 0x7 become 0x3 | 0x015D3D5C = 0x015D3D5F: bit 2 of the input is
    // dropped, though the constant sets it again.
    switch (row().flagsRewrite) {
        case FlagsRewrite::A: return (flags & kKeptFlagBits) | kFlagsRewriteA;
        case FlagsRewrite::B: return (flags & kKeptFlagBits) | kFlagsRewriteB;
        case FlagsRewrite::None: break;
    }
    return flags;
}

std::unique_ptr<DeviceModel> AdapterModel::deviceCreated(ddi::HANDLE hAdapter, ddi::HRESULT hostResult,
                                                         const ddi::D3DDDIARG_CREATEDEVICE& createData,
                                                         Allocations& allocations) const {
    // S_FALSE counts as a failure here too: only exactly S_OK gets the row.
    if (hostResult != ddi::S_OK) return nullptr;

    host::DeviceShimHeader& header = host::HostDevice(createData.hDevice);
    const auto modelCode = readAdapter<std::int32_t>(hAdapter, host::kAdapterModelCodeOffset);
    const auto groupCode = readAdapter<std::int32_t>(hAdapter, host::kAdapterGroupCodeOffset);
    const AppRow& app = row();

    for (std::size_t k = 0; k < std::size(header.workaround); ++k) {
        if ((app.workarounds >> k) & 1u) header.workaround[k] = 1;
    }
    ddi::D3DDDI_DEVICEFUNCS* table = createData.pDeviceFuncs;
    // Every generation's table reaches pfnRename.
    if (app.removesAsyncEntries && table != nullptr) {
        createData.pDeviceFuncs->pfnLockAsync = nullptr;
        createData.pDeviceFuncs->pfnUnlockAsync = nullptr;
        createData.pDeviceFuncs->pfnRename = nullptr;
    }
    if (test::ConditionHolds(app.modeWordWhen, groupCode, modelCode)) header.modeWord = 3;
    if (test::ConditionHolds(app.deviceModelCodeWhen, groupCode, modelCode))
        header.deviceModelCode = static_cast<std::uint32_t>(modelCode);

    // A shim ends only through the host's pfnDestroyDevice: a device without a table, or without
    // that entry in it, gets none.
    const bool shimCanEnd = table != nullptr && table->pfnDestroyDevice != nullptr;
    ShimKind kind =
        test::ConditionHolds(app.shimWhen, groupCode, modelCode) && shimCanEnd ? ShimKindOf(app.shim) : ShimKind::None;
    if (kind != ShimKind::None && !allocations.allocate(AllocationSite::DeviceShim)) kind = ShimKind::None;
    return std::make_unique<DeviceModel>(createData, deviceTableLength_, kind, allocations);
}

ddi::HRESULT AdapterModel::close(const ddi::D3DDDI_ADAPTERFUNCS& hostFuncs, ddi::HANDLE hAdapter) {
    // Closed already, as on a retry of a close the host failed: nothing of the library's is left,
    // the host's function included.
    if (appId_ == 0) return ddi::E_INVALIDARG;
    writeHookSlot(hAdapter, nullptr);
    appId_ = 0;
    return hostFuncs.pfnCloseAdapter(hAdapter);
}

}  // namespace zeb9::model
