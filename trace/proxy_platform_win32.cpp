/*
 * Carries out the proxy's requests to the system with the wide-character Win32 calls, reporting
 * failure by return value. Paths that the system writes go through one length check before use,
 * and the address of a function in this module identifies the proxy's own file, both to find its
 * folder and to pin it before a thread starts. Recording files are created new, mapped once and
 * kept by their view alone.
 */
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <ctime>
#include <iterator>
#include <new>

#include "trace/proxy_platform.hpp"

namespace zeb9::trace::platform {

namespace {

// Any address of the proxy's own code names its file.
void ProxyAnchor() noexcept {}

// Checks the length returned by a call that wrote into path.text. Zero is failure; a buffer too
// small yields either the buffer's size or the size needed, so 1024 or more is refused and 1023
// characters is the longest path kept. A refused path is emptied, as its text may be partial.
bool Fill(Path& path, DWORD length) noexcept {
    if (length == 0 || length >= Path::kCapacity) {
        path = {};
        return false;
    }
    path.length = length;
    path.text[length] = L'\0';
    return true;
}

bool Writable(DWORD protection) noexcept {
    // PAGE_GUARD is a modifier added to an ordinary protection, so PAGE_READWRITE with it would
    // pass the test below; touching such a page raises an exception.
    if ((protection & (PAGE_GUARD | PAGE_NOACCESS)) != 0) return false;
    return (protection & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

}  // namespace

std::uint32_t CurrentThreadId() noexcept { return GetCurrentThreadId(); }

void YieldThread() noexcept { SwitchToThread(); }

void SleepMilliseconds(unsigned milliseconds) noexcept { Sleep(milliseconds); }

namespace {

// Carries both values through CreateThread's single pointer. Once the thread exists it owns this
// and frees it.
struct ThreadStart {
    void (*body)(void*);
    void* argument;
};

DWORD WINAPI RunThread(LPVOID start) {
    // Copied and freed before the body runs, since the body may last as long as the process.
    const ThreadStart run = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    run.body(run.argument);
    return 0;
}

}  // namespace

bool StartBackgroundThread(void (*body)(void*), void* argument) noexcept {
    HMODULE self = nullptr;
    // Pinned: FreeLibrary leaves it where the thread runs it.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&ProxyAnchor), &self))
        return false;
    auto* start = new (std::nothrow) ThreadStart{body, argument};
    if (start == nullptr) return false;
    HANDLE thread = CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
    if (thread == nullptr) {
        // No thread took ownership, so it is freed here; the module stays pinned all the same.
        delete start;
        return false;
    }
    // Closing the handle does not end the thread; nothing here waits for it.
    CloseHandle(thread);
    return true;
}

std::uint64_t CurrentProcessId() noexcept { return GetCurrentProcessId(); }

std::uint64_t SecondsSince1970() noexcept { return static_cast<std::uint64_t>(std::time(nullptr)); }

void ExecutableFileName(char (&name)[264]) noexcept {
    static wchar_t path[32768];  // the longest path the system has; filled once, at the first open
    name[0] = '\0';
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    // A length equal to the buffer's size means that the path was cut, so the name stays empty.
    if (length == 0 || length >= std::size(path)) return;
    const wchar_t* base = path;
    for (const wchar_t* at = path; *at != L'\0'; ++at) {
        if (*at == L'\\' || *at == L'/') base = at + 1;
    }
    // The length -1 converts the terminator too. A name needing more than 264 bytes fails and may
    // leave part of itself behind, hence the reset below.
    const int written =
        WideCharToMultiByte(CP_UTF8, 0, base, -1, name, static_cast<int>(sizeof name), nullptr, nullptr);
    if (written <= 0) name[0] = '\0';
}

bool ProxyFolder(Path& folder) noexcept {
    HMODULE self = nullptr;
    // The reference count is left unchanged, so no FreeLibrary is owed for this handle.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ProxyAnchor), &self))
        return false;
    if (!Fill(folder, GetModuleFileNameW(self, folder.text, static_cast<DWORD>(Path::kCapacity)))) return false;
    // Cuts back to the last separator and keeps it: C:\dir\proxy.dll becomes C:\dir\.
    while (folder.length > 0 && folder.text[folder.length - 1] != L'\\' && folder.text[folder.length - 1] != L'/')
        --folder.length;
    folder.text[folder.length] = L'\0';
    return folder.length > 0;
}

bool EnvironmentValue(const char* name, Path& value) noexcept {
    wchar_t wideName[64];
    // The count includes the terminator, so a name may have up to 63 characters; a longer one
    // fails and leaves value untouched.
    const int converted = MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName, static_cast<int>(std::size(wideName)));
    if (converted <= 0) return false;
    // An empty variable gives length 0 and so reads as unset; a value too long for a Path also
    // returns false.
    return Fill(value, GetEnvironmentVariableW(wideName, value.text, static_cast<DWORD>(Path::kCapacity)));
}

bool DefaultRecordingsRoot(Path& root) noexcept {
    return Fill(root, GetTempPathW(static_cast<DWORD>(Path::kCapacity), root.text)) && root.appendSeparator() &&
           root.append("zeb9-trace");
}

MadeFolder MakeFolder(const Path& path) noexcept {
    if (CreateDirectoryW(path.text, nullptr)) return MadeFolder::Created;
    const DWORD attributes = GetFileAttributesW(path.text);
    if (GetLastError() == ERROR_ALREADY_EXISTS || attributes != INVALID_FILE_ATTRIBUTES) {
        // A plain file of that name cannot hold recordings, so it ends as Failed.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return MadeFolder::Existed;
    }
    return MadeFolder::Failed;
}

void* LoadLibraryAt(const Path& path) noexcept {
    // A full path: the folders searched for its own imports are the system's, not the process's.
    return reinterpret_cast<void*>(LoadLibraryExW(path.text, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void* FindExport(void* module, const char* name) noexcept {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void* CreateMappedFile(const Path& path, std::uint64_t size) noexcept {
    // CREATE_NEW refuses an existing file, so an earlier recording is never overwritten. The
    // sharing flags let other processes open it while it is mapped.
    HANDLE file =
        CreateFileW(path.text, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    // Sparse, so that the capacity costs the disk only what is written; where the file system
    // has no sparse files the file is simply as long as its capacity.
    DWORD returned = 0;
    // Done while the file is still empty, before the mapping extends it to its full size; failure
    // is ignored.
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    // The size goes in as two 32-bit halves: 4096 MiB is 0x100000000, so the high half is 1 and
    // the low half 0.
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                                        static_cast<DWORD>(size), nullptr);
    void* view = nullptr;
    if (mapping != nullptr) {
        view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size));
        // The view keeps the mapping and the file for the rest of the process.
        CloseHandle(mapping);
    }
    CloseHandle(file);
    return view;
}

namespace {

// Windows 8 and later; looked up as the DLL loads, as older systems lack it.
using Prefetch = BOOL(WINAPI*)(HANDLE, ULONG_PTR, PWIN32_MEMORY_RANGE_ENTRY, ULONG);
// Null where the system has no such function; PrepareForWriting then does nothing.
const Prefetch prefetch = reinterpret_cast<Prefetch>(
    reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "PrefetchVirtualMemory")));

}  // namespace

void PrepareForWriting(void* begin, std::size_t bytes) noexcept {
    if (prefetch == nullptr) return;
    WIN32_MEMORY_RANGE_ENTRY range{begin, bytes};
    prefetch(GetCurrentProcess(), 1, &range, 0);
}

bool WriteNewFile(const Path& path, const void* bytes, std::size_t size) noexcept {
    HANDLE file =
        CreateFileW(path.text, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const auto* at = static_cast<const unsigned char*>(bytes);
    std::size_t left = size;
    while (left > 0) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so large buffers go out in pieces of at most 1 GiB: 2.5
        // GiB takes three writes.
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        // A write of zero bytes counts as failure, or the loop would not end. What was written so
        // far stays in the file.
        if (!WriteFile(file, at, chunk, &written, nullptr) || written == 0) break;
        at += written;
        left -= written;
    }
    CloseHandle(file);
    return left == 0;
}

// Walks from region to region rather than page by page, as VirtualQuery describes a whole run of
// pages with the same attributes. For 0x300 bytes from 0x10F00, where writable memory ends at
// 0x11000, the second query fails the test and the result is 0x100. Zero bytes asks nothing and
// returns 0.
std::size_t AccessibleBytes(const void* address, std::size_t bytes) noexcept {
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    std::uintptr_t at = begin;
    while (at < begin + bytes) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0 ||
            region.State != MEM_COMMIT || !Writable(region.Protect))
            return at - begin;
        // RegionSize counts from BaseAddress, which may lie below at, so the next region starts at
        // their sum.
        at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    }
    return bytes;
}

}  // namespace zeb9::trace::platform
