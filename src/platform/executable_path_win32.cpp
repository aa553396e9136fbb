#include "platform/executable_path.hpp"

#include <windows.h>

namespace zeb9::platform {

void ReadExecutablePath(char* path, std::size_t size) noexcept {
    // The result is of no use: on failure the caller's cleared buffer stays empty,
    // and a long path is cut and terminated by the system.
    GetModuleFileNameA(nullptr, path, static_cast<DWORD>(size));
}

}  // namespace zeb9::platform
