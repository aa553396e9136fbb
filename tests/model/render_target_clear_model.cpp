/*
 * Passes both resource-creation entries to the host through one template, then paints the new
 * surfaces if the format size and flags call for it. The checks and fills come after the host's
 * call because they need a successful creation and the handle in the record. The caller gets the
 * creation result whatever the fills return, and nothing is remembered between calls.
 */
#include "model/render_target_clear_model.hpp"

#include <array>

namespace zeb9::model {
namespace {

// The first character lands in the lowest byte, so "DXT1" becomes 0x31545844. Going through
// unsigned char keeps a negative char from spreading its sign into the higher bytes.
constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24);
}

struct Sized {
    std::uint32_t bytes;
    std::uint32_t code;
};

// Codes below 120 that are not listed give 1.
constexpr std::array<Sized, 48> kTableCodes = {{
    {16, 116}, {8, 36}, {8, 110}, {8, 113}, {8, 115}, {4, 21},  {4, 22}, {4, 31}, {4, 32}, {4, 33}, {4, 34}, {4, 35},
    {4, 62},   {4, 63}, {4, 64},  {4, 65},  {4, 67},  {4, 71},  {4, 74}, {4, 75}, {4, 76}, {4, 77}, {4, 78}, {4, 79},
    {4, 82},   {4, 83}, {4, 84},  {4, 112}, {4, 114}, {4, 119}, {3, 20}, {2, 23}, {2, 24}, {2, 25}, {2, 26}, {2, 29},
    {2, 30},   {2, 40}, {2, 51},  {2, 60},  {2, 61},  {2, 70},  {2, 72}, {2, 73}, {2, 80}, {2, 81}, {2, 91}, {2, 111},
}};

// The one-byte four-character codes are left out: unlisted codes give 1 anyway.
constexpr std::array<Sized, 42> kFourCCs = {{
    {16, fourCC("ATI2")}, {16, fourCC("DXT2")}, {16, fourCC("DXT3")}, {16, fourCC("DXT4")}, {16, fourCC("DXT5")},
    {8, fourCC("ATI1")},  {8, fourCC("DXT1")},  {8, fourCC("Y210")},  {8, fourCC("Y216")},  {8, fourCC("Y416")},
    {4, fourCC("Y410")},  {4, fourCC("DF24")},  {4, fourCC("INTZ")},  {4, fourCC("NULL")},  {4, fourCC("AYUV")},
    {4, fourCC("CMAA")},  {4, fourCC("IB01")},  {4, fourCC("IB02")},  {4, fourCC("IB03")},  {4, fourCC("IBOC")},
    {4, fourCC("GT01")},  {4, fourCC("GT02")},  {4, fourCC("GT03")},  {4, fourCC("GTOC")},  {4, fourCC("GTKD")},
    {4, fourCC("GTNH")},  {4, fourCC("GTKI")},  {4, fourCC("GPAG")},  {4, fourCC("GPAM")},  {4, fourCC("GPAP")},
    {4, fourCC("GPAV")},  {2, fourCC("YUY2")},  {2, fourCC("UYVY")},  {2, fourCC("YVYU")},  {2, fourCC("VYUY")},
    {2, fourCC("P010")},  {2, fourCC("P016")},  {2, fourCC("DF16")},  {2, fourCC("IRW0")},  {2, fourCC("IRW1")},
    {2, fourCC("IRW2")},  {2, fourCC("IRW3")},
}};

constexpr ddi::UINT kClearedFlags = 0x00010081;  // RenderTarget | NotLockable | Texture
constexpr ddi::UINT kSharedResource = 0x00000800;
constexpr ddi::D3DCOLOR kOpaqueBlack = 0xFF000000;

// Both creation records share the members read here; only the host entry differs.
template <auto Member, typename Record>
ddi::HRESULT createAndClear(const Host& host, Record* pResource) {
    const ddi::HRESULT result = host.call<Member>(pResource);
    if (result < 0) return result;
    // Format 21 counts 4 bytes and stops here, while 23 counts 2 and goes on. Compressed formats
    // are measured by the block, so DXT1 with 8 stops too, and an unlisted code counts 1 and goes
    // on.
    if (FormatElementBytes(pResource->Format) >= 4) return result;
    const ddi::UINT flags = pResource->Flags.Value;
    // The masked value is compared with the whole mask because all three bits are required:
    // 0x00000081 alone is not enough. A shared resource is left unfilled even when they are all
    // set.
    if ((flags & kClearedFlags) != kClearedFlags || (flags & kSharedResource) != 0) return result;
    // call() does not test the entry for null, so a host without a colour fill has to be caught
    // before the loop.
    if (!host.has<&ddi::D3DDDI_DEVICEFUNCS::pfnColorFill>()) return result;
    for (ddi::UINT i = 0; i < pResource->SurfCount; ++i) {
        ddi::D3DDDIARG_COLORFILL fill{};
        fill.hResource = pResource->hResource;
        // The position in pSurfList doubles as the subresource index, so each fill takes its size
        // from the surface it paints.
        fill.SubResourceIndex = i;
        fill.DstRect.left = 0;
        fill.DstRect.top = 0;
        fill.DstRect.right = static_cast<ddi::LONG>(pResource->pSurfList[i].Width);
        fill.DstRect.bottom = static_cast<ddi::LONG>(pResource->pSurfList[i].Height);
        fill.Color = kOpaqueBlack;
        fill.Flags = 0;
        // The first failed fill ends the loop and leaves the later surfaces as they are; the
        // resource still counts as created.
        if (host.call<&ddi::D3DDDI_DEVICEFUNCS::pfnColorFill>(&fill) < 0) break;
    }
    return result;
}

}  // namespace

// The value 120 decides which table is searched, so a code is looked up in one of them only: 116
// gives 16 and 50 gives 1 from the first, DXT5 gives 16 from the second.
std::uint32_t FormatElementBytes(std::uint32_t format) {
    if (format < 120) {
        for (const Sized& entry : kTableCodes)
            if (entry.code == format) return entry.bytes;
        return 1;
    }
    for (const Sized& entry : kFourCCs)
        if (entry.code == format) return entry.bytes;
    return 1;
}

RenderTargetClearModel::RenderTargetClearModel(const Host&, Allocations&) {}

ddi::HRESULT RenderTargetClearModel::on(At<ddi::entry_index::pfnCreateResource>, const Host& host,
                                        ddi::D3DDDIARG_CREATERESOURCE* pResource) {
    return createAndClear<&ddi::D3DDDI_DEVICEFUNCS::pfnCreateResource>(host, pResource);
}

ddi::HRESULT RenderTargetClearModel::on(At<ddi::entry_index::pfnCreateResource2>, const Host& host,
                                        ddi::D3DDDIARG_CREATERESOURCE2* pResource) {
    return createAndClear<&ddi::D3DDDI_DEVICEFUNCS::pfnCreateResource2>(host, pResource);
}

}  // namespace zeb9::model
