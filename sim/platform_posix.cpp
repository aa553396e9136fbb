/*
 * Implements the platform functions for Linux, with /proc, the dynamic loader and mmap.
 */
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>

#include "platform.hpp"

namespace zeb9::sim::platform {

std::string ExecutablePath() {
    char path[PATH_MAX] = {};
    // readlink adds no terminator, so the returned length sets the end of the string.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length <= 0 ? std::string{} : std::string(path, static_cast<std::size_t>(length));
}

std::string ExecutableDirectory() {
    const std::string path = ExecutablePath();
    if (path.empty()) return "./";
    return path.substr(0, path.rfind('/') + 1);
}

const char* LibraryFileName() { return "libzeb9.so"; }

void* LoadModule(const std::string& path, std::string& error) {
    // RTLD_NOW resolves the symbols during loading, so a missing one fails here with a message and
    // not at a later call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) error = dlerror();
    return module;
}

void* FindSymbol(void* module, const char* name) { return dlsym(module, name); }

void UnloadModule(void* module) { dlclose(module); }

namespace {

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
// The pages that hold size bytes, then the guard page.
std::size_t MappedSize(std::size_t size) { return (size + PageSize() - 1) / PageSize() * PageSize() + PageSize(); }

}  // namespace

// With 4096-byte pages and size 100, 8192 bytes are mapped and the block starts at 3996, ending
// exactly at the guard page.
void* AllocateBeforeGuardPage(std::size_t size) {
    const std::size_t mapped = MappedSize(size);
    void* pages = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return nullptr;
    auto* bytes = static_cast<unsigned char*>(pages);
    mprotect(bytes + mapped - PageSize(), PageSize(), PROT_NONE);
    return bytes + mapped - PageSize() - size;
}

// The size must be the one allocated with, as the start of the mapping is computed from it: 3996 +
// 100 + 4096 - 8192 is 0.
void ReleaseBeforeGuardPage(void* block, std::size_t size) {
    const std::size_t mapped = MappedSize(size);
    munmap(static_cast<unsigned char*>(block) + size + PageSize() - mapped, mapped);
}

}  // namespace zeb9::sim::platform
