// What the proxy asks of the operating system. Paths are the system's own characters (UTF-16
// on Windows, bytes elsewhere) in fixed buffers: nothing here allocates or throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeb9::trace::platform {

#ifdef _WIN32
using PathChar = wchar_t;
inline constexpr PathChar kSeparator = L'\\';
#else
using PathChar = char;
inline constexpr PathChar kSeparator = '/';
#endif

struct Path {
    static constexpr std::size_t kCapacity = 1024;
    PathChar text[kCapacity] = {};
    std::size_t length = 0;

    // Each returns false, leaving the path as it was, when the result would not fit.
    template <typename Char>
    bool append(const Char* more) noexcept {
        std::size_t added = 0;
        while (more[added] != 0) ++added;
        if (length + added >= kCapacity) return false;
        for (std::size_t i = 0; i < added; ++i) text[length + i] = static_cast<PathChar>(more[i]);
        length += added;
        text[length] = 0;
        return true;
    }
    bool appendSeparator() noexcept {
        if (length > 0 && (text[length - 1] == kSeparator || text[length - 1] == PathChar{'/'})) return true;
        const PathChar separator[2] = {kSeparator, 0};
        return append(separator);
    }
};

std::uint32_t CurrentThreadId() noexcept;
void YieldThread() noexcept;
void SleepMilliseconds(unsigned milliseconds) noexcept;

// Runs body(argument) on a thread of its own, for the rest of the process: the proxy's file stays
// loaded from then on, so that the thread never runs where its code was. False when it cannot.
bool StartBackgroundThread(void (*body)(void*), void* argument) noexcept;
std::uint64_t CurrentProcessId() noexcept;
std::uint64_t SecondsSince1970() noexcept;

// The process's executable file name without its folder, as UTF-8; empty when unreadable.
void ExecutableFileName(char (&name)[264]) noexcept;

// The folder of the proxy's own file, with a trailing separator.
bool ProxyFolder(Path& folder) noexcept;

// The environment variable's value; false when it is unset or empty.
bool EnvironmentValue(const char* name, Path& value) noexcept;

// Where recordings go when the environment names no folder: the user's temporary folder.
bool DefaultRecordingsRoot(Path& root) noexcept;

enum class MadeFolder { Created, Existed, Failed };
MadeFolder MakeFolder(const Path& path) noexcept;

// The library at this full path, loaded without any search; null when it cannot be.
void* LoadLibraryAt(const Path& path) noexcept;
void* FindExport(void* module, const char* name) noexcept;

// A new file of `size` zero bytes, mapped for reading and writing for the rest of the process
// (sparse where the file system allows it); null when the file exists or cannot be made.
void* CreateMappedFile(const Path& path, std::uint64_t size) noexcept;

// Has the system make these bytes of a mapped file ready to be written, in one go, so that the
// writes do not each stop at a page fault; a hint, which may do nothing.
void PrepareForWriting(void* begin, std::size_t bytes) noexcept;

// Writes a new file whole; false when it exists already or cannot be written.
bool WriteNewFile(const Path& path, const void* bytes, std::size_t size) noexcept;

// How many of the `bytes` bytes from `address` on the process may touch, counting from the start:
// fewer where an unmapped or protected page begins (on Windows, one it may not write either).
std::size_t AccessibleBytes(const void* address, std::size_t bytes) noexcept;

}  // namespace zeb9::trace::platform
