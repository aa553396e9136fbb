#include "entry/process_name.hpp"

#include "platform/executable_path.hpp"

namespace zeb9 {

namespace {

// The next character after the one at p: two bytes on for a double-byte character whose
// second byte is there (a first byte at the end is a character of its own).
const char* NextCharacter(const char* p, DoubleByteTest beginsDoubleByte) noexcept {
    return beginsDoubleByte(static_cast<unsigned char>(*p)) && p[1] != '\0' ? p + 2 : p + 1;
}

constexpr unsigned char FoldAscii(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

}  // namespace

void BaseNameOf(const char* path, char* name, std::size_t nameSize, DoubleByteTest beginsDoubleByte) noexcept {
    if (nameSize == 0) return;
    if (path[0] != '\0' && path[1] == ':') path += 2;
    const char* start = path;
    for (const char* p = path; *p != '\0'; p = NextCharacter(p, beginsDoubleByte)) {
        if (*p == '/' || *p == '\\') start = p + 1;
    }
    const char* end = nullptr;
    const char* p = start;
    for (; *p != '\0'; p = NextCharacter(p, beginsDoubleByte)) {
        if (*p == '.') end = p;
    }
    if (end == nullptr) end = p;
    std::size_t length = 0;
    for (; start + length != end && length + 1 < nameSize; ++length) name[length] = start[length];
    name[length] = '\0';
}

bool EqualIgnoringAsciiCase(const char* a, const char* b) noexcept {
    for (;; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b)) return false;
        // The bytes are equal here, so one null ends both strings; cs against csgo has already
        // failed above.
        if (*a == '\0') return true;
    }
}

void ReadProcessBaseName(char (&name)[kPathBufferSize]) noexcept {
    char path[kPathBufferSize] = {};
    name[0] = '\0';
    // The base name of a cut path could be any folder's, such as "csgo" of ...\csgo\hl2.exe.
    if (platform::ReadExecutablePath(path, sizeof path)) {
        BaseNameOf(path, name, sizeof name, platform::BeginsDoubleByteCharacter);
    }
}

}  // namespace zeb9
