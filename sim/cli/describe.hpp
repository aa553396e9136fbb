// Readable names for what the library does, shared by the commands.
#pragma once

#include <cstdint>
#include <string>

#include "entry/app_table.hpp"

namespace zeb9::sim {

// "A8R8G8B8 (21)", "DF24", or the number for a code without a name here.
std::string FormatName(std::uint32_t format);

// Which adapters a condition holds on, as a phrase: "on adapter groups 0xC05 and 0x11".
std::string AdapterConditionText(AdapterCondition condition);

// Everything a row gives its application, one clause per action; "nothing" for row 0.
std::string RowActionsText(const AppRow& row);

}  // namespace zeb9::sim
