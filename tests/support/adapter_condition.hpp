// Which adapters an action of the application table is for, read from the condition's
// name on its own: the reference model's reading, which the differential harness holds the
// library's against. The adapter suites state theirs as cases instead.
#pragma once

#include <cstdint>

#include "entry/app_table.hpp"

namespace zeb9::test {

inline bool ConditionHolds(AdapterCondition condition, std::int32_t groupCode, std::int32_t modelCode) {
    const bool group = groupCode == 0xC05 || groupCode == 0x11;
    const bool model = modelCode == 0x4F6;
    switch (condition) {
        case AdapterCondition::Always: return true;
        case AdapterCondition::GroupC05Or11: return group;
        case AdapterCondition::Model4F6: return model;
        case AdapterCondition::GroupC05Or11OrModel4F6: return group || model;
        case AdapterCondition::Never: break;
    }
    return false;
}

}  // namespace zeb9::test
