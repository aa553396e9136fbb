#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "trace/proxy_platform.hpp"

namespace zeb9::trace::platform {

namespace {

// Any address of the proxy's own code names its file.
void ProxyAnchor() noexcept {}

std::size_t PageSize() noexcept { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// The kernel reads the page for us and says EFAULT where it may not be read. Where the call is
// not allowed at all (a sandbox), every page is taken as readable, as the library takes them.
bool PageReadable(const void* page) noexcept {
    unsigned char byte;
    iovec local{&byte, 1};
    iovec remote{const_cast<void*>(page), 1};
    return syscall(SYS_process_vm_readv, getpid(), &local, 1UL, &remote, 1UL, 0UL) == 1 || errno != EFAULT;
}

}  // namespace

std::uint32_t CurrentThreadId() noexcept {
    // gettid is a system call: once per thread.
    static thread_local const auto id = static_cast<std::uint32_t>(syscall(SYS_gettid));
    return id;
}

void YieldThread() noexcept { sched_yield(); }

void SleepMilliseconds(unsigned milliseconds) noexcept {
    timespec pause{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

namespace {

struct ThreadStart {
    void (*body)(void*);
    void* argument;
};

void* RunThread(void* start) {
    const ThreadStart run = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    run.body(run.argument);
    return nullptr;
}

}  // namespace

bool StartBackgroundThread(void (*body)(void*), void* argument) noexcept {
    Dl_info info{};
    // Loaded again, never to be unloaded: dlclose leaves it where the thread runs it.
    if (dladdr(reinterpret_cast<void*>(&ProxyAnchor), &info) == 0 || info.dli_fname == nullptr ||
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr)
        return false;
    auto* start = new (std::nothrow) ThreadStart{body, argument};
    pthread_t thread;
    if (start == nullptr) return false;
    if (pthread_create(&thread, nullptr, RunThread, start) != 0) {
        delete start;
        return false;
    }
    pthread_detach(thread);
    return true;
}

std::uint64_t CurrentProcessId() noexcept { return static_cast<std::uint64_t>(getpid()); }

std::uint64_t SecondsSince1970() noexcept { return static_cast<std::uint64_t>(std::time(nullptr)); }

void ExecutableFileName(char (&name)[264]) noexcept {
    char path[4096];
    name[0] = '\0';
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return;
    path[length] = '\0';
    const char* slash = std::strrchr(path, '/');
    const char* base = slash != nullptr ? slash + 1 : path;
    const std::size_t kept = std::min(std::strlen(base), sizeof name - 1);
    std::memcpy(name, base, kept);
    name[kept] = '\0';
}

bool ProxyFolder(Path& folder) noexcept {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ProxyAnchor), &info) == 0 || info.dli_fname == nullptr) return false;
    const char* slash = std::strrchr(info.dli_fname, '/');
    folder = {};
    if (slash == nullptr) {
        // Loaded by a bare name: dlopen found it in the working folder or by search.
        char here[Path::kCapacity];
        return getcwd(here, sizeof here) != nullptr && folder.append(here) && folder.appendSeparator();
    }
    const std::size_t length = static_cast<std::size_t>(slash - info.dli_fname) + 1;
    if (length >= Path::kCapacity) return false;
    std::memcpy(folder.text, info.dli_fname, length);
    folder.length = length;
    folder.text[length] = '\0';
    return true;
}

bool EnvironmentValue(const char* name, Path& value) noexcept {
    const char* text = std::getenv(name);
    value = {};
    return text != nullptr && text[0] != '\0' && value.append(text);
}

bool DefaultRecordingsRoot(Path& root) noexcept {
    if (!EnvironmentValue("TMPDIR", root)) {
        root = {};
        root.append("/tmp");
    }
    return root.appendSeparator() && root.append("zeb9-trace");
}

MadeFolder MakeFolder(const Path& path) noexcept {
    if (mkdir(path.text, 0777) == 0) return MadeFolder::Created;
    struct stat status {};
    if (errno == EEXIST && stat(path.text, &status) == 0 && S_ISDIR(status.st_mode)) return MadeFolder::Existed;
    return MadeFolder::Failed;
}

void* LoadLibraryAt(const Path& path) noexcept { return dlopen(path.text, RTLD_NOW | RTLD_LOCAL); }

void* FindExport(void* module, const char* name) noexcept { return dlsym(module, name); }

void* CreateMappedFile(const Path& path, std::uint64_t size) noexcept {
    const int file = open(path.text, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0) return nullptr;
    void* mapped = MAP_FAILED;
    if (ftruncate(file, static_cast<off_t>(size)) == 0)
        mapped = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    // The mapping keeps the file; every store to it is the file's, whatever becomes of the process.
    close(file);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

void PrepareForWriting(void* begin, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
    // Older kernels refuse it (EINVAL): the writes then fault the pages in one by one.
    madvise(begin, bytes, MADV_POPULATE_WRITE);
#else
    static_cast<void>(begin);
    static_cast<void>(bytes);
#endif
}

bool WriteNewFile(const Path& path, const void* bytes, std::size_t size) noexcept {
    const int file = open(path.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0) return false;
    const auto* at = static_cast<const unsigned char*>(bytes);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t written = write(file, at, left);
        if (written <= 0) break;
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    close(file);
    return left == 0;
}

std::size_t AccessibleBytes(const void* address, std::size_t bytes) noexcept {
    const std::size_t page = PageSize();
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    std::uintptr_t at = begin / page * page;
    while (at < begin + bytes) {
        if (!PageReadable(reinterpret_cast<const void*>(at))) return at <= begin ? 0 : at - begin;
        at += page;
    }
    return bytes;
}

}  // namespace zeb9::trace::platform
