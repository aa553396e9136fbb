/*
 * Every replaced operator new ends in Allocate and every operator delete in Release, which share
 * the plain globals below. Two kinds of failure sit side by side: a one-shot armed one, and a
 * numbered one that counts only inside a LibraryCallScope. Blocks obtained inside a scope enter a
 * fixed table, and a release from anywhere takes them out, so the remainder is what the library
 * still holds.
 */
#include "support/allocation_faults.hpp"

#include <cstdlib>
#include <new>

#include "simulated_host.hpp"

namespace zeb9::test {

namespace {

bool armed = false;
bool injected = false;
const void* watched = nullptr;
bool watchedReleased = false;

// A depth rather than a flag, so that leaving a nested scope keeps the outer one in force.
int libraryCallDepth = 0;
std::uint64_t failAttempt = 0;
std::uint64_t attempts = 0;
// A fixed table, since the tracker must not allocate; a test holds far fewer blocks.
constexpr std::size_t kTrackedCapacity = 8192;
void* liveBlocks[kTrackedCapacity];
std::size_t liveCount = 0;
bool trackingOverflowed = false;

bool ShouldFail() {
    if (!armed || sim::InSimulatorCode()) return false;
    armed = false;
    injected = true;
    return true;
}

bool InLibraryCode() { return libraryCallDepth > 0 && !sim::InSimulatorCode(); }

void* Allocate(std::size_t size) {
    // An armed failure returns before the counter, so it does not use up an attempt number.
    if (ShouldFail()) return nullptr;
    const bool library = InLibraryCode();
    // Counts first, then compares: with failAttempt 3, two attempts pass and the third fails. The
    // short circuit keeps allocations outside the library uncounted.
    if (library && ++attempts == failAttempt) return nullptr;
    // malloc(0) may return null, which would pass for a failed allocation.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (library && block != nullptr) {
        if (liveCount < kTrackedCapacity) {
            liveBlocks[liveCount++] = block;
        } else {
            trackingOverflowed = true;
        }
    }
    return block;
}

void Release(void* block) {
    if (block == nullptr) return;
    if (block == watched) watchedReleased = true;
    for (std::size_t i = liveCount; i-- > 0;) {
        if (liveBlocks[i] == block) {
            // The last entry fills the gap, so order is lost: releasing A from A, B, C leaves C,
            // B.
            liveBlocks[i] = liveBlocks[--liveCount];
            break;
        }
    }
    std::free(block);
}

}  // namespace

void WatchRelease(const void* block) {
    watched = block;
    watchedReleased = false;
}

bool WatchedBlockReleased() { return watchedReleased; }

bool AllocationFaultsReachLibrary() {
#if defined(_WIN32)
    return false;
#else
    return true;
#endif
}

void FailNextLibraryAllocation() {
    armed = true;
    injected = false;
}

bool TakeInjectedFailure() {
    armed = false;
    return injected;
}

LibraryCallScope::LibraryCallScope() { ++libraryCallDepth; }
LibraryCallScope::~LibraryCallScope() { --libraryCallDepth; }

void CountLibraryAllocations(std::uint64_t failAt) {
    failAttempt = failAt;
    attempts = 0;
}

std::uint64_t LibraryAllocationAttempts() { return attempts; }

// An overflowed table can no longer prove a release, so it reports a leak.
std::size_t LiveLibraryBlocks() { return trackingOverflowed ? kTrackedCapacity + 1 : liveCount; }

}  // namespace zeb9::test

void* operator new(std::size_t size) {
    if (void* p = zeb9::test::Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return zeb9::test::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return zeb9::test::Allocate(size); }
void operator delete(void* p) noexcept { zeb9::test::Release(p); }
void operator delete[](void* p) noexcept { zeb9::test::Release(p); }
void operator delete(void* p, std::size_t) noexcept { zeb9::test::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { zeb9::test::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { zeb9::test::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { zeb9::test::Release(p); }
