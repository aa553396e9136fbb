// Loads the built library as a host does and finds its export.
#pragma once

#include <cstdint>
#include <string>

#include "ddi/adapter.hpp"

namespace zeb9::sim {

using OpenZEB9Function = std::int32_t(ZEB9_APIENTRY*)(ddi::D3DDDIARG_OPENADAPTER* pOpenData);

class Zeb9Library {
public:
    // The library's file in the folder of the running executable.
    static std::string PathBesideExecutable();

    explicit Zeb9Library(const std::string& path);
    ~Zeb9Library();
    Zeb9Library(const Zeb9Library&) = delete;
    Zeb9Library& operator=(const Zeb9Library&) = delete;

    bool loaded() const { return openZEB9_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    OpenZEB9Function openZEB9() const { return openZEB9_; }
    // The version text the library's file carries, empty when it carries none.
    std::string version() const;

private:
    std::string path_;
    std::string error_;
    void* module_ = nullptr;
    OpenZEB9Function openZEB9_ = nullptr;
};

}  // namespace zeb9::sim
