// What the library asks the operating system: the executable's path, and how its bytes make
// characters.
#pragma once

#include <cstddef>

namespace zeb9::platform {

// Writes the full path of the process's executable file (not the library's) into path,
// terminated, and says whether it was read whole: false when it fills the buffer (the
// system cut it) or cannot be read, and then the buffer holds nothing to use.
bool ReadExecutablePath(char* path, std::size_t size) noexcept;

// Whether the byte begins a double-byte character in the code page the path is read in, the
// system's ANSI code page on Windows; the byte after it is then part of the character, a 0x5C
// among them. A Linux path has none.
bool BeginsDoubleByteCharacter(unsigned char byte) noexcept;

}  // namespace zeb9::platform
