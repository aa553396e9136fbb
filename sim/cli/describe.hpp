// Readable names for what the library does, shared by the commands.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "entry/app_table.hpp"
#include "simulated_host.hpp"

namespace zeb9::sim {

// "0x0000FFFF": a 32-bit word of a record.
std::string Hex(std::uint32_t value);

// "00 01 00 00 00 00 00 00  (set: 1)": a device header's workaround bytes, and which are set.
std::string WorkaroundBytesText(std::span<const std::uint8_t> bytes);

// "A8R8G8B8 (21)", "DF24", or the number for a code without a name here.
std::string FormatName(std::uint32_t format);

// Which adapters a condition holds on, as a phrase: "on adapter groups 0xC05 and 0x11".
std::string AdapterConditionText(AdapterCondition condition);

// Everything a row gives its application, one clause per action; "nothing" for row 0.
std::vector<std::string> RowActionClauses(const AppRow& row);
std::string RowActionsText(const AppRow& row);

// Why a condition holds or not on an adapter: "group 0x0 is not 0xC05 or 0x11, model 0x0
// is not 0x4F6", or "model 0x4F6".
std::string ConditionReason(AdapterCondition condition, std::uint32_t groupCode, std::uint32_t modelCode);

// For each action of the row that depends on the adapter, whether it applies there and
// why: "ShaderMarkShim not installed: group 0x0 is not 0xC05 or 0x11, model 0x0 is not 0x4F6",
// "DF24 kept: the caps level 8 is below 9, ...".
std::vector<std::string> ConditionalActionsText(const AppRow& row, const AdapterCodes& codes);

// The executable name of the known application nearest to `processName` ("csog.exe" gives
// "csgo.exe"), or empty when none is close.
std::string NearestApplication(const std::string& processName);

}  // namespace zeb9::sim
