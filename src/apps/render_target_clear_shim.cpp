/*
 * Wraps the host's two resource-creation entries so that each call goes to the host first and, if
 * it succeeds, the new resource may be filled surface by surface through the host's own colour
 * fill. Flags decide first, then the element size from FormatElementBytes, which looks in a table
 * built at compile time for small codes and in a list of four-character codes for the rest. The
 * shim adds no state of its own: the hooks find it from the device handle and use the host entries
 * it holds.
 */
#include "apps/render_target_clear_shim.hpp"

#include <array>
#include <initializer_list>

namespace zeb9 {

namespace {

using namespace ddi;

struct ElementSize {
    std::uint32_t bytes;
    // Does not own the codes: they live only as long as the local table that
    // MakeNumberedFormatBytes initialises with them.
    std::initializer_list<std::uint32_t> codes;
};

// Codes 0 to 119 of more than one byte an element; every other code of the range is 1.
constexpr std::array<std::uint32_t, 120> MakeNumberedFormatBytes() {
    const ElementSize sizes[] = {
        {16, {116}},
        {8, {36, 110, 113, 115}},
        {4, {21, 22, 31, 32, 33, 34, 35, 62, 63, 64, 65, 67, 71, 74, 75, 76, 77, 78, 79, 82, 83, 84, 112, 114, 119}},
        {3, {20}},
        {2, {23, 24, 25, 26, 29, 30, 40, 51, 60, 61, 70, 72, 73, 80, 81, 91, 111}},
    };
    std::array<std::uint32_t, 120> bytes{};
    // Must come before the lists are applied, as they overwrite it. A listed code above 119 would
    // stop compilation, since the table is evaluated as a constant.
    bytes.fill(1);
    for (const ElementSize& size : sizes) {
        for (const std::uint32_t code : size.codes) bytes[code] = size.bytes;
    }
    return bytes;
}

constexpr std::array<std::uint32_t, 120> kNumberedFormatBytes = MakeNumberedFormatBytes();
static_assert(kNumberedFormatBytes[D3DDDIFMT_R8G8B8] == 3 && kNumberedFormatBytes[D3DDDIFMT_A8R8G8B8] == 4);
static_assert(kNumberedFormatBytes[D3DDDIFMT_A8] == 1 && kNumberedFormatBytes[D3DDDIFMT_A32B32G32R32F] == 16);

struct FourCharacterFormat {
    // Four characters and the terminating null of the literal; code() packs just the four.
    char name[5];
    std::uint32_t bytes;
    constexpr std::uint32_t code() const { return MakeFourCC(name[0], name[1], name[2], name[3]); }
};

// Four-character codes of more than one byte an element; any other is 1.
constexpr FourCharacterFormat kFourCharacterFormats[] = {
    {"ATI2", 16}, {"DXT2", 16}, {"DXT3", 16}, {"DXT4", 16}, {"DXT5", 16}, {"ATI1", 8}, {"DXT1", 8},
    {"Y210", 8},  {"Y216", 8},  {"Y416", 8},  {"Y410", 4},  {"DF24", 4},  {"INTZ", 4}, {"NULL", 4},
    {"AYUV", 4},  {"CMAA", 4},  {"IB01", 4},  {"IB02", 4},  {"IB03", 4},  {"IBOC", 4}, {"GT01", 4},
    {"GT02", 4},  {"GT03", 4},  {"GTOC", 4},  {"GTKD", 4},  {"GTNH", 4},  {"GTKI", 4}, {"GPAG", 4},
    {"GPAM", 4},  {"GPAP", 4},  {"GPAV", 4},  {"YUY2", 2},  {"UYVY", 2},  {"YVYU", 2}, {"VYUY", 2},
    {"P010", 2},  {"P016", 2},  {"DF16", 2},  {"IRW0", 2},  {"IRW1", 2},  {"IRW2", 2}, {"IRW3", 2},
};

// RenderTarget, NotLockable and Texture must all be set; SharedResource must not.
constexpr UINT kRequiredFlags = 0x00010081;
constexpr UINT kSharedResourceFlag = 0x800;
constexpr D3DCOLOR kOpaqueBlack = 0xFF000000;

// A template because the two creation entries take different record types with the same members
// used here.
template <typename CreateRecord>
void FillNewRenderTarget(const DeviceShim& shim, HANDLE hDevice, const CreateRecord& resource) noexcept {
    // The flags first: they rule out most resources without a look at the format.
    const UINT flags = resource.Flags.Value;
    // For example 0x00010081 passes, 0x00010001 lacks a required bit and 0x00010881 is turned away
    // as shared.
    if ((flags & kRequiredFlags) != kRequiredFlags || (flags & kSharedResourceFlag) != 0) return;
    // R8G8B8 (3) goes on to the fill and A8R8G8B8 (4) does not. A format unknown to the tables
    // counts as 1, so it is filled too.
    if (FormatElementBytes(resource.Format) >= 4) return;
    const PFND3DDDI_COLORFILL colorFill = shim.host.pfnColorFill;
    if (colorFill == nullptr) return;
    for (UINT i = 0; i < resource.SurfCount; ++i) {
        const D3DDDI_SURFACEINFO& surface = resource.pSurfList[i];
        D3DDDIARG_COLORFILL fill{};
        fill.hResource = resource.hResource;
        fill.SubResourceIndex = i;
        // Right and bottom are exclusive, so width and height cover the whole surface.
        fill.DstRect = {0, 0, static_cast<LONG>(surface.Width), static_cast<LONG>(surface.Height)};
        fill.Color = kOpaqueBlack;
        fill.Flags = 0;
        // A failed fill ends the filling; the creation itself has succeeded.
        if (colorFill(hDevice, &fill) < 0) return;
    }
}

template <auto Member, typename CreateRecord>
HRESULT ZEB9_APIENTRY CreateResourceHook(HANDLE hDevice, CreateRecord* pResource) noexcept {
    const RenderTargetClearShim& shim = ShimOf<RenderTargetClearShim>(hDevice);
    // The host runs first because the fill needs the resource handle as the record holds it after
    // creation.
    const HRESULT result = (shim.host.*Member)(hDevice, pResource);
    if (result >= 0) FillNewRenderTarget(shim, hDevice, *pResource);
    // The creation's own result, whatever became of the fill.
    return result;
}

constexpr std::uint8_t kTakenOver[] = {entry_index::pfnCreateResource, entry_index::pfnDestroyDevice,
                                       entry_index::pfnCreateResource2};

void TakeOverEntries(RenderTargetClearShim& shim, D3DDDI_DEVICEFUNCS& table, const D3DDDIARG_CREATEDEVICE&) noexcept {
    TakeOver<&D3DDDI_DEVICEFUNCS::pfnCreateResource>(
        shim, table, CreateResourceHook<&D3DDDI_DEVICEFUNCS::pfnCreateResource, D3DDDIARG_CREATERESOURCE>);
    TakeOver<&D3DDDI_DEVICEFUNCS::pfnCreateResource2>(
        shim, table, CreateResourceHook<&D3DDDI_DEVICEFUNCS::pfnCreateResource2, D3DDDIARG_CREATERESOURCE2>);
}

}  // namespace

std::uint32_t FormatElementBytes(std::uint32_t format) noexcept {
    // The comparison also keeps the index in range. Four-character codes lie far above it: "DXT1"
    // is 0x31545844.
    if (format < kNumberedFormatBytes.size()) return kNumberedFormatBytes[format];
    for (const FourCharacterFormat& known : kFourCharacterFormats) {
        if (known.code() == format) return known.bytes;
    }
    return 1;
}

const DeviceShimType kRenderTargetClearShimType = {
    .name = "RenderTargetClearShim",
    .create = CreateDeviceShim<RenderTargetClearShim, TakeOverEntries>,
    .takenOver = kTakenOver,
};

}  // namespace zeb9
