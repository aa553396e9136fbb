// One differential run: a call sequence read from bytes, played through the real library
// and through the reference model, each on its own simulated host, stopping at the first
// difference in what the host received, what the runtime got back or the host's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "byte_source.hpp"
#include "zeb9_library.hpp"

namespace zeb9::differential {

struct SessionConfig {
    // The library's export, and the full path of the executable it will read.
    sim::OpenZEB9Function openZEB9 = nullptr;
    std::string executablePath;
    // Whether this build can fail the library's allocations (the DLL has its own heap).
    bool allocationFaults = false;
    // Which of the library's allocation attempts fails (from 1; 0 none); else the input says.
    std::optional<std::uint64_t> failAllocation;
    // At most this many runtime calls, whatever the input holds.
    std::size_t maxCalls = 600;
};

struct SessionOutcome {
    bool diverged = false;
    std::string report;  // the first difference, with the calls leading to it
    std::size_t runtimeCalls = 0;
    // The library's allocation sites the sequence reached, and those it made fail
    // (sets of model::AllocationSite).
    std::uint8_t allocationSitesTried = 0;
    std::uint8_t allocationSitesFailed = 0;
};

SessionOutcome RunSession(ByteSource& input, const SessionConfig& config);

// An executable path chosen by the input: every key in several spellings and folders,
// near misses, and paths too long for the system's buffer.
std::string ChooseExecutablePath(ByteSource& input);

}  // namespace zeb9::differential
