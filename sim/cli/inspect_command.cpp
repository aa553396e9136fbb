/*
 * Runs one adapter and device lifetime through the library on the simulated host and reports what
 * came of it. Inspect only builds a command line and has RunAs start it under the application's
 * name; InspectInThisProcess, at the other end, does the work. It opens the adapter, creates a
 * device, queries the formats, destroys the device and closes the adapter, storing each
 * observation in Facts. PrintText and PrintJson then read nothing but Facts, so what they show is
 * fixed before any output starts.
 */
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "cli/commands.hpp"
#include "cli/describe.hpp"
#include "cli/process_as.hpp"
#include "entry/process_name.hpp"

namespace zeb9::sim {

namespace {

using namespace ddi;
using nlohmann::json;

// What the runtime asks for at device creation: multithreading and flip batching.
constexpr std::uint32_t kRuntimeCreateFlags = 0x3;

// Searches from the newest call backwards, so repeated calls to one entry give the latest. Null
// means the host saw no call to that entry, which callers must test before reading arguments.
const HostCall* LastCall(const SimulatedAdapter& adapter, Table table, std::size_t index) {
    const auto& calls = adapter.calls();
    const auto found = std::find_if(calls.rbegin(), calls.rend(),
                                    [&](const HostCall& call) { return call.table == table && call.index == index; });
    return found == calls.rend() ? nullptr : &*found;
}

// One device table entry that the library changed. It is removed when the runtime finds null
// there, and otherwise counts as hooked.
struct TableChange {
    std::size_t index;
    bool removed;
};

// A format whose operations mask differs between the host's own list (before) and the list that
// came back through pfnGetCaps (after).
struct FormatChange {
    std::uint32_t format;
    std::uint32_t before;
    std::uint32_t after;
};

// What the host saw at each step, and what it means.
struct Facts {
    std::string processName;
    AdapterCodes codes;
    std::int32_t openResult = 0;
    // Read from the host's adapter record after the open: true when the hook slot there is no
    // longer null.
    bool hooked = false;
    // Stays 0 when the adapter isn't hooked or no row matches; AppRowOf is asked only for other
    // values.
    AppId appId = 0;
    std::string nearestApplication;  // when nothing matched
    bool createReached = false;
    std::uint32_t flagsReceived = 0;
    // Meaningful only when createReached is true. It starts as S_OK, so testing it alone would
    // make a call that never arrived look like a success.
    HRESULT createResult = S_OK;
    host::DeviceShimHeader header{};
    // Points at string literals, so it owns nothing and stays valid after the device is gone.
    const char* shimField = "";
    std::vector<TableChange> tableChanges;
    std::vector<std::string> conditions;
    // Written by the host or the library through the pointer in the count query, then used to size
    // the buffer of the data query.
    UINT formatCount = 0;
    HRESULT countResult = S_OK;
    HRESULT dataResult = S_OK;
    std::vector<FormatChange> formatChanges;
    // Empty when no device was created and so none was destroyed; both printers then leave the
    // destroy step out.
    std::optional<HRESULT> destroyResult;
    bool deviceRecordUntouched = true;
    HRESULT closeResult = S_OK;
    bool adapterRecordUntouched = true;
};

// Fills the device part of facts in stages and stops at the first one that failed: the call must
// have reached the host, and creation must have succeeded, before the header and table are read.
// It has to run before the device is destroyed, while its record still holds the values to report.
void ObserveDevice(const SimulatedAdapter& adapter, const SimulatedDevice& device, Facts& facts) {
    const HostCall* create = LastCall(adapter, Table::Adapter, kCreateDevice);
    facts.createReached = create != nullptr;
    if (create == nullptr) return;
    // These are the flags as the host received them. A creation flags rewrite by the library shows
    // up as a difference from kRuntimeCreateFlags.
    facts.flagsReceived = create->arguments.at(0).as<D3DDDIARG_CREATEDEVICE>().Flags.Value;
    facts.createResult = device.createResult();
    if (facts.createResult != S_OK) return;
    facts.header = device.header();
    // Pointers are only compared here, never followed. Whatever is neither the host's value nor
    // null is reported as a shim of the library.
    facts.shimField = facts.header.shim == HostShimFieldValue() ? "the host's value: no shim"
                      : facts.header.shim == nullptr            ? "null"
                                                                : "a device shim of the library";
    for (const std::size_t index : device.entriesChangedByLibrary()) {
        facts.tableChanges.push_back({index, device.runtimeEntryIsNull(index)});
    }
}

// Asks in two steps, as the runtime does: first the number of formats, then the data into a buffer
// of that size. Both results are kept for the report and neither stops the function; a count of 0
// gives an empty buffer and no changes.
void ObserveFormats(SimulatedAdapter& adapter, Facts& facts) {
    const D3DDDIARG_GETCAPS countQuery{D3DDDICAPS_GETFORMATCOUNT, nullptr, &facts.formatCount,
                                       sizeof facts.formatCount};
    facts.countResult = adapter.getCaps(&countQuery);
    std::vector<FORMATOP> formats(facts.formatCount);
    // The size is in bytes, not in formats, hence the product with sizeof(FORMATOP).
    const D3DDDIARG_GETCAPS dataQuery{D3DDDICAPS_GETFORMATDATA, nullptr, formats.data(),
                                      static_cast<UINT>(formats.size() * sizeof(FORMATOP))};
    facts.dataResult = adapter.getCaps(&dataQuery);
    // Entries are compared by position, and both lengths bound the loop because the reported count
    // can differ from the host's own. The host's entry supplies the format code, so the printed
    // name is that of the original format.
    for (std::size_t i = 0; i < formats.size() && i < adapter.formats().size(); ++i) {
        const FORMATOP& host = adapter.formats()[i];
        if (formats[i].Operations != host.Operations) {
            facts.formatChanges.push_back({host.Format, host.Operations, formats[i].Operations});
        }
    }
}

// Judges by value alone: a word equal to the one the host puts there is taken as the host's. It
// therefore relies on the simulated host filling its records with known constants.
std::string WordText(std::uint32_t value, std::uint32_t hostValue) {
    return value == hostValue ? Hex(value) + " (the host's)" : Hex(value) + " (written by the library)";
}

// Whether the library hooked the adapter shows in the host's record; which row it acts on,
// in the table's row that names the process.
void PrintOpen(const Facts& facts) {
    fmt::print("OpenZEB9         returned {}\n", facts.openResult);
    // The suggested name is looked up only for an adapter that wasn't hooked, so this is the one
    // branch that can show it.
    if (!facts.hooked) {
        fmt::print("application      none: the adapter is left as the host opened it{}\n",
                   facts.nearestApplication.empty() ? std::string{}
                                                    : fmt::format(", did you mean \"{}\"?", facts.nearestApplication));
        return;
    }
    // The library took the adapter but MatchApp found no row, so there are no actions to list. Row
    // 0 must not be printed as if it were an application.
    if (facts.appId == 0) {
        fmt::print("application      hooked, though no row of the table names this process\n");
        return;
    }
    const AppRow& row = AppRowOf(facts.appId);
    fmt::print("application      {} \"{}\": {}\n", facts.appId, row.key, RowActionsText(row));
}

void PrintDevice(const Facts& facts) {
    // Comes before the test of createResult, which keeps its initial S_OK when the call never
    // arrived.
    if (!facts.createReached) {
        fmt::print("pfnCreateDevice  never reached the host\n");
        return;
    }
    fmt::print("pfnCreateDevice  the runtime passed Flags {}, the host received {}; returned {}\n",
               Hex(kRuntimeCreateFlags), Hex(facts.flagsReceived), facts.createResult);
    if (facts.createResult != S_OK) return;
    const host::DeviceShimHeader& header = facts.header;
    fmt::print("workaround bytes {}\n", WorkaroundBytesText(header.workaround));
    fmt::print("modeWord         {}\n", WordText(header.modeWord, kHostModeWord));
    fmt::print("deviceModelCode  {}\n", WordText(header.deviceModelCode, kHostDeviceModelCode));
    fmt::print("shim field       {}\n", facts.shimField);
    if (facts.tableChanges.empty()) fmt::print("device table     as the host filled it\n");
    for (std::size_t i = 0; i < facts.tableChanges.size(); ++i) {
        const TableChange& change = facts.tableChanges[i];
        // Only the first line carries the label; later ones get 17 blanks, the label's width, so
        // the entries line up in one column.
        fmt::print("{}{:>3} {}: {}\n", i == 0 ? "device table     " : "                 ", change.index,
                   DeviceFuncName(change.index), change.removed ? "removed" : "hooked by the library");
    }
}

void PrintText(const Facts& facts) {
    fmt::print("process          \"{}\" on an adapter of group {}, model {}, caps level {}\n", facts.processName,
               Hex(static_cast<std::uint32_t>(facts.codes.groupCode)),
               Hex(static_cast<std::uint32_t>(facts.codes.modelCode)), facts.codes.capsFilterLevel);
    PrintOpen(facts);
    PrintDevice(facts);
    // Empty when no row matched or when none of the row's actions depends on the adapter, and then
    // no label is printed either.
    for (std::size_t i = 0; i < facts.conditions.size(); ++i) {
        fmt::print("{}{}\n", i == 0 ? "conditions       " : "                 ", facts.conditions[i]);
    }
    fmt::print("pfnGetCaps       format count {} (returned {}), format data returned {}\n", facts.formatCount,
               facts.countResult, facts.dataResult);
    for (const FormatChange& change : facts.formatChanges) {
        fmt::print("                 {}: operations {} -> {}\n", FormatName(change.format), Hex(change.before),
                   Hex(change.after));
    }
    if (facts.formatChanges.empty()) fmt::print("                 every format as the host reported it\n");
    if (facts.destroyResult) {
        fmt::print("pfnDestroyDevice returned {}; host record {}\n", *facts.destroyResult,
                   facts.deviceRecordUntouched ? "released untouched" : "written after release");
    }
    fmt::print("pfnCloseAdapter  returned {}; host record {}\n", facts.closeResult,
               facts.adapterRecordUntouched ? "released untouched" : "written after release");
}

// Gives scripts the same facts as PrintText, with numbers left as numbers. "application" is
// present even without a match, as null, while "didYouMean" and "destroyDevice" appear only when
// there is something to say, so a reader must allow for their absence.
void PrintJson(const Facts& facts) {
    json report = {
        {"process", facts.processName},
        {"adapter",
         {{"groupCode", static_cast<std::uint32_t>(facts.codes.groupCode)},
          {"modelCode", static_cast<std::uint32_t>(facts.codes.modelCode)},
          {"capsLevel", facts.codes.capsFilterLevel}}},
        {"openResult", facts.openResult},
        {"application", nullptr},
    };
    if (facts.hooked && facts.appId != 0) {
        const AppRow& row = AppRowOf(facts.appId);
        report["application"] = {{"appId", facts.appId}, {"key", row.key}, {"actions", RowActionClauses(row)}};
    } else if (!facts.nearestApplication.empty()) {
        report["didYouMean"] = facts.nearestApplication;
    }
    // "reachedHost" is there in each report; the flags and result need a call that arrived, and
    // the record's fields need one that succeeded.
    json device = {{"reachedHost", facts.createReached}};
    if (facts.createReached) {
        device["flagsPassed"] = kRuntimeCreateFlags;
        device["flagsReceived"] = facts.flagsReceived;
        device["result"] = facts.createResult;
    }
    if (facts.createReached && facts.createResult == S_OK) {
        const host::DeviceShimHeader& header = facts.header;
        device["workaroundBytes"] = std::vector<unsigned>(std::begin(header.workaround), std::end(header.workaround));
        device["modeWord"] = {{"value", header.modeWord}, {"writtenByLibrary", header.modeWord != kHostModeWord}};
        device["deviceModelCode"] = {{"value", header.deviceModelCode},
                                     {"writtenByLibrary", header.deviceModelCode != kHostDeviceModelCode}};
        device["shimField"] = facts.shimField;
        // Made an array from the start, so that a device table without changes prints as [] and
        // not as null.
        json entries = json::array();
        for (const TableChange& change : facts.tableChanges) {
            entries.push_back({{"index", change.index},
                               {"name", DeviceFuncName(change.index)},
                               {"change", change.removed ? "removed" : "hooked"}});
        }
        device["tableChanges"] = entries;
    }
    report["device"] = device;
    report["conditions"] = facts.conditions;
    json formats = json::array();
    for (const FormatChange& change : facts.formatChanges) {
        formats.push_back({{"format", FormatName(change.format)}, {"before", change.before}, {"after", change.after}});
    }
    report["formats"] = {{"count", facts.formatCount},
                         {"countResult", facts.countResult},
                         {"dataResult", facts.dataResult},
                         {"changed", formats}};
    if (facts.destroyResult) {
        report["destroyDevice"] = {{"result", *facts.destroyResult}, {"recordUntouched", facts.deviceRecordUntouched}};
    }
    report["closeAdapter"] = {{"result", facts.closeResult}, {"recordUntouched", facts.adapterRecordUntouched}};
    fmt::print("{}\n", report.dump(2));
}

}  // namespace

// The codes travel as unsigned decimal text because the other end parses unsigned words and would
// refuse a minus sign: -1 goes out as 4294967295 and is cast back to -1 there. The subcommand and
// option names must match those that main registers for the child.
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
    if (request.json) arguments.push_back("--json");
    return RunAs(request.processName, arguments);
}

// Returns 1 only when the library can't be loaded. Failing driver calls are findings, not errors
// of this program: they appear in the report and the result is still 0.
int InspectInThisProcess(const InspectRequest& request) {
    // Declared before the adapter, so it is destroyed after it and the library stays loaded for as
    // long as the adapter exists.
    const Zeb9Library library(request.libraryPath);
    if (!library.loaded()) {
        fmt::print(stderr, "zeb9-sim: cannot load the library: {}\n", library.error());
        return 1;
    }
    char processName[kPathBufferSize] = {};
    // Takes the name of the running process, not request.processName, which the child's command
    // line leaves empty.
    ReadProcessBaseName(processName);
    Facts facts;
    facts.processName = processName;
    facts.codes = request.codes;

    SimulatedAdapter adapter(request.codes);
    facts.openResult = adapter.open(library);
    facts.hooked = adapter.adapterHookSlot() != nullptr;
    // MatchApp is asked only once the hook is seen, so a row is credited only when the library
    // really acted on the adapter.
    facts.appId = facts.hooked ? MatchApp(processName) : 0;
    if (!facts.hooked) facts.nearestApplication = NearestApplication(processName);
    SimulatedDevice& device = adapter.createDevice(kRuntimeCreateFlags);
    ObserveDevice(adapter, device, facts);
    if (facts.appId != 0) facts.conditions = ConditionalActionsText(AppRowOf(facts.appId), request.codes);
    ObserveFormats(adapter, facts);
    // Only a device that was created may be destroyed, and it goes before the adapter closes. The
    // record is checked after the release, as that is when a late write would show.
    if (device.createResult() == S_OK) {
        facts.destroyResult = device.destroy();
        facts.deviceRecordUntouched = device.recordReleasedUntouched();
    }
    facts.closeResult = adapter.close();
    facts.adapterRecordUntouched = adapter.recordReleasedUntouched();
    if (request.json) {
        PrintJson(facts);
    } else {
        PrintText(facts);
    }
    return 0;
}

}  // namespace zeb9::sim
