/*
 * Gives the process a fresh folder under the recordings root and creates its mapped file there.
 * The environment may name the root and the file's size; the folder's name joins the cleaned
 * executable name and the process id. Failure is a null pointer, which may come after the folder
 * was made.
 */
#include "trace/proxy_files.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "trace/trace_format.hpp"

namespace zeb9::trace {

namespace {

std::uint64_t CapacityFromEnvironment() noexcept {
    platform::Path value;
    std::uint64_t mebibytes = kDefaultCapacityMiB;
    if (platform::EnvironmentValue(kCapacityVariable, value)) {
        // Path characters are wide on Windows while strtoull takes char; the last element stays
        // zero, so at most 31 characters are read.
        char digits[32] = {};
        for (std::size_t i = 0; i + 1 < sizeof digits && i < value.length; ++i)
            digits[i] = static_cast<char>(value.text[i]);
        const unsigned long long asked = std::strtoull(digits, nullptr, 10);
        // Text that does not start with a number parses as 0 and keeps the default.
        if (asked > 0) mebibytes = asked;
    }
    // Compared in MiB before the shift, so a huge value cannot overflow; 4096, if below the limit,
    // becomes 4294967296 bytes.
    const std::uint64_t bytes = mebibytes < kMaximumCapacity >> 20 ? mebibytes << 20 : kMaximumCapacity;
    return bytes < 2 * kFileHeaderSize ? 2 * kFileHeaderSize : bytes / kRecordAlignment * kRecordAlignment;
}

// The executable's name as a folder name: letters, digits, dot, dash and underscore kept.
void FolderNameOf(const char* executableName, char (&name)[96]) noexcept {
    // Works on bytes, so a two-byte UTF-8 letter becomes two underscores; "my game.exe" becomes
    // "my_game.exe".
    std::size_t length = 0;
    for (const char* at = executableName; *at != '\0' && length + 1 < sizeof name; ++at) {
        const char c = *at;
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        name[length++] = kept ? c : '_';
    }
    if (length == 0) name[length++] = '_';
    name[length] = '\0';
}

}  // namespace

void* OpenRecordingFile(const char* executableName, platform::Path& folder, std::uint64_t& capacity) noexcept {
    platform::Path root;
    if (!platform::EnvironmentValue(kRecordingsRootVariable, root) && !platform::DefaultRecordingsRoot(root))
        return nullptr;
    if (platform::MakeFolder(root) == platform::MadeFolder::Failed) return nullptr;
    char name[96];
    FolderNameOf(executableName, name);
    const std::uint64_t process = platform::CurrentProcessId();
    // Process ids are reused, so the name may be taken: only Existed moves on to the next suffix,
    // up to -99.
    for (unsigned attempt = 1; attempt < 100; ++attempt) {
        char leaf[160];
        if (attempt == 1) {
            std::snprintf(leaf, sizeof leaf, "%s-%" PRIu64, name, process);
        } else {
            std::snprintf(leaf, sizeof leaf, "%s-%" PRIu64 "-%u", name, process, attempt);
        }
        folder = root;
        if (!folder.appendSeparator() || !folder.append(leaf)) return nullptr;
        const platform::MadeFolder made = platform::MakeFolder(folder);
        if (made == platform::MadeFolder::Existed) continue;
        if (made == platform::MadeFolder::Failed || !folder.appendSeparator()) return nullptr;
        platform::Path file = folder;
        if (!file.append(kRecordsFileName)) return nullptr;
        capacity = CapacityFromEnvironment();
        return platform::CreateMappedFile(file, capacity);
    }
    return nullptr;
}

}  // namespace zeb9::trace
