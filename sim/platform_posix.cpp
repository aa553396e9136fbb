#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "platform.hpp"

namespace zeb9::sim::platform {

std::string ExecutableDirectory() {
    char path[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "./";
    std::string directory(path, static_cast<std::size_t>(length));
    return directory.substr(0, directory.rfind('/') + 1);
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
