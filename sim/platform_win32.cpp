#include <windows.h>

#include "platform.hpp"

namespace zeb9::sim::platform {

std::string ExecutablePath() {
    // Tests run from folders deeper than MAX_PATH: grow until the path fits.
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A truncated path reports the full buffer size, so only a smaller length proves that it
        // fitted.
        if (length < path.size()) return path.substr(0, length);
        path.resize(path.size() * 2);
    }
}

std::string ExecutableDirectory() {
    const std::string path = ExecutablePath();
    // Keeps the trailing separator; without any separator npos + 1 wraps to 0 and the result is
    // empty.
    return path.substr(0, path.find_last_of("\\/") + 1);
}

const char* LibraryFileName() { return "zeb9.dll"; }

namespace {

// The system's own words for an error, as the user would read them elsewhere, and its number.
std::string SystemErrorText(DWORD code) {
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words = length > 0 && text != nullptr ? std::string(text, length) : std::string("unknown error");
    LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
    return words + " (error " + std::to_string(code) + ")";
}

}  // namespace

void* LoadModule(const std::string& path, std::string& error) {
    // The wide form, as the narrow one refuses paths of MAX_PATH and more.
    std::wstring widePath(path.size() + 1, L'\0');
    const int length =
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath.data(), static_cast<int>(widePath.size()));
    widePath.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    HMODULE module = LoadLibraryW(widePath.c_str());
    // As dlerror says it: the path, then why.
    if (module == nullptr) error = path + ": " + SystemErrorText(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* FindSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void UnloadModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

namespace {

std::size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}
// The pages that hold size bytes, then the guard page.
std::size_t MappedSize(std::size_t size) { return (size + PageSize() - 1) / PageSize() * PageSize() + PageSize(); }

}  // namespace

void* AllocateBeforeGuardPage(std::size_t size) {
    // With 4096-byte pages, 952 bytes map 8192: the block runs from offset 3144 to 4096, where the
    // guard page starts.
    const std::size_t mapped = MappedSize(size);
    void* pages = VirtualAlloc(nullptr, mapped, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (pages == nullptr) return nullptr;
    auto* bytes = static_cast<unsigned char*>(pages);
    DWORD previous;
    VirtualProtect(bytes + mapped - PageSize(), PageSize(), PAGE_NOACCESS, &previous);
    return bytes + mapped - PageSize() - size;
}

void ReleaseBeforeGuardPage(void* block, std::size_t size) {
    // MEM_RELEASE takes the base of the reservation and a size of 0; in the example above, 3144 +
    // 952 + 4096 - 8192 gives 0.
    VirtualFree(static_cast<unsigned char*>(block) + size + PageSize() - MappedSize(size), 0, MEM_RELEASE);
}

}  // namespace zeb9::sim::platform
