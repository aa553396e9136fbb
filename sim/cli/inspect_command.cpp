#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "cli/commands.hpp"
#include "cli/describe.hpp"
#include "cli/process_as.hpp"
#include "entry/process_name.hpp"

namespace zeb9::sim {

namespace {

using namespace ddi;

// What the runtime asks for at device creation: multithreading and flip batching.
constexpr std::uint32_t kRuntimeCreateFlags = 0x3;

std::string Hex(std::uint32_t value) { return fmt::format("0x{:08X}", value); }

const HostCall* LastCall(const SimulatedAdapter& adapter, Table table, std::size_t index) {
    const auto& calls = adapter.calls();
    const auto found = std::find_if(calls.rbegin(), calls.rend(), [&](const HostCall& call) {
        return call.table == table && call.index == index;
    });
    return found == calls.rend() ? nullptr : &*found;
}

std::string WordText(std::uint32_t value, std::uint32_t hostValue) {
    return value == hostValue ? Hex(value) + " (the host's)" : Hex(value) + " (written by the library)";
}

// Whether the library hooked the adapter shows in the host's record; which row it acts on,
// in the table's row that names the process.
void PrintOpen(const SimulatedAdapter& adapter, std::int32_t result, const char* processName) {
    fmt::print("OpenZEB9         returned {}\n", result);
    if (adapter.adapterHookSlot() == nullptr) {
        fmt::print("application      none: the adapter is left as the host opened it\n");
        return;
    }
    const AppId appId = MatchApp(processName);
    if (appId == 0) {
        fmt::print("application      hooked, though no row of the table names this process\n");
        return;
    }
    const AppRow& row = AppRowOf(appId);
    fmt::print("application      {} \"{}\": {}\n", appId, row.key, RowActionsText(row));
}

void PrintDevice(const SimulatedAdapter& adapter, const SimulatedDevice& device) {
    const HostCall* create = LastCall(adapter, Table::Adapter, kCreateDevice);
    if (create == nullptr) {
        fmt::print("pfnCreateDevice  never reached the host\n");
        return;
    }
    const auto received = create->arguments.at(0).as<D3DDDIARG_CREATEDEVICE>();
    fmt::print("pfnCreateDevice  the runtime passed Flags {}, the host received {}; returned {}\n",
               Hex(kRuntimeCreateFlags), Hex(received.Flags.Value), device.createResult());
    if (device.createResult() != S_OK) return;

    const host::DeviceShimHeader& header = device.header();
    std::string bytes;
    std::vector<std::string> set;
    for (std::size_t k = 0; k < std::size(header.workaround); ++k) {
        bytes += fmt::format("{}{:02X}", k == 0 ? "" : " ", header.workaround[k]);
        if (header.workaround[k] != 0) set.push_back(fmt::format("{}", k));
    }
    fmt::print("workaround bytes {}{}\n", bytes, set.empty() ? "" : fmt::format("  (set: {})", fmt::join(set, ", ")));
    fmt::print("modeWord         {}\n", WordText(header.modeWord, kHostModeWord));
    fmt::print("deviceModelCode  {}\n", WordText(header.deviceModelCode, kHostDeviceModelCode));
    fmt::print("shim field       {}\n", header.shim == HostShimFieldValue() ? "the host's value: no shim"
                                         : header.shim == nullptr         ? "null"
                                                                          : "a device shim of the library");
    const std::vector<std::size_t> changed = device.entriesChangedByLibrary();
    if (changed.empty()) fmt::print("device table     as the host filled it\n");
    for (std::size_t i = 0; i < changed.size(); ++i) {
        const bool removed = device.runtimeEntryIsNull(changed[i]);
        fmt::print("{}{:>3} {}: {}\n", i == 0 ? "device table     " : "                 ", changed[i],
                   DeviceFuncName(changed[i]), removed ? "removed" : "hooked by the library");
    }
}

void PrintFormats(SimulatedAdapter& adapter) {
    UINT count = 0;
    const D3DDDIARG_GETCAPS countQuery{D3DDDICAPS_GETFORMATCOUNT, nullptr, &count, sizeof count};
    const HRESULT countResult = adapter.getCaps(&countQuery);
    std::vector<FORMATOP> formats(count);
    const D3DDDIARG_GETCAPS dataQuery{D3DDDICAPS_GETFORMATDATA, nullptr, formats.data(),
                                      static_cast<UINT>(formats.size() * sizeof(FORMATOP))};
    const HRESULT dataResult = adapter.getCaps(&dataQuery);
    fmt::print("pfnGetCaps       format count {} (returned {}), format data returned {}\n", count, countResult,
               dataResult);
    bool cleared = false;
    for (std::size_t i = 0; i < formats.size() && i < adapter.formats().size(); ++i) {
        const FORMATOP& host = adapter.formats()[i];
        if (formats[i].Operations == host.Operations) continue;
        fmt::print("                 {}: operations {} -> {}\n", FormatName(host.Format), Hex(host.Operations),
                   Hex(formats[i].Operations));
        cleared = true;
    }
    if (!cleared) fmt::print("                 every format as the host reported it\n");
}

}  // namespace

int Inspect(const InspectRequest& request) {
    std::vector<std::string> arguments = {
        "inspect-as-process",
        "--library",
        request.libraryPath,
        "--group-code",
        fmt::format("{}", static_cast<std::uint32_t>(request.codes.groupCode)),
        "--model-code",
        fmt::format("{}", static_cast<std::uint32_t>(request.codes.modelCode)),
        "--caps-level",
        fmt::format("{}", request.codes.capsFilterLevel),
    };
    return RunAs(request.processName, arguments);
}

int InspectInThisProcess(const InspectRequest& request) {
    const Zeb9Library library(request.libraryPath);
    if (!library.loaded()) {
        fmt::print(stderr, "zeb9-sim: cannot load the library: {}\n", library.error());
        return 1;
    }
    char processName[kPathBufferSize] = {};
    ReadProcessBaseName(processName);
    fmt::print("process          \"{}\" on an adapter of group {}, model {}, caps level {}\n", processName,
               Hex(static_cast<std::uint32_t>(request.codes.groupCode)),
               Hex(static_cast<std::uint32_t>(request.codes.modelCode)), request.codes.capsFilterLevel);

    SimulatedAdapter adapter(request.codes);
    PrintOpen(adapter, adapter.open(library), processName);
    SimulatedDevice& device = adapter.createDevice(kRuntimeCreateFlags);
    PrintDevice(adapter, device);
    PrintFormats(adapter);
    if (device.createResult() == S_OK) {
        const HRESULT result = device.destroy();
        fmt::print("pfnDestroyDevice returned {}; host record {}\n", result,
                   device.recordReleasedUntouched() ? "released untouched" : "written after release");
    }
    const HRESULT result = adapter.close();
    fmt::print("pfnCloseAdapter  returned {}; host record {}\n", result,
               adapter.recordReleasedUntouched() ? "released untouched" : "written after release");
    return 0;
}

}  // namespace zeb9::sim
