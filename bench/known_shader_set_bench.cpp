// Membership of a shader CRC in the known set: the library's IsKnownShader, a bisection
// over a sorted constant array, against std::set and std::unordered_set holding the same
// values, for hits and for misses, in a random order as CRCs come.
//
// The library's table holds the 12 values known to us of the host's 348. The "synthetic
// 348" tables are bench-only data: 348 made-up values below 0x80000000 in the same
// bisection form, showing how the lookup scales to the full set. They are not CRCs of
// any shader.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <set>
#include <unordered_set>
#include <vector>

#include "apps/shader_mark_shim.hpp"

namespace {

// A copy of the library's table; main() checks it against IsKnownShader.
constexpr std::array<std::uint32_t, 12> kKnown12 = {
    0x00167A57, 0x0084C3C5, 0x00D96537, 0x00F8AFD0, 0x013E27C5, 0x018CA822,
    0x7E979336, 0x7EC7A5B3, 0x7EF35DBA, 0x7F27A69E, 0x7FB9128E, 0x7FFFFFFF,
};

// The size of the host's whole table of known shaders.
constexpr std::size_t kHostKnownShaderCount = 348;
using SyntheticTable = std::array<std::uint32_t, kHostKnownShaderCount>;

// Synthetic: that many distinct pseudo-random values below 0x80000000, ascending.
constexpr SyntheticTable MakeSynthetic348() {
    SyntheticTable values{};
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    std::size_t count = 0;
    while (count < values.size()) {
        // splitmix64
        state += 0x9E3779B97F4A7C15u;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        z ^= z >> 31;
        const auto value = static_cast<std::uint32_t>(z >> 33);
        if (std::find(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count), value) ==
            values.begin() + static_cast<std::ptrdiff_t>(count)) {
            values[count++] = value;
        }
    }
    std::sort(values.begin(), values.end());
    return values;
}

constexpr SyntheticTable kSynthetic348 = MakeSynthetic348();
static_assert(kSynthetic348.back() < 0x80000000u);
static_assert(std::adjacent_find(kSynthetic348.begin(), kSynthetic348.end()) == kSynthetic348.end());

// The library's form: std::binary_search over a constant sorted array.
template <const auto& Table>
bool InTable(std::uint32_t crc) {
    return std::binary_search(std::begin(Table), std::end(Table), crc);
}

// Not the library's form: a bisection whose steps are selects rather than branches, so
// that a random CRC costs no mispredicted branches. Shown as the alternative at 348.
template <const auto& Table>
bool InTableBranchless(std::uint32_t crc) {
    const std::uint32_t* base = std::data(Table);
    // Invariant: the last value not above crc, if any, lies in base[0, n).
    for (std::size_t n = std::size(Table); n > 1;) {
        const std::size_t half = n / 2;
        base = base[half] <= crc ? base + half : base;
        n -= half;
    }
    return *base == crc;
}

constexpr std::size_t kQueryCount = 4096;

// Values of the table in random order, or random values below 0x80000000 outside it.
template <std::size_t N>
std::vector<std::uint32_t> Queries(const std::array<std::uint32_t, N>& table, bool hits) {
    std::mt19937 rng(hits ? 0xC0FFEEu : 0xBADF00Du);
    std::vector<std::uint32_t> queries;
    queries.reserve(kQueryCount);
    while (queries.size() < kQueryCount) {
        if (hits) {
            queries.push_back(table[rng() % N]);
        } else {
            const std::uint32_t value = static_cast<std::uint32_t>(rng()) & 0x7FFFFFFFu;
            if (!std::binary_search(table.begin(), table.end(), value)) queries.push_back(value);
        }
    }
    return queries;
}

template <typename Lookup>
void Run(benchmark::State& state, const std::vector<std::uint32_t>& queries, Lookup lookup) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup(queries[i]));
        i = (i + 1) % kQueryCount;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

template <const auto& Table, bool Hits>
void BM_Bisection(benchmark::State& state) {
    const auto queries = Queries(Table, Hits);
    Run(state, queries, InTable<Table>);
}

template <const auto& Table, bool Hits>
void BM_BranchlessBisection(benchmark::State& state) {
    const auto queries = Queries(Table, Hits);
    Run(state, queries, InTableBranchless<Table>);
}

template <bool Hits>
void BM_IsKnownShader(benchmark::State& state) {
    const auto queries = Queries(kKnown12, Hits);
    Run(state, queries, zeb9::IsKnownShader);
}

template <const auto& Table, bool Hits>
void BM_Set(benchmark::State& state) {
    const std::set<std::uint32_t> set(Table.begin(), Table.end());
    const auto queries = Queries(Table, Hits);
    Run(state, queries, [&set](std::uint32_t crc) { return set.find(crc) != set.end(); });
}

template <const auto& Table, bool Hits>
void BM_UnorderedSet(benchmark::State& state) {
    const std::unordered_set<std::uint32_t> set(Table.begin(), Table.end());
    const auto queries = Queries(Table, Hits);
    Run(state, queries, [&set](std::uint32_t crc) { return set.find(crc) != set.end(); });
}

double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

#define ZEB9_SET_BENCH(function, name) BENCHMARK(function)->Name(name)->ComputeStatistics("min", &Fastest)

ZEB9_SET_BENCH(BM_IsKnownShader<true>, "known12/IsKnownShader/hit");
ZEB9_SET_BENCH(BM_IsKnownShader<false>, "known12/IsKnownShader/miss");
ZEB9_SET_BENCH((BM_Bisection<kKnown12, true>), "known12/bisection/hit");
ZEB9_SET_BENCH((BM_Bisection<kKnown12, false>), "known12/bisection/miss");
ZEB9_SET_BENCH((BM_BranchlessBisection<kKnown12, true>), "known12/branchless-bisection/hit");
ZEB9_SET_BENCH((BM_BranchlessBisection<kKnown12, false>), "known12/branchless-bisection/miss");
ZEB9_SET_BENCH((BM_Set<kKnown12, true>), "known12/std::set/hit");
ZEB9_SET_BENCH((BM_Set<kKnown12, false>), "known12/std::set/miss");
ZEB9_SET_BENCH((BM_UnorderedSet<kKnown12, true>), "known12/std::unordered_set/hit");
ZEB9_SET_BENCH((BM_UnorderedSet<kKnown12, false>), "known12/std::unordered_set/miss");
ZEB9_SET_BENCH((BM_Bisection<kSynthetic348, true>), "synthetic348/bisection/hit");
ZEB9_SET_BENCH((BM_Bisection<kSynthetic348, false>), "synthetic348/bisection/miss");
ZEB9_SET_BENCH((BM_BranchlessBisection<kSynthetic348, true>), "synthetic348/branchless-bisection/hit");
ZEB9_SET_BENCH((BM_BranchlessBisection<kSynthetic348, false>), "synthetic348/branchless-bisection/miss");
ZEB9_SET_BENCH((BM_Set<kSynthetic348, true>), "synthetic348/std::set/hit");
ZEB9_SET_BENCH((BM_Set<kSynthetic348, false>), "synthetic348/std::set/miss");
ZEB9_SET_BENCH((BM_UnorderedSet<kSynthetic348, true>), "synthetic348/std::unordered_set/hit");
ZEB9_SET_BENCH((BM_UnorderedSet<kSynthetic348, false>), "synthetic348/std::unordered_set/miss");

}  // namespace

int main(int argc, char** argv) {
    for (const std::uint32_t crc : kKnown12) {
        if (!zeb9::IsKnownShader(crc)) {
            std::fprintf(stderr, "the library does not know 0x%08X: this copy of its table is stale\n", crc);
            return 1;
        }
    }
    for (const std::uint32_t crc : Queries(kKnown12, false)) {
        if (zeb9::IsKnownShader(crc)) {
            std::fprintf(stderr, "the library knows 0x%08X, which this copy of its table lacks\n", crc);
            return 1;
        }
    }
    // The branchless form must answer as the bisection does, on every query used.
    for (const bool hits : {true, false}) {
        for (const std::uint32_t crc : Queries(kKnown12, hits)) {
            if (InTableBranchless<kKnown12>(crc) != InTable<kKnown12>(crc)) return 1;
        }
        for (const std::uint32_t crc : Queries(kSynthetic348, hits)) {
            if (InTableBranchless<kSynthetic348>(crc) != InTable<kSynthetic348>(crc)) return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
