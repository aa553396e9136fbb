// "3dsmax": new render-target textures of small formats filled with opaque black.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/shim_device.hpp"

namespace zeb9 {
namespace {

using namespace ddi;
using sim::SimulatedDevice;
using testing::ElementsAre;

// Drives resource creation on a simulated device and checks which colour fills reach the host
// afterwards. Create issues the call through one of two creation entries; HostCallNames and Fills
// then read back what the simulated host recorded, so order, count and arguments can all be
// compared. The suite is instantiated with both entries. Host results are scripted by queueing
// them on the device, which has to happen before the creation that is to receive them.
constexpr UINT kRenderTargetTexture = 0x00010081;  // RenderTarget | NotLockable | Texture
constexpr UINT kShared = 0x800;

// Each level halves the one before, so surface i has the edge 256 >> i, which the rectangle checks
// rely on.
const D3DDDI_SURFACEINFO kMipChain[3] = {
    {256, 256, 1, nullptr, 0, 0}, {128, 128, 1, nullptr, 0, 0}, {64, 64, 1, nullptr, 0, 0}};

// Both creation entries, through one body: they must behave alike.
struct CreationEntry {
    // Compared with the recorded host call names and reused as the test name suffix, so it must be
    // spelled exactly like the entry.
    const char* name;
    // Selects the argument structure in Create and the entry whose host result a test queues.
    std::size_t index;
};
const CreationEntry kCreateResource{"pfnCreateResource", entry_index::pfnCreateResource};
const CreationEntry kCreateResource2{"pfnCreateResource2", entry_index::pfnCreateResource2};

// surfaceCount must not exceed 3, the length of kMipChain. The argument structure is local, so the
// handle written back is lost; a test that needs it makes the call itself.
HRESULT Create(SimulatedDevice& device, const CreationEntry& entry, std::uint32_t format, UINT flags,
               UINT surfaceCount = 3) {
    if (entry.index == entry_index::pfnCreateResource) {
        D3DDDIARG_CREATERESOURCE resource{};
        resource.Format = static_cast<D3DDDIFORMAT>(format);
        resource.pSurfList = kMipChain;
        resource.SurfCount = surfaceCount;
        resource.Flags.Value = flags;
        return device.call<&D3DDDI_DEVICEFUNCS::pfnCreateResource>(&resource);
    }
    D3DDDIARG_CREATERESOURCE2 resource{};
    resource.Format = static_cast<D3DDDIFORMAT>(format);
    resource.pSurfList = kMipChain;
    resource.SurfCount = surfaceCount;
    resource.Flags.Value = flags;
    return device.call<&D3DDDI_DEVICEFUNCS::pfnCreateResource2>(&resource);
}

class RenderTargetClear : public test::ShimDeviceTest, public testing::WithParamInterface<CreationEntry> {
protected:
    // The fills that reached the host, in order.
    std::vector<D3DDDIARG_COLORFILL> Fills() const {
        std::vector<D3DDDIARG_COLORFILL> fills;
        for (const sim::HostCall& call : adapter->calls()) {
            // An index means something only within its table, so both are compared.
            if (call.table == sim::Table::Device && call.index == entry_index::pfnColorFill) {
                fills.push_back(call.arguments.at(0).as<D3DDDIARG_COLORFILL>());
            }
        }
        return fills;
    }
};

TEST_P(RenderTargetClear, FillsEverySurfaceBlackAfterTheHostCreatedIt) {
    SimulatedDevice& device = OpenDevice();
    EXPECT_EQ(Create(device, GetParam(), D3DDDIFMT_R5G6B5, kRenderTargetTexture), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre(GetParam().name, "pfnColorFill", "pfnColorFill", "pfnColorFill"));
    const sim::HostCall& creation = adapter->calls().front();
    const std::vector<D3DDDIARG_COLORFILL> fills = Fills();
    // Fatal, because the loop below indexes three elements.
    ASSERT_EQ(fills.size(), 3u);
    for (UINT i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The handle is the one the host gave the resource it created.
        EXPECT_NE(fills[i].hResource, nullptr);
        // Create zeroes hResource, so a fill that reused the handle from the incoming arguments
        // would be caught here.
        EXPECT_NE(fills[i].hResource, creation.arguments.at(0).as<D3DDDIARG_CREATERESOURCE>().hResource);
        EXPECT_EQ(fills[i].hResource, fills[0].hResource);
        EXPECT_EQ(fills[i].SubResourceIndex, i);
        // For i = 2 this is 256 >> 2 = 64, the edge of the last surface.
        const LONG size = static_cast<LONG>(256u >> i);
        EXPECT_EQ(fills[i].DstRect.left, 0);
        EXPECT_EQ(fills[i].DstRect.top, 0);
        EXPECT_EQ(fills[i].DstRect.right, size);
        EXPECT_EQ(fills[i].DstRect.bottom, size);
        // Alpha 255 with red, green and blue 0.
        EXPECT_EQ(fills[i].Color, 0xFF000000u);
        EXPECT_EQ(fills[i].Flags, 0u);
    }
}

// The handle the host returned, as the application's record holds it afterwards.
TEST_P(RenderTargetClear, FillsTheResourceTheHostReturned) {
    SimulatedDevice& device = OpenDevice();
    D3DDDIARG_CREATERESOURCE resource{};
    resource.Format = D3DDDIFMT_A8;
    resource.pSurfList = kMipChain;
    // One surface gives one fill, leaving a single handle to compare.
    resource.SurfCount = 1;
    resource.Flags.Value = kRenderTargetTexture;
    // Called directly rather than through Create so that the structure, with the handle written
    // into it, is still there to compare.
    ASSERT_EQ(device.call<&D3DDDI_DEVICEFUNCS::pfnCreateResource>(&resource), S_OK);
    ASSERT_EQ(Fills().size(), 1u);
    EXPECT_EQ(Fills()[0].hResource, resource.hResource);
}

struct FormatCase {
    const char* name;
    std::uint32_t format;
    UINT flags;
    // True expects a fill for all three surfaces, false expects none; a partial filling fails
    // either way.
    bool filled;
};

// The array bound of 5 is four characters plus the terminator, so a literal of another length does
// not compile.
constexpr std::uint32_t FourCC(const char (&name)[5]) { return MakeFourCC(name[0], name[1], name[2], name[3]); }

// The first rows vary the format under fixed flags; the last five keep R5G6B5 and change one flag
// bit. Clearing 0x80, for example, turns 0x00010081 into 0x00010001 and stops the fills, while
// adding 0x4 gives 0x00010085 and does not. Four-character codes fall on both sides: DXT1 and INTZ
// are left alone, YUY2 and an unlisted code are filled.
const FormatCase kFormatCases[] = {
    {"R5G6B5", D3DDDIFMT_R5G6B5, kRenderTargetTexture, true},
    {"R8G8B8", D3DDDIFMT_R8G8B8, kRenderTargetTexture, true},
    {"A8", D3DDDIFMT_A8, kRenderTargetTexture, true},
    {"R16F", D3DDDIFMT_R16F, kRenderTargetTexture, true},
    {"A8R8G8B8", D3DDDIFMT_A8R8G8B8, kRenderTargetTexture, false},
    {"A32B32G32R32F", D3DDDIFMT_A32B32G32R32F, kRenderTargetTexture, false},
    {"DXT1", FourCC("DXT1"), kRenderTargetTexture, false},
    {"INTZ", FourCC("INTZ"), kRenderTargetTexture, false},
    {"YUY2", FourCC("YUY2"), kRenderTargetTexture, true},
    {"unlisted_four_character_code", FourCC("ZZ9A"), kRenderTargetTexture, true},
    {"video_buffer_code_150", 150, kRenderTargetTexture, true},
    {"video_buffer_code_172", 172, kRenderTargetTexture, true},
    {"shared", D3DDDIFMT_R5G6B5, kRenderTargetTexture | kShared, false},
    {"lockable", D3DDDIFMT_R5G6B5, kRenderTargetTexture & ~0x80u, false},
    {"not_a_texture", D3DDDIFMT_R5G6B5, kRenderTargetTexture & ~0x10000u, false},
    {"not_a_render_target", D3DDDIFMT_R5G6B5, kRenderTargetTexture & ~0x1u, false},
    {"other_flags_as_well", D3DDDIFMT_R5G6B5, kRenderTargetTexture | 0x4u, true},
};

TEST_P(RenderTargetClear, FillsOnlySmallFormatRenderTargetTexturesThatAreNotShared) {
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.name);
        // A device is opened for each case because the counts below are exact and must not include
        // fills from the case before.
        SimulatedDevice& device = OpenDevice();
        EXPECT_EQ(Create(device, GetParam(), c.format, c.flags), S_OK);
        EXPECT_EQ(Fills().size(), c.filled ? 3u : 0u);
    }
}

TEST_P(RenderTargetClear, NoSurfacesNoFills) {
    SimulatedDevice& device = OpenDevice();
    // pSurfList still points at kMipChain, so the count alone has to stop the filling.
    EXPECT_EQ(Create(device, GetParam(), D3DDDIFMT_R5G6B5, kRenderTargetTexture, 0), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre(GetParam().name));
}

TEST_P(RenderTargetClear, AFailedFillEndsTheFillingButNotTheCreation) {
    SimulatedDevice& device = OpenDevice();
    // A success code other than S_OK comes back as it is.
    device.results().queue(GetParam().index, 1);
    device.results().queue(entry_index::pfnColorFill, S_OK);
    device.results().queue(entry_index::pfnColorFill, E_FAIL);
    // The second fill fails and is still recorded, the third is never attempted, and the caller
    // gets the creation's 1 rather than E_FAIL.
    EXPECT_EQ(Create(device, GetParam(), D3DDDIFMT_R5G6B5, kRenderTargetTexture), 1);
    EXPECT_THAT(HostCallNames(), ElementsAre(GetParam().name, "pfnColorFill", "pfnColorFill"));
}

TEST_P(RenderTargetClear, AFailedCreationIsReturnedWithoutFills) {
    SimulatedDevice& device = OpenDevice();
    // Queued under the entry being tested, so that creation itself fails and no resource exists to
    // fill.
    device.results().queue(GetParam().index, E_OUTOFMEMORY);
    EXPECT_EQ(Create(device, GetParam(), D3DDDIFMT_R5G6B5, kRenderTargetTexture), E_OUTOFMEMORY);
    EXPECT_THAT(HostCallNames(), ElementsAre(GetParam().name));
}

TEST_P(RenderTargetClear, WithoutAHostColorFillNothingIsFilled) {
    std::bitset<kDeviceFuncCount> nullEntries;
    // Leaves pfnColorFill null in the host's table; creation must still succeed without calling
    // through it.
    nullEntries.set(entry_index::pfnColorFill);
    SimulatedDevice& device = OpenDevice({}, nullEntries);
    EXPECT_EQ(Create(device, GetParam(), D3DDDIFMT_R5G6B5, kRenderTargetTexture), S_OK);
    EXPECT_THAT(HostCallNames(), ElementsAre(GetParam().name));
}

// Runs each test once per entry; the entry names are distinct and alphanumeric, as test name
// suffixes must be.
INSTANTIATE_TEST_SUITE_P(BothCreationEntries, RenderTargetClear, testing::Values(kCreateResource, kCreateResource2),
                         [](const testing::TestParamInfo<CreationEntry>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace zeb9
