// What the library's device hooks add to a call: each case calls one device entry
// through the host's own table (the direct host call) and through the runtime's table
// as the library left it (the hooked call), on the benchmark host, with the real
// libzeb9.so loaded beside this program as a host loads it.
//
// The library hooks only known processes, so this runs as BatmanAC.exe (redundant-blit
// shim) and as csgo.exe on an adapter of model 0x4F6 (shader-mark shim). Under any
// other name it runs copies of itself under both names. With --measure=CASE
// --calls=N it makes N calls of one case for callgrind-hooks.sh and nothing else.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bench_host.hpp"
#include "zeb9_library.hpp"

namespace {

using namespace zeb9;
using ddi::D3DDDI_DEVICEFUNCS;
using ddi::HANDLE;
using ddi::HRESULT;

// ---- the calls ----

// Zero-initialised statics: the blit shim compares whole records, padding included.
ddi::D3DDDIARG_DRAWPRIMITIVE g_draw;
ddi::D3DDDIARG_BLT g_blits[2];
ddi::D3DDDIARG_CREATEPIXELSHADER g_createShader;
std::array<std::uint32_t, 392 / 4> g_shader;

void FillArguments() {
    g_draw.PrimitiveType = ddi::D3DPT_TRIANGLELIST;
    g_draw.PrimitiveCount = 100;
    for (std::size_t k = 0; k < 2; ++k) {
        ddi::D3DDDIARG_BLT& blit = g_blits[k];
        blit.hSrcResource = &g_blits[0];
        blit.SrcRect = {0, 0, 256, 256};
        blit.hDstResource = &g_blits[1];
        // The two differ in where they land, as sprites drawn one after another do.
        const auto shift = static_cast<ddi::LONG>(64 * k);
        blit.DstRect = {shift, 0, shift + 256, 256};
    }
    // A ps_3_0-shaped token stream; its CRC is no known one, as for most shaders.
    std::mt19937 rng(0x5EED);
    for (std::uint32_t& token : g_shader) token = static_cast<std::uint32_t>(rng());
    g_shader.front() = 0xFFFF0300u;
    g_shader.back() = 0x0000FFFFu;
    g_createShader.CodeSize = static_cast<ddi::UINT>(sizeof g_shader);
}

// Each case: Prepare puts the shim in the state the case measures, Call makes one call.
struct PassOnDraw {
    static void Prepare(const D3DDDI_DEVICEFUNCS&, HANDLE) {}
    static HRESULT Call(const D3DDDI_DEVICEFUNCS& funcs, HANDLE device, std::size_t) {
        return funcs.pfnDrawPrimitive(device, &g_draw, nullptr);
    }
};

// The same blit again and again: after the first, the shim drops every one.
struct RepeatedBlit {
    static void Prepare(const D3DDDI_DEVICEFUNCS& funcs, HANDLE device) {
        funcs.pfnBlt(device, &g_blits[1]);
        funcs.pfnBlt(device, &g_blits[0]);
    }
    static HRESULT Call(const D3DDDI_DEVICEFUNCS& funcs, HANDLE device, std::size_t) {
        return funcs.pfnBlt(device, &g_blits[0]);
    }
};

// Two blits in turn: each differs from the last, so the shim keeps a copy and passes it on.
struct NewBlit {
    static void Prepare(const D3DDDI_DEVICEFUNCS&, HANDLE) {}
    static HRESULT Call(const D3DDDI_DEVICEFUNCS& funcs, HANDLE device, std::size_t i) {
        return funcs.pfnBlt(device, &g_blits[i & 1u]);
    }
};

struct CreatePixelShader392 {
    static void Prepare(const D3DDDI_DEVICEFUNCS&, HANDLE) {}
    static HRESULT Call(const D3DDDI_DEVICEFUNCS& funcs, HANDLE device, std::size_t) {
        return funcs.pfnCreatePixelShader(device, &g_createShader, g_shader.data());
    }
};

// ---- the process and its session ----

struct App {
    const char* processName;
    bench::AdapterCodes codes;
};

constexpr App kBatmanAC{"BatmanAC.exe", {}};
constexpr App kCsgo{"csgo.exe", {0, 0x4F6}};
constexpr const App* kApps[] = {&kBatmanAC, &kCsgo};

std::string ProcessName() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
}

// The library as the host loads it, one adapter and its device.
class Session {
public:
    explicit Session(const App& app) : library_(sim::Zeb9Library::PathBesideExecutable()), adapter_(app.codes) {
        if (!library_.loaded()) {
            error_ = library_.error();
            return;
        }
        opened_ = adapter_.open(library_.openZEB9()) == 0;
        created_ = opened_ && adapter_.createDevice() == ddi::S_OK;
        if (!created_) {
            error_ = "the benchmark host could not open its adapter or device";
        } else if (adapter_.deviceShim() == nullptr) {
            error_ = "the library gave the device no shim";
        }
    }
    ~Session() {
        if (created_) adapter_.destroyDevice();
        if (opened_) adapter_.close();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& error() const { return error_; }
    const sim::Zeb9Library& library() const { return library_; }
    HANDLE device() { return adapter_.device(); }
    const bench::BenchAdapter& adapter() const { return adapter_; }
    const D3DDDI_DEVICEFUNCS& funcs(bool hooked) const {
        return hooked ? adapter_.runtimeDeviceFuncs() : adapter_.hostDeviceFuncs();
    }

private:
    sim::Zeb9Library library_;
    bench::BenchAdapter adapter_;
    std::string error_;
    bool opened_ = false;
    bool created_ = false;
};

Session* g_session = nullptr;

// Whether the hooks do what the cases say, on an adapter of their own whose host counts blits.
std::string CheckShims(const App& app, const Session& session) {
    const D3DDDI_DEVICEFUNCS& host = session.funcs(false);
    const D3DDDI_DEVICEFUNCS& runtime = session.funcs(true);
    if (&app == &kCsgo) {
        if (runtime.pfnCreatePixelShader == host.pfnCreatePixelShader) return "pfnCreatePixelShader is not hooked";
        if (session.adapter().deviceModelCode() != 0x4F6) return "the device record does not hold model 0x4F6";
        return {};
    }
    if (runtime.pfnDrawPrimitive == host.pfnDrawPrimitive || runtime.pfnBlt == host.pfnBlt) {
        return "pfnDrawPrimitive or pfnBlt is not hooked";
    }
    bench::BenchAdapter counting(app.codes, bench::BlitEntry::Counting);
    if (counting.open(session.library().openZEB9()) != 0) return "a second adapter would not open";
    if (counting.createDevice() != ddi::S_OK) {
        counting.close();
        return "a second device would not open";
    }
    const D3DDDI_DEVICEFUNCS& funcs = counting.runtimeDeviceFuncs();
    const HANDLE device = counting.device();
    RepeatedBlit::Prepare(funcs, device);
    for (int k = 0; k < 4; ++k) RepeatedBlit::Call(funcs, device, 0);
    const std::size_t afterRepeats = counting.hostBlits();
    for (std::size_t k = 1; k <= 4; ++k) NewBlit::Call(funcs, device, k);
    const std::size_t afterNew = counting.hostBlits();
    counting.destroyDevice();
    counting.close();
    if (afterRepeats != 2 || afterNew != 6) return "the shim does not drop repeated blits or passes new ones on";
    return {};
}

// ---- Google Benchmark ----

template <typename Case, bool Hooked>
void BM_Call(benchmark::State& state) {
    const D3DDDI_DEVICEFUNCS& funcs = g_session->funcs(Hooked);
    const HANDLE device = g_session->device();
    Case::Prepare(funcs, device);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Case::Call(funcs, device, i++));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

template <typename Case>
void RegisterPair(const std::string& name) {
    benchmark::RegisterBenchmark((name + "/direct").c_str(), BM_Call<Case, false>)->ComputeStatistics("min", &Fastest);
    benchmark::RegisterBenchmark((name + "/hooked").c_str(), BM_Call<Case, true>)->ComputeStatistics("min", &Fastest);
}

// ---- callgrind ----

using Loop = void (*)(const D3DDDI_DEVICEFUNCS& funcs, HANDLE device, std::size_t calls);

template <typename Case>
void Calls(const D3DDDI_DEVICEFUNCS& funcs, HANDLE device, std::size_t calls) {
    for (std::size_t i = 0; i < calls; ++i) Case::Call(funcs, device, i);
}

// callgrind-hooks.sh collects inside this function only.
void MeasuredCalls(Loop loop, const D3DDDI_DEVICEFUNCS& funcs, HANDLE device, std::size_t calls) {
    loop(funcs, device, calls);
}
// Called through this, so that no compiler inlines it away.
void (*volatile g_measuredCalls)(Loop, const D3DDDI_DEVICEFUNCS&, HANDLE, std::size_t) = MeasuredCalls;

struct Measure {
    const char* name;
    const App* app;
    bool hooked;
    void (*prepare)(const D3DDDI_DEVICEFUNCS&, HANDLE);
    Loop loop;
};

template <typename Case, bool Hooked>
constexpr Measure MeasureOf(const char* name, const App& app) {
    return {name, &app, Hooked, Case::Prepare, Calls<Case>};
}

constexpr Measure kMeasures[] = {
    MeasureOf<PassOnDraw, false>("draw-direct", kBatmanAC),
    MeasureOf<PassOnDraw, true>("draw-hooked", kBatmanAC),
    MeasureOf<RepeatedBlit, false>("blit-repeated-direct", kBatmanAC),
    MeasureOf<RepeatedBlit, true>("blit-repeated-hooked", kBatmanAC),
    MeasureOf<NewBlit, false>("blit-new-direct", kBatmanAC),
    MeasureOf<NewBlit, true>("blit-new-hooked", kBatmanAC),
    MeasureOf<CreatePixelShader392, false>("ps392-direct", kCsgo),
    MeasureOf<CreatePixelShader392, true>("ps392-hooked", kCsgo),
};

int RunMeasure(const App& app, std::string_view name, std::size_t calls) {
    for (const Measure& measure : kMeasures) {
        if (name != measure.name) continue;
        if (measure.app != &app) {
            std::fprintf(stderr, "%s runs as %s\n", measure.name, measure.app->processName);
            return 2;
        }
        const D3DDDI_DEVICEFUNCS& funcs = g_session->funcs(measure.hooked);
        const HANDLE device = g_session->device();
        measure.prepare(funcs, device);
        // Warm, outside the collection: first calls resolve symbols and fill caches.
        measure.loop(funcs, device, 1000);
        g_measuredCalls(measure.loop, funcs, device, calls);
        return 0;
    }
    std::fprintf(stderr, "no case %.*s\n", static_cast<int>(name.size()), name.data());
    return 2;
}

// ---- running as the applications ----

std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A copy of this program and the library beside it, run from a new temporary folder as `name`.
int RunCopyAs(const char* name, int argc, char** argv) {
    namespace fs = std::filesystem;
    std::error_code failure;
    const fs::path self = fs::read_symlink("/proc/self/exe", failure);
    std::string folder = (fs::temp_directory_path(failure) / "zeb9-hooks-bench.XXXXXX").string();
    if (failure || mkdtemp(folder.data()) == nullptr) {
        std::fprintf(stderr, "%s\n", SystemError("cannot create a temporary folder").c_str());
        return 1;
    }
    const fs::path copy = fs::path(folder) / name;
    fs::copy_file(self, copy, failure);
    if (!failure) fs::copy_file(self.parent_path() / "libzeb9.so", fs::path(folder) / "libzeb9.so", failure);
    int code = 1;
    if (failure) {
        std::fprintf(stderr, "cannot copy this program and libzeb9.so to %s: %s\n", folder.c_str(),
                     failure.message().c_str());
    } else {
        std::string program = copy.string();
        std::vector<char*> arguments(argv, argv + argc);
        arguments[0] = program.data();
        arguments.push_back(nullptr);
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            execv(program.c_str(), arguments.data());
            _exit(127);
        }
        int status = 0;
        while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (child < 0) {
            std::fprintf(stderr, "%s\n", SystemError("cannot start a process").c_str());
        } else if (WIFEXITED(status)) {
            code = WEXITSTATUS(status);
        }
    }
    fs::remove_all(folder, failure);
    return code;
}

bool TakeOption(std::string_view argument, std::string_view option, std::string_view& value) {
    if (argument.substr(0, option.size()) != option) return false;
    value = argument.substr(option.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = ProcessName();
    const App* app = nullptr;
    for (const App* known : kApps) {
        if (name == known->processName) app = known;
    }
    if (app == nullptr) {
        int code = 0;
        for (const App* known : kApps) {
            if (const int result = RunCopyAs(known->processName, argc, argv); result != 0) code = result;
        }
        return code;
    }

    std::string_view measure;
    std::size_t calls = 100000;
    for (int k = 1; k < argc; ++k) {
        std::string_view value;
        if (TakeOption(argv[k], "--measure=", value)) {
            measure = value;
        } else if (TakeOption(argv[k], "--calls=", value)) {
            calls = std::strtoull(std::string(value).c_str(), nullptr, 10);
        }
    }

    FillArguments();
    Session session(*app);
    if (session.error().empty()) {
        if (const std::string problem = CheckShims(*app, session); !problem.empty()) {
            std::fprintf(stderr, "%s: %s\n", app->processName, problem.c_str());
            return 1;
        }
    } else {
        std::fprintf(stderr, "%s: %s\n", app->processName, session.error().c_str());
        return 1;
    }
    g_session = &session;
    if (!measure.empty()) return RunMeasure(*app, measure, calls);

    if (app == &kBatmanAC) {
        RegisterPair<PassOnDraw>("BatmanAC/PassOnDrawPrimitive");
        RegisterPair<RepeatedBlit>("BatmanAC/BltRepeated");
        RegisterPair<NewBlit>("BatmanAC/BltNew");
    } else {
        RegisterPair<CreatePixelShader392>("csgo/CreatePixelShader392B");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
