#include "zeb9_library.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>

#include "entry/library_version.hpp"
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

std::string Zeb9Library::version() const {
    std::ifstream file(path_, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    constexpr std::string_view marker = ZEB9_LIBRARY_VERSION_MARKER;
    const std::size_t at = bytes.find(marker);
    if (at == std::string::npos) return {};
    const std::size_t begin = at + marker.size();
    return bytes.substr(begin, std::min(bytes.find('\0', begin), bytes.size()) - begin);
}

Zeb9Library::~Zeb9Library() {
    if (module_ != nullptr) platform::UnloadModule(module_);
}

}  // namespace zeb9::sim
