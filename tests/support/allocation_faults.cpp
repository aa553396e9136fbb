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

bool ShouldFail() {
    if (!armed || sim::InSimulatorCode()) return false;
    armed = false;
    injected = true;
    return true;
}

void* Allocate(std::size_t size) {
    if (ShouldFail()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void Release(void* block) {
    if (block != nullptr && block == watched) watchedReleased = true;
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
