// Throughput of the shader checksums over shader-sized inputs, with ISA-L's
// crc32_iscsi as the peer for the CRC-32C forms.
#include <benchmark/benchmark.h>
#include <isa-l/crc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "checksums/crc32c.hpp"
#include "checksums/shader_fingerprint.hpp"

namespace {

constexpr std::size_t kMaxBytes = 16 * 1024;

const std::vector<std::uint32_t>& Tokens() {
    static const std::vector<std::uint32_t> tokens = [] {
        std::vector<std::uint32_t> v(kMaxBytes / 4);
        std::mt19937 rng(0x5EED);
        for (auto& t : v) {
            t = static_cast<std::uint32_t>(rng());
        }
        return v;
    }();
    return tokens;
}

// crc32_iscsi with initial value 0 computes the variant the shims use (no
// inversion on either side); main() confirms that before anything is timed.
std::uint32_t IsaL(const std::uint32_t* tokens, std::uint32_t sizeInBytes) {
    return crc32_iscsi(reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(tokens)),
                       static_cast<int>(sizeInBytes / 4 * 4), 0);
}

template <auto Crc>
void BM_Crc(benchmark::State& state) {
    const auto bytes = static_cast<std::uint32_t>(state.range(0));
    const std::uint32_t* tokens = Tokens().data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tokens);
        benchmark::DoNotOptimize(Crc(tokens, bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}

void BM_Crc32cHardware(benchmark::State& state) {
    if (!zeb9::Crc32cHardwareAvailable()) {
        state.SkipWithError("no SSE4.2 and PCLMULQDQ on this processor");
        return;
    }
    BM_Crc<&zeb9::Crc32cHardware>(state);
}

void BM_ShaderFingerprint(benchmark::State& state) {
    const auto bytes = static_cast<std::uint32_t>(state.range(0));
    const std::uint32_t* tokens = Tokens().data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tokens);
        benchmark::DoNotOptimize(zeb9::ShaderFingerprint(tokens, bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}

// With --benchmark_repetitions, the fastest repetition is the one least
// disturbed by the rest of the machine.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void Sizes(benchmark::internal::Benchmark* b) {
    for (const std::int64_t bytes : {20, 64, 392, 1024, 4096, 8192, 16384}) {
        b->Arg(bytes);
    }
    b->ComputeStatistics("min", &Fastest);
}

BENCHMARK(BM_Crc<&zeb9::Crc32c>)->Name("Crc32c")->Apply(Sizes);
BENCHMARK(BM_Crc32cHardware)->Name("Crc32cHardware")->Apply(Sizes);
BENCHMARK(BM_Crc<&zeb9::Crc32cTable>)->Name("Crc32cTable")->Apply(Sizes);
BENCHMARK(BM_Crc<&IsaL>)->Name("isal_crc32_iscsi")->Apply(Sizes);
BENCHMARK(BM_ShaderFingerprint)->Name("ShaderFingerprint")->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t* tokens = Tokens().data();
    for (std::uint32_t bytes = 0; bytes <= kMaxBytes; bytes += 4) {
        if (IsaL(tokens, bytes) != zeb9::Crc32cTable(tokens, bytes)) {
            std::fprintf(stderr, "crc32_iscsi differs from Crc32cTable over %u bytes\n", bytes);
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
