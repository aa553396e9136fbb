#include "platform/executable_path.hpp"

#include <unistd.h>

namespace zeb9::platform {

void ReadExecutablePath(char* path, std::size_t size) noexcept {
    if (size == 0) return;
    // readlink neither terminates nor reports a cut; it stops at the buffer's end.
    const ssize_t length = readlink("/proc/self/exe", path, size - 1);
    if (length >= 0) path[length] = '\0';
}

}  // namespace zeb9::platform
