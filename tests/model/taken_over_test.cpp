// The model states which entries each shim takes over from the rules; the library's catalogue
// states it beside the code that does it. They must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "apps/device_shim_catalog.hpp"
#include "model/adapter_model.hpp"

namespace zeb9 {
namespace {

TEST(ShimCatalogue, TakesOverTheEntriesTheModelTakesOver) {
    const auto types = DeviceShimTypes();
    ASSERT_EQ(types.size(), static_cast<std::size_t>(DeviceShimKind::ShaderMark) + 1);
    for (std::size_t kind = 0; kind < types.size(); ++kind) {
        const DeviceShimType& type = *types[kind];
        const std::vector<std::size_t> library(type.takenOver.begin(), type.takenOver.end());
        EXPECT_EQ(library, model::TakenOverBy(model::ShimKindOf(static_cast<DeviceShimKind>(kind)))) << type.name;
        for (const std::uint8_t entry : type.passedOn) {
            EXPECT_NE(std::find(library.begin(), library.end(), entry), library.end())
                << type.name << " passes entry " << int{entry} << " on without taking it over";
        }
    }
}

}  // namespace
}  // namespace zeb9
