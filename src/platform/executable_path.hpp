// The one question the library asks the operating system.
#pragma once

#include <cstddef>

namespace zeb9::platform {

// Writes the full path of the process's executable file (not the library's) into
// path, cut to size - 1 characters and terminated; leaves it as it was on failure.
void ReadExecutablePath(char* path, std::size_t size) noexcept;

}  // namespace zeb9::platform
