// The shims' constant tables and the take-over rule, on the library's own code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "apps/render_target_clear_shim.hpp"
#include "apps/shader_mark_shim.hpp"
#include "shim/device_shim.hpp"

namespace zeb9 {
namespace {

using namespace ddi;

// Checks the shims' lookup functions against literal values and a stored text file, then checks
// how hooks get into a device function table. For the format sizes, ElementBytesListing asks
// FormatElementBytes about a wide range of codes and groups them by size, Runs shortens the
// numeric ones, and the test compares the whole text with the stored copy or rewrites that copy on
// request. The take-over tests build a host table by hand, pass it to ConstructDeviceShim, then
// call TakeOver on single entries and compare the pointers left in the table with those saved in
// the shim.
constexpr std::uint32_t FourCC(const char (&name)[5]) { return MakeFourCC(name[0], name[1], name[2], name[3]); }

// The codes, runs of consecutive ones as "first-last".
std::string Runs(const std::vector<std::uint32_t>& codes) {
    std::string text;
    // Expects ascending codes without duplicates, since a repeated code would start a new run. For
    // {1, 2, 3, 7} the first pass moves last to index 2 and writes "1-3", the second writes "7",
    // giving "1-3 7". An empty list gives an empty string.
    for (std::size_t first = 0; first < codes.size();) {
        std::size_t last = first;
        while (last + 1 < codes.size() && codes[last + 1] == codes[last] + 1) ++last;
        text += (text.empty() ? "" : " ") + std::to_string(codes[first]);
        if (last > first) text += "-" + std::to_string(codes[last]);
        first = last + 1;
    }
    return text;
}

// What FormatElementBytes gives, as codes by size, laid out to be read against the host's
// definition of its format list.
std::string ElementBytesListing() {
    // Largest size first. The codes are pushed in ascending order, which Runs needs to find its
    // runs.
    std::map<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> numbered;
    for (std::uint32_t code = 0; code < 256; ++code) numbered[FormatElementBytes(code)].push_back(code);
    numbered[FormatElementBytes(0xFFFFFFFFu)].push_back(0xFFFFFFFFu);
    // Every code of four capital letters or digits (those the host names are all such).
    constexpr char kCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::map<std::uint32_t, std::string, std::greater<>> named;
    // The string_view ends before the terminating zero, which a loop over the array itself would
    // include. That leaves 36 characters and 36^4 = 1679616 codes.
    for (const char a : std::string_view(kCharacters)) {
        for (const char b : std::string_view(kCharacters)) {
            for (const char c : std::string_view(kCharacters)) {
                for (const char d : std::string_view(kCharacters)) {
                    const std::uint32_t bytes = FormatElementBytes(MakeFourCC(a, b, c, d));
                    // Size 1 is left out here and covered by the "any not listed" heading; the
                    // numeric codes above keep theirs.
                    if (bytes == 1) continue;
                    std::string& names = named[bytes];
                    names += (names.empty() ? "" : " ") + std::string{a, b, c, d};
                }
            }
        }
    }
    std::ostringstream listing;
    listing << "Bytes of one element (of one 4x4 block when block-compressed), by format code.\n\n"
            << "Codes 0 to 255 and 4294967295:\n";
    // setw holds for the next output only, so it is set again on each line.
    for (const auto& [bytes, codes] : numbered) listing << std::setw(4) << bytes << ": " << Runs(codes) << "\n";
    listing << "\nFour-character codes of capital letters and digits (any not listed: 1):\n";
    for (const auto& [bytes, names] : named) listing << std::setw(4) << bytes << ": " << names << "\n";
    return listing.str();
}

TEST(FormatElementBytes, GivesTheReviewedSizes) {
    const std::string golden = std::string(ZEB9_GOLDEN_DIR) + "/format-element-bytes.txt";
    const std::string listing = ElementBytesListing();
    const char* update = std::getenv("ZEB9_UPDATE_GOLDEN");
    // Only the exact value "1" rewrites the file; unset or anything else compares.
    if (update != nullptr && std::string(update) == "1") {
        // Binary here and in the read below, so that no newline translation can make the texts
        // differ. The temporary stream closes at the end of this statement.
        std::ofstream(golden, std::ios::binary) << listing;
        // Leaves the test here, so a rewriting run is reported as skipped, not as passed.
        GTEST_SKIP() << "rewrote " << golden;
    }
    std::ifstream file(golden, std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << golden;
    std::ostringstream reviewed;
    reviewed << file.rdbuf();
    EXPECT_EQ(listing, reviewed.str()) << "ZEB9_UPDATE_GOLDEN=1 rewrites " << golden << "; review the diff";
}

// The first character in the lowest byte, as the format list codes them.
TEST(FormatElementBytes, FourCharacterCodesPackTheFirstCharacterLowest) {
    // 'D' is 0x44, 'F' 0x46, '2' 0x32 and '4' 0x34; from the lowest byte up that is 0x34324644.
    EXPECT_EQ(FourCC("DF24"), 0x34324644u);
    EXPECT_EQ(static_cast<std::uint32_t>(D3DDDIFMT_DF24), 0x34324644u);
    EXPECT_EQ(FourCC("DXT1"), 0x31545844u);
    EXPECT_EQ(FourCC("YUY2"), 0x32595559u);
}

TEST(KnownShaderSet, HoldsExactlyTheKnownValues) {
    const std::set<std::uint32_t> known = {0x00167A57, 0x0084C3C5, 0x00D96537, 0x00F8AFD0, 0x013E27C5, 0x018CA822,
                                           0x7E979336, 0x7EC7A5B3, 0x7EF35DBA, 0x7F27A69E, 0x7FB9128E, 0x7FFFFFFF};
    for (std::uint32_t crc : known) {
        EXPECT_TRUE(IsKnownShader(crc)) << std::hex << crc;
        // Checking both neighbours works only while no two known values are consecutive; adding
        // such a pair means changing this loop.
        EXPECT_FALSE(IsKnownShader(crc - 1)) << std::hex << crc - 1;
        EXPECT_FALSE(IsKnownShader(crc + 1)) << std::hex << crc + 1;
    }
    // The last two are mode-zero CRCs from the test below.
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
        // The two CRC lists must not overlap.
        EXPECT_FALSE(IsKnownShader(crc));
    }
    EXPECT_FALSE(IsModeZeroShaderCrc(0x00167A57));
}

// Distinct stand-ins for host functions; never called.
template <std::size_t N>
HRESULT ZEB9_APIENTRY Fake(HANDLE, const void*) {
    return static_cast<HRESULT>(N);
}
// Each fake returns a different number, so a linker that merges identical functions cannot give
// two of them one address and blur the pointer comparisons.
HRESULT ZEB9_APIENTRY FakeBlt(HANDLE, const D3DDDIARG_BLT*) { return 1; }
HRESULT ZEB9_APIENTRY FakeColorFill(HANDLE, const D3DDDIARG_COLORFILL*) { return 2; }
HRESULT ZEB9_APIENTRY FakeDestroy(HANDLE) { return 3; }
HRESULT ZEB9_APIENTRY HookBlt(HANDLE, const D3DDDIARG_BLT*) { return 4; }
HRESULT ZEB9_APIENTRY HookColorFill(HANDLE, const D3DDDIARG_COLORFILL*) { return 5; }
// The shims in these tests are local variables, so there is nothing to free.
void NoRelease(DeviceShim*) noexcept {}

TEST(TakeOver, SavesTheHostEntryAndInstallsTheHookOnlyWhereTheHostHadOne) {
    // Value-initialised, so every entry not set below is null, pfnBlt among them.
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
    // With no host function in the slot, the hook stays out and the saved entry stays null.
    EXPECT_EQ(table.pfnBlt, nullptr);
    EXPECT_EQ(shim.host.pfnBlt, nullptr);
    table.pfnBlt = FakeBlt;
    // The saved entry was null until now, so finding FakeBlt there shows that TakeOver reads the
    // table at the time of the call.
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
    // Set beforehand so that the null expected below proves ConstructDeviceShim clears it even
    // when pDeviceFuncs is null.
    shim.hostDestroyDevice = FakeDestroy;
    EXPECT_EQ(ConstructDeviceShim(shim, NoRelease, createData), nullptr);
    EXPECT_EQ(shim.hostDestroyDevice, nullptr);
    EXPECT_EQ(shim.host.pfnColorFill, nullptr);
}

}  // namespace
}  // namespace zeb9
