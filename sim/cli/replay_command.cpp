// zeb9-sim's side of field capture: a recording played as a script, written as one, and
// replayed against the recording call by call (docs/field-capture.md).
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "cli/commands.hpp"
#include "cli/host_call_compare.hpp"
#include "cli/process_as.hpp"
#include "cli/recording_script.hpp"
#include "cli/session_player.hpp"

namespace zeb9::sim {

namespace {

namespace fs = std::filesystem;

// The recording as a script; false, having said why on stderr, when it cannot be read.
bool Convert(const std::string& path, const std::string& shaderFolder, RecordingScript& recording, bool warn) {
    std::string error;
    std::string warning;
    if (!ConvertRecording(path, shaderFolder, recording, error, warning)) {
        fmt::print(stderr, "zeb9-sim: {}\n", error);
        return false;
    }
    // A warning comes with a conversion that succeeded but ends early. ReplayInThisProcess passes
    // warn as false, so it does not repeat what Replay prints for the same recording.
    if (warn && !warning.empty()) fmt::print(stderr, "zeb9-sim: {}; the records before it are replayed\n", warning);
    return true;
}

bool ParseConverted(const std::string& path, const RecordingScript& recording, SessionScript& script) {
    ScriptError error;
    // The converted text goes through the ordinary script parser, so the line and column in an
    // error count within that text and not within the recording.
    if (!ParseSessionText(recording.text, RecordingFolder(path), script, error)) {
        fmt::print(stderr, "zeb9-sim: the script made of {} does not read at line {}, column {}: {}\n", path,
                   error.line, error.column, error.message);
        return false;
    }
    return true;
}

// The process name a replay runs under: the recorded executable's.
std::string ProcessNameOf(const RecordingScript& recording) {
    return IsProcessName(recording.executableName) ? recording.executableName : std::string("unknown.exe");
}

// Holds each played command against its recorded step. It keeps a reference to the recording and
// pointers into its steps, so the recording must outlive it and its steps must not be changed
// meanwhile.
struct Comparison {
    const RecordingScript& recording;
    std::map<std::size_t, const RecordedStep*> steps;  // by the command's line
    // Needed beside compare's return value, because PlayScript returns true even when the observer
    // stopped it at a difference.
    bool differs = false;

    explicit Comparison(const RecordingScript& recorded) : recording(recorded) {
        for (const RecordedStep& step : recorded.steps) steps[step.line] = &step;
    }

    void report(const ScriptCommand& command, const RecordedStep& step, const std::string& what,
                const std::vector<std::string>& lines) {
        differs = true;
        fmt::print("the replay differs from the recording at {}\n", step.call);
        fmt::print("  line {}: {}\n", command.line, command.text);
        fmt::print("  {}\n", what);
        for (const std::string& line : lines) fmt::print("  {}\n", line);
    }

    // False at the first difference, which it reports.
    bool compare(const ScriptCommand& command, const CommandOutcome& outcome, Session& session) {
        const auto found = steps.find(command.line);
        // A command without a recorded step has nothing to be held against and passes.
        if (found == steps.end()) return true;
        const RecordedStep& step = *found->second;
        const std::vector<HostCall>& mine = outcome.hostCalls;
        const std::vector<HostCall>& theirs = step.hostCalls;
        // Runs to the longer of the two lists, so a surplus on either side is reported: with 2
        // calls replayed and 3 recorded, i = 2 finds the one that did not reach the host. The two
        // tests below also keep the indexing after them in range.
        for (std::size_t i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
            if (i >= theirs.size()) {
                // The first ten characters of a host line are its label, as wide as \"  host
                // \"; substr(10) cuts it off so that \"replayed  \" or \"recorded  \", equally
                // wide, can take its place.
                report(command, step, fmt::format("host call {}: {} is not in the recording", i + 1, mine[i].name()),
                       {"replayed  " + HostLine(mine[i], session.names).substr(10)});
                return false;
            }
            if (i >= mine.size()) {
                report(command, step,
                       fmt::format("host call {}: the recording's {} did not reach the host", i + 1, theirs[i].name()),
                       {"recorded  " + step.hostLines[i].substr(10)});
                return false;
            }
            const std::string difference = HostCallDifference(mine[i], theirs[i], step.headerKnown[i], session.names);
            if (!difference.empty()) {
                report(command, step, fmt::format("host call {}: {}", i + 1, difference),
                       {"replayed  " + HostLine(mine[i], session.names).substr(10),
                        "recorded  " + step.hostLines[i].substr(10)});
                return false;
            }
        }
        // Device records are compared only when both sides have one after the call.
        if (step.recordAfter && outcome.recordAfter) {
            std::string difference = RecordDifference(outcome.after, step.after);
            // The shim is compared by its presence, not its value: a field equal to
            // HostShimFieldValue() counts as no shim. It matters only for a step that creates a
            // device, and only once the rest of the record agrees.
            const bool withShim = outcome.after.shim != HostShimFieldValue();
            if (difference.empty() && step.createsDevice && withShim != step.withShim) {
                difference = fmt::format("{}, recorded {}", withShim ? "with a shim" : "no shim",
                                         step.withShim ? "with a shim" : "no shim");
            }
            if (!difference.empty()) {
                report(command, step, "the device record after the call: " + difference, {});
                return false;
            }
        }
        // Comes before the comparison of results, since an entry that was not called has no result
        // of its own to compare.
        if (outcome.notCalled) {
            report(command, step,
                   "not called: the entry is null in the runtime's table, and the recording has the call", {});
            return false;
        }
        if (outcome.result != step.result) {
            report(command, step,
                   fmt::format("what the application got back: {}, recorded {}", ResultText(outcome.result),
                               ResultText(step.result)),
                   {});
            return false;
        }
        return true;
    }
};

}  // namespace

bool LoadRecordingScript(const std::string& path, SessionScript& script, bool warn) {
    RecordingScript recording;
    return Convert(path, "", recording, warn) && ParseConverted(path, recording, script);
}

int WriteRecordingScript(const std::string& path, const std::string& scriptPath) {
    // Made absolute first, because a bare file name has no parent folder to measure from.
    const fs::path folder = fs::absolute(fs::path(scriptPath)).parent_path();
    // Written relative to the script's own folder, so the script and the recording can be moved
    // together. A recording in /a/rec/ and a script in /a give \"rec/\", and the loop below trims
    // it to \"rec\"; the same folder gives \".\", which becomes empty.
    std::string relative =
        fs::absolute(RecordingFolder(path)).lexically_normal().lexically_relative(folder).generic_string();
    if (relative == ".") relative.clear();
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    RecordingScript recording;
    if (!Convert(path, relative, recording, true)) return 2;
    // Binary mode keeps Windows from turning each line feed into a carriage return and line feed.
    std::ofstream out(scriptPath, std::ios::binary);
    out << recording.text;
    // Closed before the test, so that a failure while flushing the last of the text is caught too.
    out.close();
    if (!out) {
        fmt::print(stderr, "zeb9-sim: cannot write {}\n", scriptPath);
        return 1;
    }
    fmt::print("{}: {} calls into the library of {} on {} thread{}, {} contract finding{}\n", scriptPath,
               recording.calls, recording.executableName, recording.threads, recording.threads == 1 ? "" : "s",
               recording.findings, recording.findings == 1 ? "" : "s");
    return 0;
}

int Replay(const std::string& path, const std::string& libraryPath) {
    RecordingScript recording;
    SessionScript script;
    // The script is parsed here only to find an unreadable recording before another process is
    // started; the result is not passed on.
    if (!Convert(path, "", recording, true) || !ParseConverted(path, recording, script)) return 2;
    // Runs under the recorded executable's name because Session::openAdapter looks the application
    // up by the name of its process. The recording's path is made absolute so that it does not
    // depend on the new process's working directory.
    return RunAs(ProcessNameOf(recording),
                 {"replay-as-process", "--library", libraryPath, fs::absolute(path).string()});
}

// Returns 0 when every compared step agrees, 1 when one differs or the library does not load, and
// 2 when the recording cannot be read.
int ReplayInThisProcess(const std::string& path, const std::string& libraryPath) {
    RecordingScript recording;
    SessionScript script;
    if (!Convert(path, "", recording, false) || !ParseConverted(path, recording, script)) return 2;
    Comparison comparison(recording);
    // The index PlayScript hands over is the command's place in script.commands; a false from
    // compare ends the replay at the first difference.
    const bool loaded =
        PlayScript(script, libraryPath, [&](std::size_t index, const CommandOutcome& outcome, Session& session) {
            return comparison.compare(script.commands[index], outcome, session);
        });
    if (!loaded) return 1;
    if (comparison.differs) return 1;
    fmt::print("identical: {} calls into the library of {} replayed through {}, as the recording saw them{}\n",
               recording.calls, recording.executableName, libraryPath,
               recording.tornTail ? " (the calls in flight at its end aside)" : "");
    return 0;
}

}  // namespace zeb9::sim
