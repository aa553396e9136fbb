/*
 * Turns the library's table rows, adapter conditions and raw record words into the phrases the
 * commands print. RowActionClauses spells out what a row does in general, and
 * ConditionalActionsText says how its adapter-dependent actions turn out on one given adapter,
 * using Holds for the verdict and ConditionReason for the explanation. FormatName and
 * WorkaroundBytesText make single values readable, and NearestApplication suggests a known program
 * for an unknown name. The functions share only constant tables and keep no state, so they can be
 * called in any order.
 */
#include "cli/describe.hpp"

#include <fmt/format.h>

#include <vector>

#include "cli/nearest_name.hpp"
#include "ddi/ddi.hpp"
#include "host/host_records.hpp"

namespace zeb9::sim {

namespace {

struct NamedFormat {
    std::uint32_t code;
    const char* name;
};

// FormatName searches this table before it tries to read a code as characters, so an entry here
// decides the text. A code missing from it still prints, as characters or as a plain number.
constexpr NamedFormat kFormatNames[] = {
    {ddi::D3DDDIFMT_R8G8B8, "R8G8B8"},
    {ddi::D3DDDIFMT_A8R8G8B8, "A8R8G8B8"},
    {ddi::D3DDDIFMT_X8R8G8B8, "X8R8G8B8"},
    {ddi::D3DDDIFMT_R5G6B5, "R5G6B5"},
    {ddi::D3DDDIFMT_A8, "A8"},
    {ddi::D3DDDIFMT_L8, "L8"},
    {ddi::D3DDDIFMT_D24S8, "D24S8"},
    {ddi::D3DDDIFMT_D16, "D16"},
    {ddi::D3DDDIFMT_R16F, "R16F"},
    {ddi::D3DDDIFMT_A16B16G16R16F, "A16B16G16R16F"},
    {ddi::D3DDDIFMT_A32B32G32R32F, "A32B32G32R32F"},
};

// True when all four bytes are printable ASCII, 0x20 to 0x7E. 0x34324644 passes, as its bytes from
// the lowest up are 0x44, 0x46, 0x32 and 0x34, "DF24"; 21 fails at once, since its lowest byte is
// 0x15.
bool IsFourCharacterCode(std::uint32_t code) {
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(code >> (8 * i));
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// The separator goes in only once some text is there, so an empty list gives an empty string and
// one part stands alone.
std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined += separator;
        joined += part;
    }
    return joined;
}

}  // namespace

std::string Hex(std::uint32_t value) { return fmt::format("0x{:08X}", value); }

std::string WorkaroundBytesText(std::span<const std::uint8_t> bytes) {
    std::string text;
    std::vector<std::string> set;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        text += fmt::format("{}{:02X}", k == 0 ? "" : " ", bytes[k]);
        // Records the byte's position, not its value: a nonzero byte at index 1 adds "1" to the
        // list, whatever the byte holds.
        if (bytes[k] != 0) set.push_back(fmt::format("{}", k));
    }
    // With no byte set the hex text stands alone, without an empty "(set: )".
    return set.empty() ? text : fmt::format("{}  (set: {})", text, fmt::join(set, ", "));
}

std::string FormatName(std::uint32_t format) {
    for (const NamedFormat& named : kFormatNames) {
        if (named.code == format) return fmt::format("{} ({})", named.name, format);
    }
    // The characters are taken from the lowest byte up, the same order in which the test reads
    // them. A code such as 77 has zero upper bytes, fails the test and prints as "77".
    if (IsFourCharacterCode(format)) {
        return std::string{static_cast<char>(format), static_cast<char>(format >> 8), static_cast<char>(format >> 16),
                           static_cast<char>(format >> 24)};
    }
    return fmt::format("{}", format);
}

std::string AdapterConditionText(AdapterCondition condition) {
    switch (condition) {
        case AdapterCondition::Always: return "always";
        case AdapterCondition::GroupC05Or11: return "on adapter group 0xC05 or 0x11";
        case AdapterCondition::Model4F6: return "on adapter model 0x4F6";
        case AdapterCondition::GroupC05Or11OrModel4F6: return "on adapter group 0xC05 or 0x11 or model 0x4F6";
        // Never leaves the switch for the shared return below. With no default label, a compiler
        // that checks switches can point out an enumerator added later.
        case AdapterCondition::Never: break;
    }
    return "never";
}

std::vector<std::string> RowActionClauses(const AppRow& row) {
    std::vector<std::string> clauses;
    if (row.flagsRewrite != FlagsRewrite::None) {
        // Anything that is neither None nor A is described as B, so a further kind of rewrite
        // needs its own case here.
        const bool a = row.flagsRewrite == FlagsRewrite::A;
        clauses.push_back(fmt::format("creation flags rewrite {} (bits 2-31 from 0x{:08X})", a ? 'A' : 'B',
                                      a ? kFlagsRewriteA : kFlagsRewriteB));
    }
    std::vector<std::string> bytes;
    for (int k = 0; k < 8; ++k) {
        // Bit k of the mask stands for workaround byte k. A mask of 0x06 has bits 1 and 2 set and
        // gives "workaround bytes 1, 2 = 1"; a single bit gives the singular "byte".
        if ((row.workarounds >> k) & 1u) bytes.push_back(fmt::format("{}", k));
    }
    if (!bytes.empty()) {
        clauses.push_back(fmt::format("workaround byte{} {} = 1", bytes.size() > 1 ? "s" : "", Join(bytes, ", ")));
    }
    if (row.removesAsyncEntries) clauses.push_back("pfnLockAsync, pfnUnlockAsync and pfnRename removed");
    if (row.modeWordWhen != AdapterCondition::Never) {
        clauses.push_back(
            fmt::format("modeWord = {} {}", host::kModeWordValue, AdapterConditionText(row.modeWordWhen)));
    }
    if (row.deviceModelCodeWhen != AdapterCondition::Never) {
        clauses.push_back("deviceModelCode = the adapter's model " + AdapterConditionText(row.deviceModelCodeWhen));
    }
    if (row.hidesDf24) clauses.push_back("DF24 hidden from the format list");
    if (row.shim != DeviceShimKind::None) {
        std::string clause = DeviceShimTypeOf(row.shim).name;
        // A shim that goes on every adapter is named alone; otherwise the condition follows its
        // name.
        if (row.shimWhen != AdapterCondition::Always) clause += " " + AdapterConditionText(row.shimWhen);
        clauses.push_back(clause);
    }
    return clauses;
}

std::string RowActionsText(const AppRow& row) {
    const std::vector<std::string> clauses = RowActionClauses(row);
    return clauses.empty() ? "nothing" : Join(clauses, "; ");
}

// The codes compared here must stay the ones Holds accepts, because ConditionalActionsText prints
// the verdict of Holds next to this reason.
std::string ConditionReason(AdapterCondition condition, std::uint32_t groupCode, std::uint32_t modelCode) {
    const bool group = groupCode == 0xC05 || groupCode == 0x11;
    const bool model = modelCode == 0x4F6;
    const std::string groupText =
        group ? fmt::format("group 0x{:X}", groupCode) : fmt::format("group 0x{:X} is not 0xC05 or 0x11", groupCode);
    const std::string modelText =
        model ? fmt::format("model 0x{:X}", modelCode) : fmt::format("model 0x{:X} is not 0x4F6", modelCode);
    switch (condition) {
        case AdapterCondition::GroupC05Or11: return groupText;
        case AdapterCondition::Model4F6: return modelText;
        case AdapterCondition::GroupC05Or11OrModel4F6:
            // One matching code is enough, and the group is asked first: group 0x11 with model
            // 0x4F6 gives just "group 0x11". Only when both fail are both reasons needed.
            if (group) return groupText;
            if (model) return modelText;
            return groupText + ", " + modelText;
        case AdapterCondition::Always: return "on every adapter";
        case AdapterCondition::Never: break;
    }
    return "on no adapter";
}

std::vector<std::string> ConditionalActionsText(const AppRow& row, const AdapterCodes& codes) {
    const auto group = static_cast<std::uint32_t>(codes.groupCode);
    const auto model = static_cast<std::uint32_t>(codes.modelCode);
    std::vector<std::string> lines;
    const auto explain = [&](AdapterCondition condition, const std::string& action, const char* done,
                             const char* notDone) {
        // Always and Never don't depend on the adapter, so they give no line here;
        // RowActionClauses already covers them.
        if (condition == AdapterCondition::Never || condition == AdapterCondition::Always) return;
        const bool holds = Holds(condition, codes.groupCode, codes.modelCode);
        lines.push_back(
            fmt::format("{} {}: {}", action, holds ? done : notDone, ConditionReason(condition, group, model)));
    };
    explain(row.modeWordWhen, "modeWord", "written", "not written");
    explain(row.deviceModelCodeWhen, "deviceModelCode", "written", "not written");
    if (row.hidesDf24) {
        lines.push_back(codes.capsFilterLevel >= kMinimumFilterLevel
                            ? fmt::format("DF24 hidden: the caps level {} is {} or more", codes.capsFilterLevel,
                                          kMinimumFilterLevel)
                            : fmt::format("DF24 kept: the caps level {} is below {}, where the host starts filtering "
                                          "formats",
                                          codes.capsFilterLevel, kMinimumFilterLevel));
    }
    // Without this test a row with no shim could still reach the name lookup and produce a line
    // about it.
    if (row.shim != DeviceShimKind::None) {
        explain(row.shimWhen, DeviceShimTypeOf(row.shim).name, "installed", "not installed");
    }
    return lines;
}

std::string NearestApplication(const std::string& processName) {
    std::vector<std::string> keys;
    // Starts at 1 because row 0 stands for no application and has no name to suggest.
    for (std::size_t id = 1; id < kAppKeyCount; ++id) keys.push_back(kAppTable[id].key);
    // Cuts at the last dot, so "my.game.exe" is compared as "my.game". Without a dot, rfind gives
    // npos and substr keeps the whole name.
    const std::string stem = processName.substr(0, processName.rfind('.'));
    const std::string nearest = NearestName(stem, keys);
    // An empty result must stay empty, since callers test for that; adding the extension would
    // turn "no match" into ".exe".
    return nearest.empty() ? nearest : nearest + ".exe";
}

}  // namespace zeb9::sim
