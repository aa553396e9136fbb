// A device of the real library on the simulated host, for the tests of one application's
// shim: the test program runs under that application's name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulated_host.hpp"

namespace zeb9::test {

// A handle argument as the host received it.
inline ddi::HANDLE HandleOf(const sim::Argument& argument) {
    return reinterpret_cast<ddi::HANDLE>(static_cast<std::uintptr_t>(argument.value));
}

class ShimDeviceTest : public testing::Test {
protected:
    // Opens an adapter with these codes and creates a device on it.
    sim::SimulatedDevice& OpenDevice(const sim::AdapterCodes& codes = {},
                                     const std::bitset<ddi::kDeviceFuncCount>& nullEntries = {}) {
        EXPECT_TRUE(library.loaded()) << library.error();
        adapter = std::make_unique<sim::SimulatedAdapter>(codes);
        EXPECT_EQ(adapter->open(library), 0);
        sim::SimulatedDevice& device = adapter->createDevice(0, nullEntries);
        EXPECT_EQ(device.createResult(), ddi::S_OK);
        adapter->clearCalls();
        return device;
    }

    // The device calls that reached the host since the device was made, by entry name.
    std::vector<std::string> HostCallNames() const {
        std::vector<std::string> names;
        for (const sim::HostCall& call : adapter->calls()) {
            if (call.table == sim::Table::Device) names.push_back(call.name());
        }
        return names;
    }

    const sim::HostCall& LastHostCall() const { return adapter->calls().back(); }

    // One primitive draw, as the runtime makes it.
    static ddi::HRESULT Draw(sim::SimulatedDevice& device) {
        const ddi::D3DDDIARG_DRAWPRIMITIVE draw{ddi::D3DPT_TRIANGLELIST, 0, 1};
        return device.call<&ddi::D3DDDI_DEVICEFUNCS::pfnDrawPrimitive>(&draw, static_cast<const ddi::UINT*>(nullptr));
    }

    // The first argument of every call of device entry `index` so far, as a handle.
    std::vector<ddi::HANDLE> HandlesPassedTo(std::size_t index) const {
        std::vector<ddi::HANDLE> handles;
        for (const sim::HostCall& call : adapter->calls()) {
            if (call.table == sim::Table::Device && call.index == index)
                handles.push_back(HandleOf(call.arguments.at(0)));
        }
        return handles;
    }

    // The same, then forgets the calls, so that the next look sees only what follows.
    std::vector<ddi::HANDLE> TakeHandlesPassedTo(std::size_t index) {
        std::vector<ddi::HANDLE> handles = HandlesPassedTo(index);
        adapter->clearCalls();
        return handles;
    }

    sim::Zeb9Library library{sim::Zeb9Library::PathBesideExecutable()};
    std::unique_ptr<sim::SimulatedAdapter> adapter;
};

}  // namespace zeb9::test
