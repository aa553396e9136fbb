// passed_on_hooks --apps: one executable name for each kind of device shim with hooks that only
// pass calls on (DeviceShimType::passedOn). Run under such a name beside the library:
// "OFFSET SHIM ENTRY" for each of those hooks, OFFSET its address less the library's base, in
// hexadecimal, so that check-tail-calls.sh finds the function in the library's symbols.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "apps/device_shim_catalog.hpp"
#include "entry/app_table.hpp"
#include "entry/process_name.hpp"
#include "simulated_host.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using namespace zeb9;

std::uintptr_t LibraryBaseOf(const void* address) {
#if defined(_WIN32)
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module)) {
        return 0;
    }
    return reinterpret_cast<std::uintptr_t>(module);
#else
    Dl_info info{};
    if (dladdr(address, &info) == 0) return 0;
    return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
#endif
}

int PrintApps() {
    for (std::size_t kind = 1; kind < DeviceShimTypes().size(); ++kind) {
        if (DeviceShimTypes()[kind]->passedOn.empty()) continue;
        for (std::size_t id = 1; id < kAppKeyCount; ++id) {
            const AppRow& row = kAppTable[id];
            if (static_cast<std::size_t>(row.shim) != kind || row.shimWhen != AdapterCondition::Always) continue;
            std::printf("%s.exe\n", row.key);
            break;
        }
    }
    return 0;
}

int PrintHooks() {
    sim::Zeb9Library library(sim::Zeb9Library::PathBesideExecutable());
    if (!library.loaded()) {
        std::fprintf(stderr, "passed_on_hooks: %s\n", library.error().c_str());
        return 2;
    }
    sim::SimulatedAdapter adapter;
    if (adapter.open(library) != 0) return 2;
    sim::SimulatedDevice& device = adapter.createDevice();
    char name[kPathBufferSize];
    ReadProcessBaseName(name);
    const DeviceShimType& type = DeviceShimTypeOf(AppRowOf(MatchApp(name)).shim);
    if (type.passedOn.empty()) {
        std::fprintf(stderr, "passed_on_hooks: %s gets no shim with hooks that pass calls on\n", name);
        return 2;
    }
    for (const std::uint8_t entry : type.passedOn) {
        void* hook = nullptr;
        std::memcpy(&hook, reinterpret_cast<const unsigned char*>(&device.runtimeFuncs()) + entry * sizeof hook,
                    sizeof hook);
        const std::uintptr_t base = LibraryBaseOf(hook);
        if (base == 0) return 2;
        std::printf("%llx %s %s\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(hook) - base),
                    type.name, sim::DeviceFuncName(entry));
    }
    device.destroy();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--apps") == 0) return PrintApps();
    return PrintHooks();
}
