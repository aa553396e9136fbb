/*
 * Plays a parsed script against a loaded library, one command at a time, and collects what each
 * one did. PlayScript owns the library and the Session, Play runs a command's verb and builds a
 * CommandOutcome, and the observer receives it and may end the script by returning false. The
 * Session carries adapters, device and handle names from one command to the next, while its lines,
 * notes and notCalled flag are meant for a single command and are emptied or reset by Play.
 * PlaySession is the observer that simply prints the lines.
 */
#include "cli/session_player.hpp"

#include <fmt/format.h>

#include <utility>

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

// The session can still point at a device that has been destroyed, so both tests are needed before
// its header is read.
bool DeviceLives(const Session& session) { return session.device != nullptr && !session.device->destroyed(); }

CommandOutcome Play(Session& session, const ScriptCommand& command) {
    const SessionVerb& verb = *command.verb;
    CommandOutcome outcome;
    // Adapter verbs end here with lines only: the outcome's host calls, records and result keep
    // their defaults.
    if (verb.report == Report::Adapter) {
        session.lines.push_back(fmt::format("line {}: {}", command.line, command.text));
        verb.play(session, command);
        outcome.lines = std::exchange(session.lines, {});
        return outcome;
    }
    // Opened before the call counts are taken, so that the host calls made by opening are not
    // charged to this command.
    if (session.adapter == nullptr) {
        session.lines.push_back("(default adapter)");
        session.openAdapter();
    }
    session.lines.push_back(fmt::format("line {}: {}", command.line, command.text));
    // Each adapter's log only grows during the command, so its length now marks where the
    // command's own calls begin: 5 before and 8 after means entries 5 to 7.
    std::vector<std::size_t> seen;
    for (const std::unique_ptr<SimulatedAdapter>& adapter : session.adapters) seen.push_back(adapter->calls().size());
    // Changes are shown to a record that was there before the command; create-device
    // notes the new one whole.
    outcome.recordBefore = DeviceLives(session);
    if (outcome.recordBefore) outcome.before = session.device->header();
    const SimulatedDevice* deviceBefore = session.device;
    const ddi::HRESULT result = verb.play(session, command);
    for (std::size_t a = 0; a < seen.size(); ++a) {
        const std::vector<HostCall>& calls = session.adapters[a]->calls();
        outcome.hostCalls.insert(outcome.hostCalls.end(), calls.begin() + static_cast<std::ptrdiff_t>(seen[a]),
                                 calls.end());
    }
    // In order, and naming before printing: a handle the script has not named becomes zeb9#1,
    // zeb9#2 and so on, and the line for the call that created it already shows that name.
    for (const HostCall& call : outcome.hostCalls) {
        // What the host created for the library rather than for the script.
        if (call.createdHandle != nullptr && !session.names.named(call.createdHandle)) {
            session.names.name(call.createdHandle, fmt::format("zeb9#{}", ++session.libraryObjects));
        }
        session.lines.push_back(HostLine(call, session.names));
    }
    if (outcome.hostCalls.empty() && verb.report != Report::Setup) session.lines.push_back("  host    nothing");
    for (const std::string& note : session.notes) session.lines.push_back("  " + note);
    session.notes.clear();
    outcome.device = session.device;
    outcome.recordAfter = DeviceLives(session);
    if (outcome.recordAfter) outcome.after = session.device->header();
    // The pointer must be unchanged as well, or the records of two different devices would be
    // shown as changes to one.
    if (outcome.recordBefore && outcome.recordAfter && session.device == deviceBefore) {
        for (std::string& line : RecordChangeLines(outcome.before, outcome.after)) session.lines.push_back(line);
    }
    outcome.result = result;
    outcome.notCalled = session.notCalled;
    if (session.notCalled) {
        session.lines.push_back("  result  not called: the entry is null in the runtime's table");
    } else if (verb.report != Report::Setup) {
        session.lines.push_back(fmt::format("  result  {}", ResultText(result)));
    }
    // Reset so that the next command does not inherit it.
    session.notCalled = false;
    outcome.lines = std::exchange(session.lines, {});
    return outcome;
}

}  // namespace

void Session::openAdapter(const std::string& name) {
    // Owned through unique_ptr, so the plain pointers kept in adapter and adapterNames stay valid
    // when the vector grows. Opening a name again points it at the new adapter, and the earlier
    // one stays in the list.
    adapters.push_back(std::make_unique<SimulatedAdapter>(codes));
    adapter = adapters.back().get();
    // The current device belonged to the adapter that was current before.
    device = nullptr;
    adapterNames[name] = adapter;
    const std::int32_t opened = adapter->open(library);
    char processName[kPathBufferSize] = {};
    ReadProcessBaseName(processName);
    // Hooked, as the host's record shows: the row naming the process says how.
    const AppId appId = adapter->adapterHookSlot() == nullptr ? 0 : MatchApp(processName);
    // appId is 0 both when the adapter is not hooked and when no row matches the process, and both
    // print the no-application text.
    lines.push_back(
        fmt::format("  adapter group 0x{:X} model 0x{:X} caps level {}; OpenZEB9 returned {}; process \"{}\": {}",
                    static_cast<std::uint32_t>(codes.groupCode), static_cast<std::uint32_t>(codes.modelCode),
                    codes.capsFilterLevel, opened, processName,
                    appId != 0 ? fmt::format("application {} \"{}\"", appId, AppRowOf(appId).key)
                               : NoApplicationText(processName)));
}

bool PlayScript(const SessionScript& script, const std::string& libraryPath, const CommandObserver& observe) {
    // Declared before the session, so it is destroyed after it and stays loaded while the
    // session's objects are torn down.
    const Zeb9Library library(libraryPath);
    if (!library.loaded()) {
        fmt::print(stderr, "zeb9-sim: cannot load the library: {}\n", library.error());
        return false;
    }
    Session session(library);
    for (std::size_t i = 0; i < script.commands.size(); ++i) {
        // Stopping early still returns true: the result says only whether the library loaded.
        if (!observe(i, Play(session, script.commands[i]), session)) break;
    }
    return true;
}

// The exit code likewise ignores the results of the commands, which appear only in the printed
// lines.
int PlaySession(const SessionScript& script, const std::string& libraryPath) {
    const bool loaded = PlayScript(script, libraryPath, [](std::size_t, const CommandOutcome& outcome, Session&) {
        for (const std::string& line : outcome.lines) fmt::print("{}\n", line);
        return true;
    });
    return loaded ? 0 : 1;
}

}  // namespace zeb9::sim
