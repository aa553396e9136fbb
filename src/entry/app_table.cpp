#include "entry/app_table.hpp"

#include <iterator>

#include "entry/process_name.hpp"
#include "host/host_records.hpp"

namespace zeb9 {

namespace {

constexpr std::uint8_t Workaround(int k) { return static_cast<std::uint8_t>(1u << k); }
constexpr std::uint8_t Workarounds(int j, int k) { return static_cast<std::uint8_t>(Workaround(j) | Workaround(k)); }

using enum AdapterCondition;
using enum DeviceShimKind;

// The keys are executable base names, compared whole and without ASCII case.
// One row to a line, to be read as a table.
// clang-format off
constexpr AppRow kAppRows[] = {
    /* 0 */ {.key = "None"},
    // Lighting pixel shaders replaced by ours, with companions picked by light counts.
    /* 1 */ {.key = "acad", .shim = ShaderSubstitution},
    // A volume-lookup pixel shader replaced at draw time.
    /* 2 */ {.key = "fifa", .shim = DrawTimePixelShader},
    // Two-light vertex shaders replaced while the application's i0.x selects them.
    /* 3 */ {.key = "MstnBenchmark", .shim = TwoLightShader},
    // Grid vertex shaders replaced at draw time.
    /* 4 */ {.key = "BF2", .shim = DrawTimeVertexShader},
    /* 5 */ {.key = "NFS11", .workarounds = Workaround(0)},
    /* 6 */ {.key = "SSFIV", .workarounds = Workaround(0)},
    /* 7 */ {.key = "CoJGunslinger", .workarounds = Workaround(2)},
    /* 8 */ {.key = "Dishonored", .workarounds = Workaround(0)},
    /* 9 */ {.key = "dota2", .flagsRewrite = FlagsRewrite::B, .workarounds = Workarounds(1, 6), .modeWordWhen = GroupC05Or11},
    /* 10 */ {.key = "RE6", .workarounds = Workaround(3)},
    // New small-format render-target textures filled with opaque black.
    /* 11 */ {.key = "3dsmax", .workarounds = Workaround(1), .shim = RenderTargetClear},
    /* 12 */ {.key = "halo2", .workarounds = Workaround(4)},
    // Nothing at device creation: DF24 is hidden from its format list instead.
    /* 13 */ {.key = "Borderlands2", .hidesDf24 = true},
    // Repeated identical blits dropped.
    /* 14 */ {.key = "BatmanAC", .shim = RedundantBlit},
    /* 15 */ {.key = "DDDA", .workarounds = Workaround(0)},
    /* 16 */ {.key = "sonic2App", .workarounds = Workaround(0)},
    /* 17 */ {.key = "FarCry2", .removesAsyncEntries = true},
    /* 18 */ {.key = "re5dx9", .removesAsyncEntries = true},
    /* 19 */ {.key = "swtor", .workarounds = Workaround(0)},
    /* 20 */ {.key = "GuiltyGearXrd", .workarounds = Workaround(0)},
    /* 21 */ {.key = "SHPenSoftware", .workarounds = Workaround(5)},
    /* 22 */ {.key = "pso2", .workarounds = Workaround(2)},
    /* 23 */ {.key = "WorldOfWarships", .flagsRewrite = FlagsRewrite::A},
    /* 24 */ {.key = "TheyAreBillions", .flagsRewrite = FlagsRewrite::A},
    /* 25 */ {.key = "League of Legends", .workarounds = Workaround(6)},
    /* 26 */ {.key = "BsgLauncher", .workarounds = Workaround(7)},
    // Pixel shaders marked for the host by their CRC, on two adapter groups and one model.
    /* 27 */ {.key = "csgo", .deviceModelCodeWhen = Model4F6, .shim = ShaderMark, .shimWhen = GroupC05Or11OrModel4F6},
};
// clang-format on

}  // namespace

const std::span<const AppRow> kAppTable{kAppRows};
const std::size_t kAppKeyCount = std::size(kAppRows);

AppId MatchApp(const char* name) noexcept {
    for (std::size_t id = 1; id < kAppKeyCount; ++id) {
        if (EqualIgnoringAsciiCase(name, kAppTable[id].key)) return static_cast<AppId>(id);
    }
    return 0;
}

bool Holds(AdapterCondition condition, std::int32_t groupCode, std::int32_t modelCode) noexcept {
    const bool group = groupCode == host::kGroupCodeC05 || groupCode == host::kGroupCode11;
    const bool model = modelCode == host::kModelCode4F6;
    switch (condition) {
        case Always: return true;
        case GroupC05Or11: return group;
        case Model4F6: return model;
        case GroupC05Or11OrModel4F6: return group || model;
        case Never: break;
    }
    return false;
}

std::uint32_t RewriteFlags(FlagsRewrite rewrite, std::uint32_t flags) noexcept {
    switch (rewrite) {
        case FlagsRewrite::A: return (flags & kApplicationFlagBits) | kFlagsRewriteA;
        case FlagsRewrite::B: return (flags & kApplicationFlagBits) | kFlagsRewriteB;
        case FlagsRewrite::None: break;
    }
    return flags;
}

}  // namespace zeb9
