// The applications the library knows, by AppId, and what each gets at device creation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "apps/device_shim_catalog.hpp"

namespace zeb9 {

// Index into the application table; 0 ("None") is never matched.
using AppId = std::int32_t;

// Bits 2 to 31 of the device-creation flags are replaced; bits 0 and 1 are the application's.
enum class FlagsRewrite : std::uint8_t { None, A, B };
inline constexpr std::uint32_t kFlagsRewriteA = 0x015D3D5C;
inline constexpr std::uint32_t kFlagsRewriteB = 0x014D214C;
inline constexpr std::uint32_t kApplicationFlagBits = 0x3;

// Which adapters an action applies to, by the host adapter's group and model codes.
enum class AdapterCondition : std::uint8_t {
    Never,
    Always,
    GroupC05Or11,
    Model4F6,
    GroupC05Or11OrModel4F6,
};

// The lowest capability filter level at which the host filters formats, and so DF24 is hidden.
inline constexpr std::uint32_t kMinimumFilterLevel = 9;

struct AppRow {
    const char* key;
    FlagsRewrite flagsRewrite = FlagsRewrite::None;
    // Bit k sets workaround byte k to 1.
    std::uint8_t workarounds = 0;
    // Nulls pfnLockAsync, pfnUnlockAsync and pfnRename in the device's table.
    bool removesAsyncEntries = false;
    AdapterCondition modeWordWhen = AdapterCondition::Never;
    // Copies the adapter's model code into the device record.
    AdapterCondition deviceModelCodeWhen = AdapterCondition::Never;
    // Takes away every operation of DF24 from the format list the application reads, on
    // adapters whose capability filter level is kMinimumFilterLevel or more.
    bool hidesDf24 = false;
    DeviceShimKind shim = DeviceShimKind::None;
    AdapterCondition shimWhen = AdapterCondition::Always;
};

// Indexed by AppId. The tools describe the applications from it too.
extern const std::span<const AppRow> kAppTable;
// The table's rows, "None" included.
extern const std::size_t kAppKeyCount;

inline const AppRow& AppRowOf(AppId id) noexcept { return kAppTable[static_cast<std::size_t>(id)]; }

// The AppId of the application whose key equals name, or 0 for none.
AppId MatchApp(const char* name) noexcept;

bool Holds(AdapterCondition condition, std::int32_t groupCode, std::int32_t modelCode) noexcept;

std::uint32_t RewriteFlags(FlagsRewrite rewrite, std::uint32_t flags) noexcept;

}  // namespace zeb9
