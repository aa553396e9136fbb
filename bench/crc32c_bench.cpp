// Throughput of the shader checksums over shader-sized inputs beside ISA-L's
// crc32_iscsi: each CRC-32C form forced (Crc32c/<form>/<bytes>), as Crc32c
// dispatches it (Crc32c/Dispatched/<bytes>), the fingerprint
// (ShaderFingerprint/<bytes>) and ISA-L itself (IsalCrc32cIscsi/<bytes>).
//
// Each of ours also reports time_vs_isal: its time over ISA-L's on the same
// input, both timed again after the benchmark's own loop in alternating short
// slices, fastest slice against fastest slice, so that a change of clock speed
// or a neighbour's burst of work falls on both alike. Below 1 it is faster.
#include <benchmark/benchmark.h>
#include <isa-l/crc.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "checksums/crc32c.hpp"
#include "checksums/shader_fingerprint.hpp"

namespace {

constexpr std::uint32_t kMaxBytes = 64 * 1024;

const std::vector<std::uint32_t>& Tokens() {
    static const std::vector<std::uint32_t> tokens = [] {
        std::vector<std::uint32_t> v(kMaxBytes / 4);
        std::mt19937 rng(0x5EED);
        for (auto& t : v) t = static_cast<std::uint32_t>(rng());
        return v;
    }();
    return tokens;
}

// crc32_iscsi with initial value 0 computes the variant the shims use (no
// inversion on either side); main() confirms that before anything is timed.
std::uint32_t IsaL(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    return crc32_iscsi(reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(tokens)),
                       static_cast<int>(sizeInBytes / 4 * 4), 0);
}

// The fingerprint's value is 64 bits; the timing loops only need it kept.
std::uint32_t Fingerprint(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    return static_cast<std::uint32_t>(zeb9::ShaderFingerprint(tokens, sizeInBytes));
}

double Seconds(zeb9::Crc32cFunction checksum, const std::uint32_t* tokens, std::uint32_t bytes,
               benchmark::IterationCount calls) {
    const auto start = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < calls; ++i) {
        benchmark::DoNotOptimize(tokens);
        benchmark::DoNotOptimize(checksum(tokens, bytes));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr int kRatioSlices = 32;

void Checksum(benchmark::State& state, zeb9::Crc32cFunction checksum, bool (*available)() noexcept) {
    if (available != nullptr && !available()) {
        state.SkipWithError("this processor lacks the form's instructions");
        return;
    }
    const auto bytes = static_cast<std::uint32_t>(state.range(0));
    const std::uint32_t* tokens = Tokens().data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tokens);
        benchmark::DoNotOptimize(checksum(tokens, bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
    if (checksum == &IsaL) return;
    const benchmark::IterationCount slice = std::max<benchmark::IterationCount>(1, state.iterations() / 128);
    double ours = 1e30;
    double theirs = 1e30;
    for (int i = 0; i < kRatioSlices; ++i) {
        ours = std::min(ours, Seconds(checksum, tokens, bytes, slice));
        theirs = std::min(theirs, Seconds(&IsaL, tokens, bytes, slice));
    }
    state.counters["time_vs_isal"] = ours / theirs;
}

// With --benchmark_repetitions, the fastest repetition is the one least
// disturbed by the rest of the machine.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void Register(const std::string& name, zeb9::Crc32cFunction checksum, bool (*available)() noexcept) {
    auto* b = benchmark::RegisterBenchmark(name.c_str(), Checksum, checksum, available);
    for (const std::int64_t bytes : {20, 64, 256, 392, 1024, 4096, 8192, 16384, 65536}) b->Arg(bytes);
    b->ComputeStatistics("min", &Fastest);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t* tokens = Tokens().data();
    for (std::uint32_t bytes = 0; bytes <= kMaxBytes; bytes += 4) {
        if (IsaL(tokens, bytes) != zeb9::Crc32cTable(tokens, bytes)) {
            std::fprintf(stderr, "crc32_iscsi differs from Crc32cTable over %u bytes\n", bytes);
            return 1;
        }
    }
    for (const zeb9::Crc32cForm& form : zeb9::kCrc32cForms) {
        Register(std::string("Crc32c/") + form.name, form.crc, form.available);
    }
    Register("Crc32c/Dispatched", &zeb9::Crc32c, nullptr);
    Register("ShaderFingerprint", &Fingerprint, nullptr);
    Register("IsalCrc32cIscsi", &IsaL, nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
