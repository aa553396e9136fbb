#include "model/adapter_model.hpp"

#include <array>
#include <cstring>
#include <string_view>

namespace zeb9::model {
namespace {

// Index 0 is a placeholder that never matches.
constexpr std::array<std::string_view, 28> kAppKeys = {
    "None",          "acad",           "fifa",          "MstnBenchmark",   "BF2",
    "NFS11",         "SSFIV",          "CoJGunslinger", "Dishonored",      "dota2",
    "RE6",           "3dsmax",         "halo2",         "Borderlands2",    "BatmanAC",
    "DDDA",          "sonic2App",      "FarCry2",       "re5dx9",          "swtor",
    "GuiltyGearXrd", "SHPenSoftware",  "pso2",          "WorldOfWarships", "TheyAreBillions",
    "League of Legends", "BsgLauncher", "csgo",
};

enum AppId : std::int32_t {
    kDota2 = 9,
    k3dsmax = 11,
    kBorderlands2 = 13,
    kBatmanAC = 14,
    kFarCry2 = 17,
    kRe5dx9 = 18,
    kWorldOfWarships = 23,
    kTheyAreBillions = 24,
    kCsgo = 27,
};

constexpr std::size_t kPathLimit = 259;  // what a 260-byte buffer holds before its terminator

constexpr std::uint32_t kFlagsRewriteA = 0x015D3D5C;
constexpr std::uint32_t kFlagsRewriteB = 0x014D214C;
constexpr std::uint32_t kKeptFlagBits = 0x3;

constexpr std::int32_t kModelCode = 0x4F6;
constexpr std::int32_t kGroupCodeA = 0xC05;
constexpr std::int32_t kGroupCodeB = 0x11;

constexpr std::uint32_t kFormatOpSize = 20;
constexpr std::uint32_t kMinimumFilterLevel = 9;

// The file name without its extension, split as the C runtime's _splitpath_s does.
std::string_view baseName(std::string_view path) {
    std::size_t start = 0;
    if (path.size() >= 2 && path[1] == ':') start = 2;
    std::size_t nameStart = start;
    std::size_t dot = std::string_view::npos;
    for (std::size_t i = start; i < path.size(); ++i) {
        if (path[i] == '/' || path[i] == '\\')
            nameStart = i + 1;
        else if (path[i] == '.')
            dot = i;
    }
    const std::size_t nameEnd = (dot != std::string_view::npos && dot >= nameStart) ? dot : path.size();
    return path.substr(nameStart, nameEnd - nameStart);
}

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

template <typename T>
T readAdapter(ddi::HANDLE hAdapter, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(hAdapter) + offset, sizeof value);
    return value;
}

void writeHookSlot(ddi::HANDLE hAdapter, const void* hook) {
    std::memcpy(static_cast<unsigned char*>(hAdapter) + host::kAdapterHookSlotOffset, &hook, sizeof hook);
}

void setWorkarounds(host::DeviceShimHeader& header, std::int32_t appId) {
    auto set = [&header](std::size_t k) { header.workaround[k] = 1; };
    switch (appId) {
        case 5: case 6: case 8: case 15: case 16: case 19: case 20: set(0); break;
        case 7: case 22: set(2); break;
        case kDota2: set(1); set(6); break;
        case 10: set(3); break;
        case k3dsmax: set(1); break;
        case 12: set(4); break;
        case 21: set(5); break;
        case 25: set(6); break;
        case 26: set(7); break;
        default: break;
    }
}

}  // namespace

std::int32_t AdapterModel::open(const std::string& executablePath, ddi::HANDLE hAdapter, Allocations& allocations) {
    const std::string_view path(executablePath.c_str());  // the system hands over a C string
    // A path the system would cut names no application.
    const std::string_view name = path.size() > kPathLimit ? std::string_view{} : baseName(path);

    std::int32_t matched = 0;
    for (std::size_t i = 1; i < kAppKeys.size(); ++i) {
        if (equalsIgnoringAsciiCase(name, kAppKeys[i])) {
            matched = static_cast<std::int32_t>(i);
            break;
        }
    }
    if (matched == 0) return 0;
    if (!allocations.allocate(AllocationSite::AdapterHook)) return 1;

    appId_ = matched;
    writeHookSlot(hAdapter, this);
    return 0;
}

ddi::HRESULT AdapterModel::getCaps(const ddi::D3DDDI_ADAPTERFUNCS& hostFuncs, ddi::HANDLE hAdapter,
                                   const ddi::D3DDDIARG_GETCAPS* query) const {
    const ddi::HRESULT result = hostFuncs.pfnGetCaps(hAdapter, query);
    if (result != ddi::S_OK || query == nullptr || appId_ != kBorderlands2 ||
        query->Type != ddi::D3DDDICAPS_GETFORMATDATA ||
        readAdapter<std::uint32_t>(hAdapter, host::kCapsFilterLevelOffset) < kMinimumFilterLevel)
        return result;

    auto* entries = static_cast<unsigned char*>(query->pData);
    const std::uint32_t count = query->DataSize / kFormatOpSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char* entry = entries + std::size_t{i} * kFormatOpSize;
        std::uint32_t format;
        std::memcpy(&format, entry + offsetof(ddi::FORMATOP, Format), sizeof format);
        if (format == ddi::D3DDDIFMT_DF24) {
            const std::uint32_t none = 0;
            std::memcpy(entry + offsetof(ddi::FORMATOP, Operations), &none, sizeof none);
            break;
        }
    }
    return result;
}

std::uint32_t AdapterModel::flagsForHost(std::uint32_t flags) const {
    if (appId_ == kWorldOfWarships || appId_ == kTheyAreBillions) return (flags & kKeptFlagBits) | kFlagsRewriteA;
    if (appId_ == kDota2) return (flags & kKeptFlagBits) | kFlagsRewriteB;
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
    const bool markedGroup = groupCode == kGroupCodeA || groupCode == kGroupCodeB;

    setWorkarounds(header, appId_);

    if (appId_ == kFarCry2 || appId_ == kRe5dx9) {
        createData.pDeviceFuncs->pfnLockAsync = nullptr;
        createData.pDeviceFuncs->pfnUnlockAsync = nullptr;
        createData.pDeviceFuncs->pfnRename = nullptr;
    }

    if (appId_ == kDota2 && markedGroup) header.modeWord = 3;
    const bool csgoAdapter = markedGroup || modelCode == kModelCode;
    if (appId_ == kCsgo && modelCode == kModelCode) header.deviceModelCode = static_cast<std::uint32_t>(kModelCode);

    ShimKind kind = ShimKind::None;
    switch (appId_) {
        case 1: kind = ShimKind::ShaderSubstitution; break;
        case 2: kind = ShimKind::DrawTimePixelShader; break;
        case 3: kind = ShimKind::TwoLightShader; break;
        case 4: kind = ShimKind::DrawTimeVertexShader; break;
        case k3dsmax: kind = ShimKind::RenderTargetClear; break;
        case kBatmanAC: kind = ShimKind::RedundantBlit; break;
        case kCsgo: kind = csgoAdapter ? ShimKind::ShaderMark : ShimKind::None; break;
        default: break;
    }
    if (kind != ShimKind::None && !allocations.allocate(AllocationSite::DeviceShim)) kind = ShimKind::None;
    return std::make_unique<DeviceModel>(createData, kind, allocations);
}

ddi::HRESULT AdapterModel::close(const ddi::D3DDDI_ADAPTERFUNCS& hostFuncs, ddi::HANDLE hAdapter) {
    writeHookSlot(hAdapter, nullptr);
    appId_ = 0;
    return hostFuncs.pfnCloseAdapter(hAdapter);
}

}  // namespace zeb9::model
