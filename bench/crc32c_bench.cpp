// The shader checksums over shader-sized inputs: each CRC-32C form forced
// (Crc32c/<form>), as Crc32c dispatches it (Crc32c/Dispatched), the fingerprint
// (ShaderFingerprint), the previous forms and fingerprint they replaced, frozen in
// previous/ (Crc32cPrevious/<form>, ShaderFingerprintPrevious), and ISA-L's
// crc32_iscsi (IsalCrc32cIscsi), each in two modes: back to back (<name>/<bytes>),
// where one call's work overlaps the next, and one at a time
// (<name>/latency/<bytes>), where each call's input depends on the previous
// result, as a creation waits for its CRC.
//
// Counters, each from alternating short slices after the benchmark's own loop,
// fastest slice against fastest slice, so that a change of clock speed or a
// neighbour's burst of work falls on all alike:
// - time_vs_previous: the time over the previous form of the same name in the same
//   mode (Crc32c/<form>, Crc32c/Dispatched, ShaderFingerprint); below 1 it is faster.
// - time_vs_isal: the time over ISA-L's in the same mode.
// - bytes_per_cycle (cycles_per_token for the fingerprint): against the core
//   clock, measured by a chain of dependent additions between the slices, as the
//   time-stamp counter need not follow the core clock.
#include <benchmark/benchmark.h>
#include <isa-l/crc.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "checksums/crc32c.hpp"
#include "checksums/shader_fingerprint.hpp"
#include "crc32c_previous.hpp"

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

std::uint32_t PreviousFingerprint(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    return static_cast<std::uint32_t>(zeb9::previous::ShaderFingerprint(tokens, sizeInBytes));
}

enum class Mode { kThroughput, kLatency };

// `calls` calls over the same bytes. One at a time, each call starts from an address
// computed from the previous result (plus a zero the compiler cannot see), so that
// none of its loads can begin before that result is known.
std::uint32_t Run(Mode mode, zeb9::Crc32cFunction checksum, const std::uint32_t* tokens, std::uint32_t bytes,
                  benchmark::IterationCount calls) {
    std::uint32_t crc = 0;
    if (mode == Mode::kThroughput) {
        for (benchmark::IterationCount i = 0; i < calls; ++i) {
            benchmark::DoNotOptimize(tokens);
            crc = checksum(tokens, bytes);
            benchmark::DoNotOptimize(crc);
        }
        return crc;
    }
    std::uint32_t zero = 0;
    benchmark::DoNotOptimize(zero);
    for (benchmark::IterationCount i = 0; i < calls; ++i) {
        crc = checksum(tokens + (crc & zero), bytes);
    }
    return crc;
}

double Seconds(Mode mode, zeb9::Crc32cFunction checksum, const std::uint32_t* tokens, std::uint32_t bytes,
               benchmark::IterationCount calls) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Run(mode, checksum, tokens, bytes, calls));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The core clock: additions each waiting for the one before run one a cycle.
double CoreHertz() {
    constexpr std::int64_t kRounds = 1 << 17;
    constexpr int kAddsPerRound = 8;
    std::uint64_t x = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < kRounds; ++i) {
#if defined(__GNUC__)
        asm volatile(
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
            : "+r"(x));
#else
#error "the clock's chain of additions is written for GCC and Clang"
#endif
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(x);
    return static_cast<double>(kRounds * kAddsPerRound) / seconds;
}

struct Subject {
    zeb9::Crc32cFunction checksum;
    bool (*available)() noexcept;
    // Null where there is no previous form to compare with.
    zeb9::Crc32cFunction previous;
    bool perToken;
};

constexpr int kRatioSlices = 32;

void Checksum(benchmark::State& state, Subject subject, Mode mode) {
    if (subject.available != nullptr && !subject.available()) {
        state.SkipWithError("this processor lacks the form's instructions");
        return;
    }
    const auto bytes = static_cast<std::uint32_t>(state.range(0));
    const std::uint32_t* tokens = Tokens().data();
    std::uint32_t zero = 0;
    benchmark::DoNotOptimize(zero);
    std::uint32_t crc = 0;
    for (auto _ : state) {
        if (mode == Mode::kThroughput) {
            benchmark::DoNotOptimize(tokens);
            benchmark::DoNotOptimize(subject.checksum(tokens, bytes));
        } else {
            crc = subject.checksum(tokens + (crc & zero), bytes);
        }
    }
    benchmark::DoNotOptimize(crc);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);

    const benchmark::IterationCount slice = std::max<benchmark::IterationCount>(1, state.iterations() / 128);
    double ours = 1e30;
    double previous = 1e30;
    double isal = 1e30;
    double hertz = 0;
    for (int i = 0; i < kRatioSlices; ++i) {
        ours = std::min(ours, Seconds(mode, subject.checksum, tokens, bytes, slice));
        if (subject.previous != nullptr)
            previous = std::min(previous, Seconds(mode, subject.previous, tokens, bytes, slice));
        if (subject.checksum != &IsaL) isal = std::min(isal, Seconds(mode, &IsaL, tokens, bytes, slice));
        hertz = std::max(hertz, CoreHertz());
    }
    // Every run has every counter, as the CSV output needs: not a number where one
    // does not apply.
    const double none = std::numeric_limits<double>::quiet_NaN();
    const double cycles = ours * hertz / static_cast<double>(slice);
    state.counters["bytes_per_cycle"] = subject.perToken ? none : bytes / cycles;
    state.counters["cycles_per_token"] = subject.perToken ? cycles / (bytes / 4) : none;
    state.counters["time_vs_previous"] = subject.previous != nullptr ? ours / previous : none;
    state.counters["time_vs_isal"] = subject.checksum != &IsaL ? ours / isal : none;
}

// With --benchmark_repetitions, the fastest repetition is the one least
// disturbed by the rest of the machine.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void Register(const std::string& name, Subject subject) {
    for (const Mode mode : {Mode::kThroughput, Mode::kLatency}) {
        const std::string full = mode == Mode::kThroughput ? name : name + "/latency";
        auto* b = benchmark::RegisterBenchmark(full.c_str(), Checksum, subject, mode);
        for (const std::int64_t bytes : {20, 64, 128, 256, 392, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536}) {
            b->Arg(bytes);
        }
        b->ComputeStatistics("min", &Fastest);
    }
}

// The previous form of the same name, or null.
zeb9::Crc32cFunction PreviousForm(const char* name) {
    for (const zeb9::Crc32cForm& form : zeb9::previous::kCrc32cForms) {
        if (std::strcmp(form.name, name) == 0 && form.crc != &zeb9::Crc32cTable) return form.crc;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t* tokens = Tokens().data();
    for (std::uint32_t bytes = 0; bytes <= kMaxBytes; bytes += 4) {
        if (IsaL(tokens, bytes) != zeb9::Crc32cTable(tokens, bytes)) {
            std::fprintf(stderr, "crc32_iscsi differs from Crc32cTable over %u bytes\n", bytes);
            return 1;
        }
        if (zeb9::previous::Crc32c(tokens, bytes) != zeb9::Crc32c(tokens, bytes) ||
            zeb9::previous::ShaderFingerprint(tokens, bytes) != zeb9::ShaderFingerprint(tokens, bytes)) {
            std::fprintf(stderr, "the previous checksums differ from the library's over %u bytes\n", bytes);
            return 1;
        }
    }
    for (const zeb9::Crc32cForm& form : zeb9::kCrc32cForms) {
        Register(std::string("Crc32c/") + form.name, {form.crc, form.available, PreviousForm(form.name), false});
    }
    Register("Crc32c/Dispatched", {&zeb9::Crc32c, nullptr, &zeb9::previous::Crc32c, false});
    for (const zeb9::Crc32cForm& form : zeb9::previous::kCrc32cForms) {
        if (form.crc == &zeb9::Crc32cTable) continue;
        Register(std::string("Crc32cPrevious/") + form.name, {form.crc, form.available, nullptr, false});
    }
    Register("Crc32cPrevious/Dispatched", {&zeb9::previous::Crc32c, nullptr, nullptr, false});
    Register("ShaderFingerprint", {&Fingerprint, nullptr, &PreviousFingerprint, true});
    Register("ShaderFingerprintPrevious", {&PreviousFingerprint, nullptr, nullptr, true});
    Register("IsalCrc32cIscsi", {&IsaL, nullptr, nullptr, false});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
