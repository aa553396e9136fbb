// threaded_session LIBRARY: what an application's runtime does with four devices, two on each of
// two adapters, from eight threads at once, through the library at LIBRARY (the recording proxy,
// for the replay tests). Two threads share each device and take turns at it call by call, as a
// runtime keeps one device's calls apart; what each thread creates it binds, feeds constants,
// draws with and deletes. Exit 0 when every call ran, 1 when the library cannot be loaded.
#include <array>
#include <cstdio>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_host.hpp"
#include "support/token_fixture.hpp"
#include "zeb9_library.hpp"

namespace {

using namespace zeb9;
using namespace zeb9::ddi;

constexpr std::size_t kAdapters = 2;
constexpr std::size_t kDevicesPerAdapter = 2;
constexpr std::size_t kThreadsPerDevice = 2;
constexpr int kRounds = 3;

struct Shader {
    std::vector<std::uint32_t> tokens;
    UINT size;
    bool pixel;
};

std::vector<Shader> Shaders() {
    std::vector<Shader> shaders;
    for (const std::string& name : test::TokenFixtureNames()) {
        test::TokenFixture fixture = test::LoadTokenFixture(name);
        const bool pixel = !fixture.tokens.empty() && (fixture.tokens[0] >> 16) == 0xFFFF;
        shaders.push_back({std::move(fixture.tokens), fixture.sizeInBytes, pixel});
    }
    return shaders;
}

// One device as the runtime holds it: its table, its handle and the lock that keeps its calls apart.
struct Device {
    const D3DDDI_DEVICEFUNCS* funcs;
    HANDLE handle;
    std::mutex turn;

    template <typename Call>
    void inTurn(Call call) {
        const std::lock_guard<std::mutex> lock(turn);
        call(*funcs, handle);
    }
};

// Thread `t`'s share of its device: a few of the shaders, each created, bound with constants
// and draws, then deleted, every call a turn of its own.
void Drive(Device& device, const std::vector<Shader>& shaders, std::size_t t) {
    const FLOAT floats[8] = {0.0f, 1.0f, 0.5f, 2.0f, static_cast<FLOAT>(t), 0.0f, 0.0f, 1.0f};
    const INT ints[8] = {2, 0, 0, 0, 3, 0, 0, 0};
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t s = t % kThreadsPerDevice; s < shaders.size(); s += kThreadsPerDevice) {
            const Shader& shader = shaders[s];
            HANDLE handle = nullptr;
            device.inTurn([&](const D3DDDI_DEVICEFUNCS& f, HANDLE h) {
                if (shader.pixel) {
                    D3DDDIARG_CREATEPIXELSHADER record{shader.size, nullptr};
                    f.pfnCreatePixelShader(h, &record, shader.tokens.data());
                    handle = record.ShaderHandle;
                } else {
                    D3DDDIARG_CREATEVERTEXSHADERFUNC record{shader.size, nullptr};
                    f.pfnCreateVertexShaderFunc(h, &record, shader.tokens.data());
                    handle = record.ShaderHandle;
                }
            });
            device.inTurn([&](const D3DDDI_DEVICEFUNCS& f, HANDLE h) {
                shader.pixel ? f.pfnSetPixelShader(h, handle) : f.pfnSetVertexShaderFunc(h, handle);
            });
            device.inTurn([&](const D3DDDI_DEVICEFUNCS& f, HANDLE h) {
                const D3DDDIARG_SETPIXELSHADERCONST pixelRegisters{0, 2};
                const D3DDDIARG_SETVERTEXSHADERCONST vertexRegisters{0, 2};
                shader.pixel ? f.pfnSetPixelShaderConst(h, &pixelRegisters, floats)
                             : f.pfnSetVertexShaderConst(h, &vertexRegisters, floats);
            });
            device.inTurn([&](const D3DDDI_DEVICEFUNCS& f, HANDLE h) {
                const D3DDDIARG_SETPIXELSHADERCONSTI pixelRegisters{1, 2};
                const D3DDDIARG_SETVERTEXSHADERCONSTI vertexRegisters{1, 2};
                shader.pixel ? f.pfnSetPixelShaderConstI(h, &pixelRegisters, ints)
                             : f.pfnSetVertexShaderConstI(h, &vertexRegisters, ints);
            });
            device.inTurn([&](const D3DDDI_DEVICEFUNCS& f, HANDLE h) {
                const D3DDDIARG_DRAWPRIMITIVE draw{D3DPT_TRIANGLELIST, 0, static_cast<UINT>(10 + t)};
                f.pfnDrawPrimitive(h, &draw, nullptr);
            });
            device.inTurn([&](const D3DDDI_DEVICEFUNCS& f, HANDLE h) {
                shader.pixel ? f.pfnDeletePixelShader(h, handle) : f.pfnDeleteVertexShaderFunc(h, handle);
            });
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: threaded_session LIBRARY\n");
        return 2;
    }
    const sim::Zeb9Library library(argv[1]);
    if (!library.loaded()) {
        std::fprintf(stderr, "threaded_session: %s\n", library.error().c_str());
        return 1;
    }
    const std::vector<Shader> shaders = Shaders();
    bench::BenchAdapter first({0, 0});
    bench::BenchAdapter second({0x11, 0x4F6});
    std::array<bench::BenchAdapter*, kAdapters> adapters = {&first, &second};
    std::array<Device, kAdapters * kDevicesPerAdapter> devices;
    for (std::size_t a = 0; a < kAdapters; ++a) {
        if (adapters[a]->open(library.openZEB9()) != 0) return 1;
        for (std::size_t slot = 0; slot < kDevicesPerAdapter; ++slot) {
            if (adapters[a]->createDevice(slot) != S_OK) return 1;
            Device& device = devices[a * kDevicesPerAdapter + slot];
            device.funcs = &adapters[a]->runtimeDeviceFuncs(slot);
            device.handle = adapters[a]->device(slot);
        }
    }
    std::latch start(static_cast<std::ptrdiff_t>(devices.size() * kThreadsPerDevice));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < devices.size() * kThreadsPerDevice; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            Drive(devices[t % devices.size()], shaders, t / devices.size());
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t a = 0; a < kAdapters; ++a) {
        for (std::size_t slot = 0; slot < kDevicesPerAdapter; ++slot) adapters[a]->destroyDevice(slot);
        adapters[a]->close();
    }
    return 0;
}
