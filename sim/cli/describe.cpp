#include "cli/describe.hpp"

#include <fmt/format.h>

#include <vector>

#include "ddi/ddi.hpp"
#include "host/host_records.hpp"

namespace zeb9::sim {

namespace {

struct NamedFormat {
    std::uint32_t code;
    const char* name;
};

constexpr NamedFormat kFormatNames[] = {
    {ddi::D3DDDIFMT_R8G8B8, "R8G8B8"},   {ddi::D3DDDIFMT_A8R8G8B8, "A8R8G8B8"},
    {ddi::D3DDDIFMT_X8R8G8B8, "X8R8G8B8"}, {ddi::D3DDDIFMT_R5G6B5, "R5G6B5"},
    {ddi::D3DDDIFMT_A8, "A8"},           {ddi::D3DDDIFMT_L8, "L8"},
    {ddi::D3DDDIFMT_D24S8, "D24S8"},     {ddi::D3DDDIFMT_D16, "D16"},
    {ddi::D3DDDIFMT_R16F, "R16F"},       {ddi::D3DDDIFMT_A16B16G16R16F, "A16B16G16R16F"},
    {ddi::D3DDDIFMT_A32B32G32R32F, "A32B32G32R32F"},
};

bool IsFourCharacterCode(std::uint32_t code) {
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(code >> (8 * i));
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined += separator;
        joined += part;
    }
    return joined;
}

}  // namespace

std::string FormatName(std::uint32_t format) {
    for (const NamedFormat& named : kFormatNames) {
        if (named.code == format) return fmt::format("{} ({})", named.name, format);
    }
    if (IsFourCharacterCode(format)) {
        return std::string{static_cast<char>(format), static_cast<char>(format >> 8),
                           static_cast<char>(format >> 16), static_cast<char>(format >> 24)};
    }
    return fmt::format("{}", format);
}

std::string AdapterConditionText(AdapterCondition condition) {
    switch (condition) {
        case AdapterCondition::Always: return "always";
        case AdapterCondition::GroupC05Or11: return "on adapter group 0xC05 or 0x11";
        case AdapterCondition::Model4F6: return "on adapter model 0x4F6";
        case AdapterCondition::GroupC05Or11OrModel4F6: return "on adapter group 0xC05 or 0x11 or model 0x4F6";
        case AdapterCondition::Never: break;
    }
    return "never";
}

std::string RowActionsText(const AppRow& row) {
    std::vector<std::string> clauses;
    if (row.flagsRewrite != FlagsRewrite::None) {
        const bool a = row.flagsRewrite == FlagsRewrite::A;
        clauses.push_back(fmt::format("creation flags rewrite {} (bits 2-31 from 0x{:08X})", a ? 'A' : 'B',
                                      a ? kFlagsRewriteA : kFlagsRewriteB));
    }
    std::vector<std::string> bytes;
    for (int k = 0; k < 8; ++k) {
        if ((row.workarounds >> k) & 1u) bytes.push_back(fmt::format("{}", k));
    }
    if (!bytes.empty()) {
        clauses.push_back(fmt::format("workaround byte{} {} = 1", bytes.size() > 1 ? "s" : "", Join(bytes, ", ")));
    }
    if (row.removesAsyncEntries) clauses.push_back("pfnLockAsync, pfnUnlockAsync and pfnRename removed");
    if (row.modeWordWhen != AdapterCondition::Never) {
        clauses.push_back(fmt::format("modeWord = {} {}", host::kModeWordValue, AdapterConditionText(row.modeWordWhen)));
    }
    if (row.deviceModelCodeWhen != AdapterCondition::Never) {
        clauses.push_back("deviceModelCode = the adapter's model " + AdapterConditionText(row.deviceModelCodeWhen));
    }
    if (row.hidesDf24) clauses.push_back("DF24 hidden from the format list");
    if (row.shim != DeviceShimKind::None) {
        std::string clause = DeviceShimTypeOf(row.shim).name;
        if (row.shimWhen != AdapterCondition::Always) clause += " " + AdapterConditionText(row.shimWhen);
        clauses.push_back(clause);
    }
    return clauses.empty() ? "nothing" : Join(clauses, "; ");
}

}  // namespace zeb9::sim
