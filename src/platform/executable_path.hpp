// The one question the library asks the operating system.
#pragma once

#include <cstddef>

namespace zeb9::platform {

// Writes the full path of the process's executable file (not the library's) into path,
// terminated, and says whether it was read whole: false when it fills the buffer (the
// system cut it) or cannot be read, and then the buffer holds nothing to use.
bool ReadExecutablePath(char* path, std::size_t size) noexcept;

}  // namespace zeb9::platform
