// How the library names the process it runs in: the base name of its executable.
#pragma once

#include <cstddef>

namespace zeb9 {

// Both the path and the name buffers of the process-name rule hold this many bytes.
inline constexpr std::size_t kPathBufferSize = 260;

// Whether a byte begins a double-byte character, whose second byte is then no separator
// or dot, whatever its value.
using DoubleByteTest = bool (*)(unsigned char byte) noexcept;

// The file name without directory, drive and extension, as the C runtime's path
// splitting gives it: after the last slash or backslash (or a drive colon at index 1),
// up to the last dot, the second bytes of double-byte characters never counting as either.
// Writes at most nameSize - 1 bytes and a terminator.
void BaseNameOf(const char* path, char* name, std::size_t nameSize, DoubleByteTest beginsDoubleByte) noexcept;

// Whole-string comparison folding only the ASCII letters A to Z, as _stricmp does in
// the default locale.
bool EqualIgnoringAsciiCase(const char* a, const char* b) noexcept;

// The base name of this process's executable file, split by the characters of the system's
// code page for paths; empty when the path cannot be read whole.
void ReadProcessBaseName(char (&name)[kPathBufferSize]) noexcept;

}  // namespace zeb9
