#include <windows.h>

#include "platform/executable_path.hpp"

namespace zeb9::platform {

bool ReadExecutablePath(char* path, std::size_t size) noexcept {
    // A cut path comes back as the buffer's size; 0 is a failure.
    const DWORD length = GetModuleFileNameA(nullptr, path, static_cast<DWORD>(size));
    return length != 0 && length < size;
}

// GetModuleFileNameA gives the path in the ANSI code page, the one this tests against.
bool BeginsDoubleByteCharacter(unsigned char byte) noexcept { return IsDBCSLeadByte(byte) != FALSE; }

}  // namespace zeb9::platform
