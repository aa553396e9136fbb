// The shims' constant tables and the take-over rule, on the library's own code.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "apps/render_target_clear_shim.hpp"
#include "apps/shader_mark_shim.hpp"
#include "shim/device_shim.hpp"

namespace zeb9 {
namespace {

using namespace ddi;

constexpr std::uint32_t FourCC(const char (&name)[5]) { return MakeFourCC(name[0], name[1], name[2], name[3]); }

// Element sizes as the host's format list defines them, written out here.
TEST(FormatElementBytes, NumberedCodes) {
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> sizes = {
        {16, {116}},
        {8, {36, 110, 113, 115}},
        {4, {21, 22, 31, 32, 33, 34, 35, 62, 63, 64, 65, 67, 71, 74, 75, 76, 77, 78, 79, 82, 83, 84, 112, 114, 119}},
        {3, {20}},
        {2, {23, 24, 25, 26, 29, 30, 40, 51, 60, 61, 70, 72, 73, 80, 81, 91, 111}},
    };
    for (std::uint32_t code = 0; code < 256; ++code) {
        std::uint32_t expected = 1;
        for (const auto& [bytes, codes] : sizes) {
            for (std::uint32_t listed : codes) expected = listed == code ? bytes : expected;
        }
        EXPECT_EQ(FormatElementBytes(code), expected) << "code " << code;
    }
    EXPECT_EQ(FormatElementBytes(199), 1u);
    EXPECT_EQ(FormatElementBytes(0xFFFFFFFFu), 1u);
}

TEST(FormatElementBytes, FourCharacterCodes) {
    struct Case {
        std::uint32_t bytes;
        std::vector<const char*> names;
    };
    const std::vector<Case> cases = {
        {16, {"ATI2", "DXT2", "DXT3", "DXT4", "DXT5"}},
        {8, {"ATI1", "DXT1", "Y210", "Y216", "Y416"}},
        {4, {"Y410", "DF24", "INTZ", "NULL", "AYUV", "CMAA", "IB01", "IB02", "IB03", "IBOC", "GT01",
             "GT02", "GT03", "GTOC", "GTKD", "GTNH", "GTKI", "GPAG", "GPAM", "GPAP", "GPAV"}},
        {2, {"YUY2", "UYVY", "YVYU", "VYUY", "P010", "P016", "DF16", "IRW0", "IRW1", "IRW2", "IRW3"}},
        {1, {"NV11", "NV12", "YV12", "I420", "IYUV", "YVU9", "IMC1", "IMC2", "IMC3",
             "IMC4", "IA44", "AI44", "IRW4", "IRW5", "IRW6", "IRW7", "P208", "400P",
             "411P", "411R", "422H", "422V", "444P", "RGBP", "BGRP", "ZZZZ", "dxt1"}},
    };
    for (const Case& c : cases) {
        for (const char* name : c.names) {
            const std::uint32_t code = MakeFourCC(name[0], name[1], name[2], name[3]);
            EXPECT_EQ(FormatElementBytes(code), c.bytes) << name;
        }
    }
    EXPECT_EQ(FourCC("DF24"), static_cast<std::uint32_t>(D3DDDIFMT_DF24));
}

TEST(KnownShaderSet, HoldsExactlyTheKnownValues) {
    const std::set<std::uint32_t> known = {0x00167A57, 0x0084C3C5, 0x00D96537, 0x00F8AFD0, 0x013E27C5, 0x018CA822,
                                           0x7E979336, 0x7EC7A5B3, 0x7EF35DBA, 0x7F27A69E, 0x7FB9128E, 0x7FFFFFFF};
    for (std::uint32_t crc : known) {
        EXPECT_TRUE(IsKnownShader(crc)) << std::hex << crc;
        EXPECT_FALSE(IsKnownShader(crc - 1)) << std::hex << crc - 1;
        EXPECT_FALSE(IsKnownShader(crc + 1)) << std::hex << crc + 1;
    }
    for (std::uint32_t crc : {0u, 0x80000000u, 0xFFFFFFFFu, 0x127F5AC7u, 0xEAA2F395u}) {
        EXPECT_FALSE(IsKnownShader(crc)) << std::hex << crc;
    }
}

TEST(ModeZeroShaders, SizesAndCrcsAreSeparateLists) {
    for (std::uint32_t size : {20u, 64u, 368u, 384u, 2276u, 2820u, 3608u, 4104u})
        EXPECT_TRUE(IsModeZeroShaderSize(size));
    for (std::uint32_t size : {0u, 4u, 21u, 24u, 4100u}) EXPECT_FALSE(IsModeZeroShaderSize(size));
    for (std::uint32_t crc :
         {0x127F5AC7u, 0x891C9AC2u, 0x92BC2F81u, 0xB340F18Eu, 0xB5535FFBu, 0xBC528DE6u, 0xC9BCF3DBu, 0xEAA2F395u}) {
        EXPECT_TRUE(IsModeZeroShaderCrc(crc));
        EXPECT_FALSE(IsKnownShader(crc));
    }
    EXPECT_FALSE(IsModeZeroShaderCrc(0x00167A57));
}

// Distinct stand-ins for host functions; never called.
template <std::size_t N>
HRESULT ZEB9_APIENTRY Fake(HANDLE, const void*) {
    return static_cast<HRESULT>(N);
}
HRESULT ZEB9_APIENTRY FakeBlt(HANDLE, const D3DDDIARG_BLT*) { return 1; }
HRESULT ZEB9_APIENTRY FakeColorFill(HANDLE, const D3DDDIARG_COLORFILL*) { return 2; }
HRESULT ZEB9_APIENTRY FakeDestroy(HANDLE) { return 3; }
HRESULT ZEB9_APIENTRY HookBlt(HANDLE, const D3DDDIARG_BLT*) { return 4; }
HRESULT ZEB9_APIENTRY HookColorFill(HANDLE, const D3DDDIARG_COLORFILL*) { return 5; }
void NoRelease(DeviceShim*) noexcept {}

TEST(TakeOver, SavesTheHostEntryAndInstallsTheHookOnlyWhereTheHostHadOne) {
    D3DDDI_DEVICEFUNCS table{};
    table.pfnSetRenderState = Fake<0>;
    table.pfnColorFill = FakeColorFill;
    table.pfnDestroyDevice = FakeDestroy;
    D3DDDIARG_CREATEDEVICE createData{};
    createData.pDeviceFuncs = &table;
    DeviceShim shim{};
    ASSERT_EQ(ConstructDeviceShim(shim, NoRelease, createData), &table);
    EXPECT_EQ(table.pfnDestroyDevice, &DestroyDeviceHook);
    EXPECT_EQ(shim.hostDestroyDevice, &FakeDestroy);
    EXPECT_EQ(shim.host.pfnColorFill, &FakeColorFill);
    // The base saves pfnColorFill without taking it over.
    EXPECT_EQ(table.pfnColorFill, &FakeColorFill);
    EXPECT_EQ(table.pfnSetRenderState, &Fake<0>);

    TakeOver<&D3DDDI_DEVICEFUNCS::pfnBlt>(shim, table, HookBlt);
    EXPECT_EQ(table.pfnBlt, nullptr);
    EXPECT_EQ(shim.host.pfnBlt, nullptr);
    table.pfnBlt = FakeBlt;
    TakeOver<&D3DDDI_DEVICEFUNCS::pfnBlt>(shim, table, HookBlt);
    EXPECT_EQ(table.pfnBlt, &HookBlt);
    EXPECT_EQ(shim.host.pfnBlt, &FakeBlt);
    // Taking pfnColorFill over keeps the host's function in its slot.
    TakeOver<&D3DDDI_DEVICEFUNCS::pfnColorFill>(shim, table, HookColorFill);
    EXPECT_EQ(table.pfnColorFill, &HookColorFill);
    EXPECT_EQ(shim.host.pfnColorFill, &FakeColorFill);
}

TEST(TakeOver, WithoutATableTheBaseTakesNothing) {
    D3DDDIARG_CREATEDEVICE createData{};
    DeviceShim shim{};
    shim.hostDestroyDevice = FakeDestroy;
    EXPECT_EQ(ConstructDeviceShim(shim, NoRelease, createData), nullptr);
    EXPECT_EQ(shim.hostDestroyDevice, nullptr);
    EXPECT_EQ(shim.host.pfnColorFill, nullptr);
}

}  // namespace
}  // namespace zeb9
