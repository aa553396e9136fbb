#include "cli/session_player.hpp"

#include <fmt/format.h>

#include "cli/describe.hpp"
#include "cli/session_verbs.hpp"
#include "entry/app_table.hpp"
#include "entry/process_name.hpp"

namespace zeb9::sim {

namespace {

std::string NoApplicationText(const std::string& processName) {
    const std::string nearest = NearestApplication(processName);
    return nearest.empty() ? std::string("no application")
                           : fmt::format("no application, did you mean \"{}\"?", nearest);
}

void PrintRecordChanges(const host::DeviceShimHeader& before, const host::DeviceShimHeader& after) {
    for (std::size_t k = 0; k < host::kWorkaroundCount; ++k) {
        if (before.workaround[k] != after.workaround[k]) {
            fmt::print("  record  workaround[{}] {} -> {}\n", k, before.workaround[k], after.workaround[k]);
        }
    }
    if (before.modeWord != after.modeWord) {
        fmt::print("  record  modeWord 0x{:08X} -> 0x{:08X}\n", before.modeWord, after.modeWord);
    }
    if (before.shaderMark != after.shaderMark) {
        fmt::print("  record  shaderMark 0x{:02X} -> 0x{:02X}\n", before.shaderMark, after.shaderMark);
    }
}

bool DeviceLives(const Session& session) { return session.device != nullptr && !session.device->destroyed(); }

void Play(Session& session, const ScriptCommand& command) {
    const SessionVerb& verb = *command.verb;
    if (verb.report == Report::Adapter) {
        fmt::print("line {}: {}\n", command.line, command.text);
        verb.play(session, command);
        return;
    }
    if (session.adapter == nullptr) {
        fmt::print("(default adapter)\n");
        session.openAdapter();
    }
    fmt::print("line {}: {}\n", command.line, command.text);
    const std::size_t seen = session.adapter->calls().size();
    // Changes are shown to a record that was there before the command; create-device
    // notes the new one whole.
    const bool deviceBefore = DeviceLives(session);
    const host::DeviceShimHeader before = deviceBefore ? session.device->header() : host::DeviceShimHeader{};
    const ddi::HRESULT result = verb.play(session, command);
    bool any = false;
    for (std::size_t i = seen; i < session.adapter->calls().size(); ++i) {
        const HostCall& call = session.adapter->calls()[i];
        // What the host created for the library rather than for the script.
        if (call.createdHandle != nullptr && !session.names.named(call.createdHandle)) {
            session.names.name(call.createdHandle, fmt::format("zeb9#{}", ++session.libraryObjects));
        }
        fmt::print("  host    {} -> {}\n", HostCallText(call, session.names), ResultText(call.result));
        any = true;
    }
    if (!any && verb.report != Report::Setup) fmt::print("  host    nothing\n");
    for (const std::string& note : session.notes) fmt::print("  {}\n", note);
    session.notes.clear();
    if (deviceBefore && DeviceLives(session)) PrintRecordChanges(before, session.device->header());
    if (session.notCalled) {
        fmt::print("  result  not called: the entry is null in the runtime's table\n");
    } else if (verb.report != Report::Setup) {
        fmt::print("  result  {}\n", ResultText(result));
    }
    session.notCalled = false;
}

}  // namespace

void Session::openAdapter() {
    adapter = std::make_unique<SimulatedAdapter>(codes);
    const std::int32_t opened = adapter->open(library);
    char processName[kPathBufferSize] = {};
    ReadProcessBaseName(processName);
    // Hooked, as the host's record shows: the row naming the process says how.
    const AppId appId = adapter->adapterHookSlot() == nullptr ? 0 : MatchApp(processName);
    fmt::print(
        "  adapter group 0x{:X} model 0x{:X} caps level {}; OpenZEB9 returned {}; process \"{}\": {}\n",
        static_cast<std::uint32_t>(codes.groupCode), static_cast<std::uint32_t>(codes.modelCode), codes.capsFilterLevel,
        opened, processName,
        appId != 0 ? fmt::format("application {} \"{}\"", appId, AppRowOf(appId).key) : NoApplicationText(processName));
}

int PlaySession(const SessionScript& script, const std::string& libraryPath) {
    const Zeb9Library library(libraryPath);
    if (!library.loaded()) {
        fmt::print(stderr, "zeb9-sim: cannot load the library: {}\n", library.error());
        return 1;
    }
    Session session(library);
    for (const ScriptCommand& command : script.commands) Play(session, command);
    return 0;
}

}  // namespace zeb9::sim
