// What the recording proxy costs a call: a frame of 10,000 calls of one device entry, made
// through the runtime's table with the library alone and with libzeb9-trace.so in front of it,
// on the benchmark host whose entries only return. A recorded entry (pfnDrawPrimitive: records
// into the library, to the host and back) and a counted one (pfnSetRenderState). The per-call
// figure of each is the frame's time over its 10,000 calls; the proxy's cost is the difference.
// The library hooks nothing in a process of this name, so both sides of the recorded call are
// the proxy's: the most a recorded call records.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench_host.hpp"
#include "trace/proxy_files.hpp"
#include "trace/trace_format.hpp"
#include "zeb9_library.hpp"

namespace {

using namespace zeb9;
using ddi::HANDLE;

constexpr int kCallsPerFrame = 10000;

namespace fs = std::filesystem;

// The recordings go to a folder of this run, removed at its end.
const fs::path& RecordingsRoot() {
    static const fs::path root = [] {
        fs::path folder = fs::temp_directory_path() / ("zeb9-trace-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        setenv(trace::kRecordingsRootVariable, folder.string().c_str(), 1);
        setenv(trace::kCapacityVariable, "16384", 1);
        return folder;
    }();
    return root;
}

const sim::Zeb9Library& Library(bool traced) {
    static const sim::Zeb9Library alone(ZEB9_BENCH_LIBRARY);
    RecordingsRoot();
    static const sim::Zeb9Library proxy(ZEB9_BENCH_PROXY);
    return traced ? proxy : alone;
}

// Records dropped for want of room would make the traced side cheaper than it is.
std::uint64_t DroppedRecords() {
    for (const fs::directory_entry& entry : fs::directory_iterator(RecordingsRoot())) {
        std::FILE* file = std::fopen((entry.path() / trace::kRecordsFileName).string().c_str(), "rb");
        if (file == nullptr) continue;
        trace::FileHeader header{};
        const std::size_t read = std::fread(&header, sizeof header, 1, file);
        std::fclose(file);
        if (read == 1) return header.droppedRecords;
    }
    return 0;
}

template <typename Call>
void Frame(benchmark::State& state, bool traced, Call call) {
    const sim::Zeb9Library& library = Library(traced);
    if (!library.loaded()) {
        state.SkipWithError(library.error().c_str());
        return;
    }
    bench::BenchAdapter adapter({0, 0});
    adapter.open(library.openZEB9());
    adapter.createDevice();
    const ddi::D3DDDI_DEVICEFUNCS& funcs = adapter.runtimeDeviceFuncs();
    const HANDLE device = adapter.device();
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerFrame; ++i) call(funcs, device);
    }
    adapter.destroyDevice();
    adapter.close();
    state.counters["per_call"] =
        benchmark::Counter(kCallsPerFrame, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (traced) state.counters["dropped"] = static_cast<double>(DroppedRecords());
}

void RecordedDraws(benchmark::State& state, bool traced) {
    const ddi::D3DDDIARG_DRAWPRIMITIVE draw{ddi::D3DPT_TRIANGLELIST, 0, 100};
    Frame(state, traced, [&](const ddi::D3DDDI_DEVICEFUNCS& funcs, HANDLE device) {
        benchmark::DoNotOptimize(funcs.pfnDrawPrimitive(device, &draw, nullptr));
    });
}

void CountedRenderStates(benchmark::State& state, bool traced) {
    const unsigned renderState[2] = {7, 1};
    Frame(state, traced, [&](const ddi::D3DDDI_DEVICEFUNCS& funcs, HANDLE device) {
        benchmark::DoNotOptimize(funcs.pfnSetRenderState(device, renderState));
    });
}

// In real time: the proxy's threads make the file's pages ready beside the calls. The counted
// cases first, before the system writes the recorded ones' pages out.
BENCHMARK_CAPTURE(CountedRenderStates, alone, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(CountedRenderStates, traced, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(RecordedDraws, alone, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(RecordedDraws, traced, true)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(RecordingsRoot(), ignored);
    return 0;
}
