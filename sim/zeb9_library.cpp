#include "zeb9_library.hpp"

#include "platform.hpp"

namespace zeb9::sim {

std::string Zeb9Library::PathBesideExecutable() {
    return platform::ExecutableDirectory() + platform::LibraryFileName();
}

Zeb9Library::Zeb9Library(const std::string& path) : path_(path) {
    module_ = platform::LoadModule(path, error_);
    if (module_ == nullptr) return;
    void* symbol = platform::FindSymbol(module_, "OpenZEB9");
    if (symbol == nullptr) {
        error_ = "no export OpenZEB9 in " + path;
        return;
    }
    // Object and function pointers share one representation on both platforms.
    openZEB9_ = reinterpret_cast<OpenZEB9Function>(symbol);
}

Zeb9Library::~Zeb9Library() {
    if (module_ != nullptr) platform::UnloadModule(module_);
}

}  // namespace zeb9::sim
