#include <unistd.h>

#include "platform/executable_path.hpp"

namespace zeb9::platform {

bool ReadExecutablePath(char* path, std::size_t size) noexcept {
    // readlink neither terminates nor reports a cut: a path that fills the whole buffer
    // may have been cut, as on Windows one that leaves no room for the terminator.
    const ssize_t length = readlink("/proc/self/exe", path, size);
    if (length < 0 || static_cast<std::size_t>(length) >= size) return false;
    path[length] = '\0';
    return true;
}

bool BeginsDoubleByteCharacter(unsigned char) noexcept { return false; }

}  // namespace zeb9::platform
