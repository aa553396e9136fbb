// The differential harness with seeded random bytes, in a process named for one
// application (or none), against the real library beside this program.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "differential/session.hpp"
#include "platform.hpp"
#include "support/allocation_faults.hpp"
#include "zeb9_library.hpp"

namespace zeb9::differential {
namespace {

// A whole decimal number from least up, or fallback when unset. Anything else ends the
// program with a message and exit status 2: -5 would otherwise run for ever, and "abc"
// replay sequence 0.
std::uint64_t EnvironmentNumber(const char* name, std::uint64_t fallback, std::uint64_t least) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    const char* end = text + std::strlen(text);
    std::uint64_t value = 0;
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc{} || stop != end || value < least) {
        std::fprintf(stderr, "%s must be a whole number from %llu to %llu, not '%s'\n", name,
                     static_cast<unsigned long long>(least),
                     static_cast<unsigned long long>(std::numeric_limits<std::uint64_t>::max()), text);
        std::exit(2);
    }
    return value;
}

// ZEB9_DIFFERENTIAL_CALLS sets how many runtime calls to make (at least), and
// ZEB9_DIFFERENTIAL_SEED the first sequence's seed, to replay a reported one. Read as the
// program starts, so that a mistake stops it before any test does.
struct Settings {
    std::uint64_t targetCalls;
    std::uint64_t firstSeed;
};
const Settings kSettings{EnvironmentNumber("ZEB9_DIFFERENTIAL_CALLS", 100000, 1),
                         EnvironmentNumber("ZEB9_DIFFERENTIAL_SEED", 1, 0)};

TEST(DifferentialSeeded, EverySequenceAgreesWithTheModel) {
    sim::Zeb9Library library(sim::Zeb9Library::PathBesideExecutable());
    ASSERT_TRUE(library.loaded()) << library.error();
    SessionConfig config;
    config.openZEB9 = library.openZEB9();
    config.executablePath = sim::platform::ExecutablePath();
    config.allocationFaults = test::AllocationFaultsReachLibrary();

    const std::uint64_t targetCalls = kSettings.targetCalls;
    const std::uint64_t firstSeed = kSettings.firstSeed;
    std::uint64_t calls = 0;
    std::uint64_t sequences = 0;
    std::uint8_t sitesTried = 0;
    std::uint8_t sitesFailed = 0;
    std::vector<std::uint8_t> bytes(65536);
    for (std::uint64_t seed = firstSeed; calls < targetCalls; ++seed) {
        std::mt19937_64 random(seed);
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
        ByteSource input(bytes);
        // The library's first seven allocation attempts fail in turn, one a sequence.
        config.failAllocation = seed % 8;
        const SessionOutcome outcome = RunSession(input, config);
        ASSERT_FALSE(outcome.diverged) << "sequence of seed " << seed << " (replay with ZEB9_DIFFERENTIAL_SEED=" << seed
                                       << ")\n"
                                       << outcome.report;
        calls += outcome.runtimeCalls;
        ++sequences;
        sitesTried |= outcome.allocationSitesTried;
        sitesFailed |= outcome.allocationSitesFailed;
    }
    // Every place this application's library allocates was made to fail at least once.
    if (config.allocationFaults) {
        EXPECT_EQ(sitesFailed, sitesTried);
    }
    RecordProperty("runtime_calls", std::to_string(calls));
    std::printf("%llu runtime calls in %llu sequences, as %s; allocation sites tried %#x, failed %#x\n",
                static_cast<unsigned long long>(calls), static_cast<unsigned long long>(sequences),
                config.executablePath.c_str(), sitesTried, sitesFailed);
}

}  // namespace
}  // namespace zeb9::differential
