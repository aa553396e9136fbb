/*
 * Loading happens once, in the constructor: afterwards either openZEB9_ holds the export or it is
 * null and loaded() is false. The module stays loaded for the object's life, so the function
 * pointer must not be used after it. The version is found by scanning the file on disk and needs
 * no successful load.
 */
#include "zeb9_library.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "entry/library_version.hpp"
#include "file_bytes.hpp"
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
        // module_ stays set here, so the destructor still unloads a library that lacks the export.
        error_ = "no export OpenZEB9 in " + path;
        return;
    }
    // Object and function pointers share one representation on both platforms.
    openZEB9_ = reinterpret_cast<OpenZEB9Function>(symbol);
}

std::string Zeb9Library::version() const {
    std::vector<unsigned char> file;
    std::string unreadable;
    if (!ReadFileBytes(path_, file, unreadable)) return {};
    const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
    constexpr std::string_view marker = ZEB9_LIBRARY_VERSION_MARKER;
    const std::size_t at = bytes.find(marker);
    if (at == std::string_view::npos) return {};
    const std::size_t begin = at + marker.size();
    // The text ends at the next NUL or, as npos exceeds the size, at the end of the file: begin
    // 110 and a NUL at 115 give five characters.
    return std::string(bytes.substr(begin, std::min(bytes.find('\0', begin), bytes.size()) - begin));
}

Zeb9Library::~Zeb9Library() {
    if (module_ != nullptr) platform::UnloadModule(module_);
}

}  // namespace zeb9::sim
