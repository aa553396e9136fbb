// The applications CMake registers tests for, as it read them from the table's source,
// against the table itself: a row the reading missed would go untested.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "entry/app_table.hpp"
#include "registered_apps.hpp"

namespace zeb9 {
namespace {

const std::vector<std::string> kRegistered = {ZEB9_REGISTERED_APP_KEYS};
const std::vector<std::string> kRegisteredWithShim = {ZEB9_REGISTERED_SHIM_APP_KEYS};

bool Contains(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

TEST(AppRegistration, EveryApplicationOfTheTableHasItsTestsUnderItsAppId) {
    for (std::size_t id = 1; id < kAppKeyCount; ++id) {
        const std::string key = kAppTable[id].key;
        const bool registered = id <= kRegistered.size() && kRegistered[id - 1] == key;
        EXPECT_TRUE(registered) << "application \"" << key << "\" (AppId " << id
                                << ") is not registered under its AppId: the tests' reading of the table missed it";
        EXPECT_EQ(Contains(kRegisteredWithShim, key), kAppTable[id].shim != DeviceShimKind::None)
            << "application \"" << key << "\": the tests' reading of whether it has a device shim";
    }
    for (std::size_t i = kAppKeyCount - 1; i < kRegistered.size(); ++i) {
        ADD_FAILURE() << "registered application \"" << kRegistered[i] << "\" is not in the table";
    }
}

}  // namespace
}  // namespace zeb9
