// The base every shim starts with: the destroy hook, and the calls beyond the runtime's and
// the host's promises that every shim takes alike, run on the shims of this process's
// application.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "apps/device_shim_catalog.hpp"
#include "entry/app_table.hpp"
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

// What the runtime and the host do not promise, on the shim of this process's application.
class DeviceShimBaseBeyondTheContract : public test::ShimDeviceTest {
protected:
    static const DeviceShimType& TypeOfThisProcess() {
        const char* appId = std::getenv("ZEB9_EXPECTED_APP_ID");
        return DeviceShimTypeOf(kAppTable[appId == nullptr ? 0 : std::strtoul(appId, nullptr, 10)].shim);
    }
};

// The host failed the destroy and kept its device; the runtime destroys it again. The shim has
// ended, and the host's function with it.
TEST_F(DeviceShimBaseBeyondTheContract, ADestroyAfterTheShimHasEndedIsRefusedAndReachesNothing) {
    sim::SimulatedDevice& device = OpenDevice({0x11, 0x4F6, 0});
    ASSERT_NE(device.header().shim, sim::HostShimFieldValue());
    device.results().queue(entry_index::pfnDestroyDevice, E_FAIL);
    EXPECT_EQ(device.destroy(), E_FAIL);
    EXPECT_EQ(device.header().shim, nullptr);
    adapter->clearCalls();
    EXPECT_EQ(device.destroy(), E_INVALIDARG);
    EXPECT_TRUE(adapter->calls().empty());
    EXPECT_EQ(device.header().shim, nullptr);
}

// A creation whose code is null, which the runtime never passes, at sizes the shim recognises
// and others: the host is given the call unchanged, and the code is not read.
TEST_F(DeviceShimBaseBeyondTheContract, ShaderCreationsWithoutCodeReachTheHostUnread) {
    sim::SimulatedDevice& device = OpenDevice({0x11, 0x4F6, 0});
    std::vector<UINT> sizes = {0, 4, 20, 64, 392, 4104};
    for (const RecognisedShader& row : TypeOfThisProcess().recognised) sizes.push_back(row.codeSize);
    for (const UINT size : sizes) {
        SCOPED_TRACE(size);
        D3DDDIARG_CREATEPIXELSHADER pixel{size, nullptr};
        EXPECT_EQ(device.call<&D3DDDI_DEVICEFUNCS::pfnCreatePixelShader>(&pixel, static_cast<const UINT*>(nullptr)),
                  S_OK);
        D3DDDIARG_CREATEVERTEXSHADERFUNC vertex{size, nullptr};
        EXPECT_EQ(
            device.call<&D3DDDI_DEVICEFUNCS::pfnCreateVertexShaderFunc>(&vertex, static_cast<const UINT*>(nullptr)),
            S_OK);
        ASSERT_THAT(HostCallNames(), ElementsAre("pfnCreatePixelShader", "pfnCreateVertexShaderFunc"));
        for (const sim::HostCall& call : adapter->calls()) {
            EXPECT_EQ(call.arguments.at(0).as<D3DDDIARG_CREATEPIXELSHADER>().CodeSize, size) << call.name();
            EXPECT_EQ(call.arguments.at(1).value, 0u) << call.name();
        }
        // The handle the host gave is the runtime's.
        EXPECT_EQ(pixel.ShaderHandle, adapter->calls()[0].createdHandle);
        EXPECT_EQ(vertex.ShaderHandle, adapter->calls()[1].createdHandle);
        adapter->clearCalls();
    }
}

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
