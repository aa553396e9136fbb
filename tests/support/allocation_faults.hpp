// Failing the library's allocations from outside it: this test program replaces the
// global operator new, which the Linux build of the library resolves to. The DLL
// carries its own runtime, so there the faults cannot reach it.
#pragma once

namespace zeb9::test {

bool AllocationFaultsReachLibrary();

// Makes the next allocation made outside the simulator fail, once.
void FailNextLibraryAllocation();

// Whether the armed failure has happened; disarms it.
bool TakeInjectedFailure();

// Watches for the release of one block, such as a device shim.
void WatchRelease(const void* block);
bool WatchedBlockReleased();

}  // namespace zeb9::test
