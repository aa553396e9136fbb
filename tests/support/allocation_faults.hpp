// Failing the library's allocations from outside it: this test program replaces the
// global operator new, which the Linux build of the library resolves to. The DLL
// carries its own runtime, so there the faults cannot reach it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeb9::test {

bool AllocationFaultsReachLibrary();

// Makes the next allocation made outside the simulator fail, once.
void FailNextLibraryAllocation();

// Whether the armed failure has happened; disarms it.
bool TakeInjectedFailure();

// Watches for the release of one block, such as a device shim.
void WatchRelease(const void* block);
bool WatchedBlockReleased();

// Marks a call into the library: allocations made inside it, outside the simulator's own
// code, are the library's. Those are counted, can be failed by number, and are tracked
// until released.
class LibraryCallScope {
public:
    LibraryCallScope();
    ~LibraryCallScope();
    LibraryCallScope(const LibraryCallScope&) = delete;
    LibraryCallScope& operator=(const LibraryCallScope&) = delete;
};

// Starts counting the library's allocation attempts from zero; attempt number failAt
// (from 1) fails, 0 fails none.
void CountLibraryAllocations(std::uint64_t failAt);
std::uint64_t LibraryAllocationAttempts();
// Blocks the library has allocated and not released.
std::size_t LiveLibraryBlocks();

}  // namespace zeb9::test
