#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "platform.hpp"

namespace zeb9::sim::platform {

std::string ExecutablePath() {
    char path[PATH_MAX] = {};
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
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) error = dlerror();
    return module;
}

void* FindSymbol(void* module, const char* name) { return dlsym(module, name); }

void UnloadModule(void* module) { dlclose(module); }

}  // namespace zeb9::sim::platform
