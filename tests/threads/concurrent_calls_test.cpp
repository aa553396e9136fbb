// The real library called from many threads at once, built for ThreadSanitizer: devices of
// one adapter and of several driven side by side, and adapters opened and closed side by
// side, in a process named for one application (run-as.sh). A race is TSan's report.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "bench_host.hpp"
#include "support/token_fixture.hpp"
#include "zeb9_library.hpp"

namespace zeb9 {
namespace {

using namespace ddi;

// The size is passed on as the code size when the shader is created and can be smaller than the
// token vector. The pixel flag picks the create, set and delete entry points, so it must agree
// with the version token.
struct Shader {
    std::vector<std::uint32_t> tokens;
    UINT size;
    bool pixel;
};

// Every fixture: the shaders the shims recognise, their near misses and the checksummed ones.
const std::vector<Shader>& Shaders() {
    // The language initialises a local static once, even when several threads arrive together: one
    // loads while the others wait. Afterwards the list is only read, so the threads share it
    // without a lock.
    static const std::vector<Shader> shaders = [] {
        std::vector<Shader> loaded;
        for (const std::string& name : test::TokenFixtureNames()) {
            test::TokenFixture fixture = test::LoadTokenFixture(name);
            // The upper half of a version token names the stage: 0xFFFF0300 gives 0xFFFF, a pixel
            // shader, and 0xFFFE0101 gives 0xFFFE. An empty stream counts as vertex. This has to
            // be worked out before the next line moves the tokens away.
            const bool pixel = !fixture.tokens.empty() && (fixture.tokens[0] >> 16) == 0xFFFF;
            loaded.push_back({std::move(fixture.tokens), fixture.sizeInBytes, pixel});
        }
        return loaded;
    }();
    return shaders;
}

// The record and pointer types are deduced from the entry point, so one helper serves the float,
// integer and boolean setters. The count is in registers, not values: 12 float registers need 48
// floats, 3 integer ones 12 INTs, and 4 booleans just 4 BOOLs.
template <typename Record, typename Registers, typename Value>
void SetConstants(HRESULT(ZEB9_APIENTRY* set)(HANDLE, const Record*, Registers), HANDLE h, UINT count,
                  const Value* values) {
    const Record record{0, count};
    set(h, &record, values);
}

// One round of what an application does with a device: every shader created, bound with
// constants and draws between, blits repeated and not, a render target made, then all deleted.
void DriveDevice(const D3DDDI_DEVICEFUNCS& f, HANDLE h) {
    std::vector<HANDLE> pixel;
    std::vector<HANDLE> vertex;
    for (const Shader& shader : Shaders()) {
        if (shader.pixel) {
            D3DDDIARG_CREATEPIXELSHADER record{shader.size, nullptr};
            f.pfnCreatePixelShader(h, &record, shader.tokens.data());
            pixel.push_back(record.ShaderHandle);
        } else {
            D3DDDIARG_CREATEVERTEXSHADERFUNC record{shader.size, nullptr};
            f.pfnCreateVertexShaderFunc(h, &record, shader.tokens.data());
            vertex.push_back(record.ShaderHandle);
        }
    }
    FLOAT floats[48] = {};
    // Register 10, component z: index 42 of the 48 floats, the only one that is not zero.
    floats[4 * 10 + 2] = 1.0f;
    const INT ints[12] = {2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 1, 0};
    const BOOL bools[4] = {1, 0, 1, 0};
    // The first registers of every kind, for either stage.
    auto setConstants = [&](auto setFloats, auto setInts, auto setBools) {
        SetConstants(setFloats, h, 12, floats);
        SetConstants(setInts, h, 3, ints);
        SetConstants(setBools, h, 4, bools);
    };
    D3DDDIARG_DRAWPRIMITIVE draw{};
    draw.PrimitiveType = D3DPT_TRIANGLELIST;
    draw.PrimitiveCount = 100;
    D3DDDIARG_DRAWINDEXEDPRIMITIVE drawIndexed{};
    drawIndexed.PrimitiveType = D3DPT_TRIANGLELIST;
    drawIndexed.NumVertices = 300;
    drawIndexed.PrimitiveCount = 100;
    // Runs to the longer of the two lists. When the shorter one is used up, its last shader stays
    // bound: with 3 pixel and 5 vertex shaders, rounds 3 and 4 still draw with pixel[2].
    for (std::size_t k = 0; k < pixel.size() || k < vertex.size(); ++k) {
        if (k < pixel.size()) f.pfnSetPixelShader(h, pixel[k]);
        if (k < vertex.size()) f.pfnSetVertexShaderFunc(h, vertex[k]);
        setConstants(f.pfnSetPixelShaderConst, f.pfnSetPixelShaderConstI, f.pfnSetPixelShaderConstB);
        setConstants(f.pfnSetVertexShaderConst, f.pfnSetVertexShaderConstI, f.pfnSetVertexShaderConstB);
        f.pfnDrawPrimitive(h, &draw, nullptr);
        f.pfnDrawIndexedPrimitive(h, &drawIndexed);
    }
    // Only the addresses matter, as two distinct resource handles. They are locals, so devices
    // driven at the same time never share a handle.
    unsigned char resources[2] = {};
    D3DDDIARG_BLT blit{};
    blit.hSrcResource = &resources[0];
    blit.hDstResource = &resources[1];
    blit.SrcRect = {0, 0, 256, 256};
    blit.DstRect = {0, 0, 256, 256};
    f.pfnBlt(h, &blit);
    f.pfnBlt(h, &blit);
    // Moves the target 64 to the right and keeps its 256 by 256 size, so this blit differs from
    // the repeated pair only in its place.
    blit.DstRect = {64, 0, 320, 256};
    f.pfnBlt(h, &blit);
    const D3DDDIARG_CLEAR clear{0x3, 0xFF000000u, 1.0f, 0};
    f.pfnClear(h, &clear, 0, nullptr);
    const D3DDDI_SURFACEINFO surface{64, 64, 1, nullptr, 0, 0};
    D3DDDIARG_CREATERESOURCE target{};
    target.Format = D3DDDIFMT_R5G6B5;
    target.Pool = D3DDDIPOOL_VIDEOMEMORY;
    target.pSurfList = &surface;
    target.SurfCount = 1;
    target.MipLevels = 1;
    target.hResource = &resources[0];
    target.Flags.Value = 0x00010081;  // RenderTarget, NotLockable, Texture
    f.pfnCreateResource(h, &target);
    // The handle is taken from the record, not from the array, because the create call may replace
    // it with the driver's own.
    f.pfnDestroyResource(h, target.hResource);
    D3DDDIARG_PRESENT present{};
    present.hSrcResource = &resources[0];
    f.pfnPresent(h, &present);
    // Nothing is unbound first, so the last shader set for each stage is still bound when it is
    // deleted.
    for (const HANDLE shader : pixel) f.pfnDeletePixelShader(h, shader);
    for (const HANDLE shader : vertex) f.pfnDeleteVertexShaderFunc(h, shader);
}

constexpr int kRounds = 20;

class ConcurrentCalls : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library_.loaded()) << library_.error(); }

    // Runs work(thread) on this many threads, started together.
    template <typename Work>
    static void OnThreads(std::size_t count, Work work) {
        // Counts only the workers. Each waits here until the last has started, so their work
        // overlaps instead of running one after the other.
        std::latch start(static_cast<std::ptrdiff_t>(count));
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < count; ++t) {
            // The latch and the work are captured by reference, which holds because every thread
            // is joined before this function returns. The index is captured by value, since the
            // loop goes on changing it.
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                work(t);
            });
        }
        for (std::thread& thread : threads) thread.join();
    }

    // Devices made, driven and destroyed over and over, each thread in its own slot.
    void DriveDevices(std::vector<bench::BenchAdapter*> adapters, std::size_t threadsPerAdapter) {
        // One element per thread, so no lock is needed; the results are read only after the join.
        std::vector<HRESULT> created(adapters.size() * threadsPerAdapter, S_OK);
        OnThreads(created.size(), [&](std::size_t t) {
            // Neighbouring threads share an adapter. With 4 adapters and 2 threads each, thread 5
            // gets adapter 2 and slot 1.
            bench::BenchAdapter& adapter = *adapters[t / threadsPerAdapter];
            const std::size_t slot = t % threadsPerAdapter;
            for (int round = 0; round < kRounds; ++round) {
                if (const HRESULT result = adapter.createDevice(slot); result != S_OK) created[t] = result;
                DriveDevice(adapter.runtimeDeviceFuncs(slot), adapter.device(slot));
                adapter.destroyDevice(slot);
            }
        });
        for (const HRESULT result : created) EXPECT_EQ(result, S_OK);
    }

    // Lives as long as the test object, and so outlasts the adapters, which are locals of the test
    // bodies.
    sim::Zeb9Library library_{sim::Zeb9Library::PathBesideExecutable()};
};

TEST_F(ConcurrentCalls, EightThreadsDriveDevicesOfOneAdapter) {
    bench::BenchAdapter adapter({0, 0x4F6});
    ASSERT_EQ(adapter.open(library_.openZEB9()), 0);
    DriveDevices({&adapter}, 8);
    EXPECT_EQ(adapter.close(), S_OK);
}

TEST_F(ConcurrentCalls, EightThreadsDriveDevicesOfFourAdapters) {
    // Adapters of either group and model, as the rows that look at them differ.
    bench::BenchAdapter adapters[] = {bench::BenchAdapter({0, 0x4F6}), bench::BenchAdapter({0xC05, 0}),
                                      bench::BenchAdapter({0x11, 0}), bench::BenchAdapter({0, 0})};
    std::vector<bench::BenchAdapter*> pointers;
    for (bench::BenchAdapter& adapter : adapters) {
        ASSERT_EQ(adapter.open(library_.openZEB9()), 0);
        pointers.push_back(&adapter);
    }
    DriveDevices(pointers, 2);
    for (bench::BenchAdapter& adapter : adapters) EXPECT_EQ(adapter.close(), S_OK);
}

TEST_F(ConcurrentCalls, ThirtyTwoThreadsOpenAndCloseAdapters) {
    std::vector<int> failures(32, 0);
    OnThreads(failures.size(), [&](std::size_t t) {
        for (int round = 0; round < kRounds; ++round) {
            // Of 32 threads, the 16 odd ones use {0xC05, 0}, the 8 divisible by four {0, 0x4F6}
            // and the other 8 {0, 0}. Each adapter belongs to one thread, so the library is what
            // they share.
            bench::BenchAdapter adapter({t % 2 == 0 ? 0 : 0xC05, t % 4 == 0 ? 0x4F6 : 0});
            if (adapter.open(library_.openZEB9()) != 0) ++failures[t];
            if (adapter.createDevice() != S_OK) ++failures[t];
            const D3DDDIARG_CLEAR clear{0x3, 0, 1.0f, 0};
            adapter.runtimeDeviceFuncs().pfnClear(adapter.device(), &clear, 0, nullptr);
            adapter.destroyDevice();
            if (adapter.close() != S_OK) ++failures[t];
        }
    });
    for (const int count : failures) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace zeb9
