// The base every shim starts with: the destroy hook, run on the shims of this process's
// application.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/allocation_faults.hpp"
#include "support/shim_device.hpp"

namespace zeb9 {
namespace {

using namespace ddi;
using testing::ElementsAre;

class DeviceShimBase : public test::ShimDeviceTest, public testing::WithParamInterface<HRESULT> {};

TEST_P(DeviceShimBase, DestroyEndsTheShimWithItsDeviceWhateverTheHostReturns) {
    sim::SimulatedDevice& device = OpenDevice({0x11, 0x4F6, 0});
    const void* shim = device.header().shim;
    ASSERT_NE(shim, sim::HostShimFieldValue());
    test::WatchRelease(shim);
    device.results().queue(entry_index::pfnDestroyDevice, GetParam());
    EXPECT_EQ(device.destroy(), GetParam());
    EXPECT_THAT(HostCallNames(), ElementsAre("pfnDestroyDevice"));
    // The host found its record's shim field cleared when it was asked to destroy it.
    EXPECT_EQ(LastHostCall().header.shim, nullptr);
    if (test::AllocationFaultsReachLibrary()) {
        EXPECT_TRUE(test::WatchedBlockReleased());
    }
}

INSTANTIATE_TEST_SUITE_P(HostResults, DeviceShimBase, testing::Values(S_OK, E_FAIL));

// Without memory for the shim the device is left exactly as the host made it.
TEST(DeviceShimAllocation, WithoutMemoryTheDeviceRunsWithoutItsShim) {
    if (!test::AllocationFaultsReachLibrary()) GTEST_SKIP() << "the DLL's allocations cannot be reached from outside";
    sim::Zeb9Library library{sim::Zeb9Library::PathBesideExecutable()};
    sim::SimulatedAdapter adapter({0x11, 0x4F6, 0});
    ASSERT_EQ(adapter.open(library), 0);
    test::FailNextLibraryAllocation();
    sim::SimulatedDevice& device = adapter.createDevice();
    EXPECT_TRUE(test::TakeInjectedFailure());
    EXPECT_EQ(device.createResult(), S_OK);
    EXPECT_EQ(device.header().shim, sim::HostShimFieldValue());
    EXPECT_EQ(device.entriesChangedByLibrary(), std::vector<std::size_t>{});
    EXPECT_EQ(device.destroy(), S_OK);
}

}  // namespace
}  // namespace zeb9
