// zeb9-sim: runs the real library on the simulated host and shows what the host sees.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <filesystem>
#include <limits>

#include "cli/commands.hpp"
#include "cli/process_as.hpp"
#include "cli/recording_script.hpp"
#include "cli/session_player.hpp"
#include "cli/session_script.hpp"
#include "cli/shader/shader_cli.hpp"
#include "cli/usage_error.hpp"
#include "trace/trace_format.hpp"
#include "zeb9_library.hpp"
#include "zeb9_version.h"

namespace {

using zeb9::sim::InspectRequest;

// Adapter codes are 32-bit words: decimal, or hexadecimal after 0x.
std::string ParseCode(const std::string& text, std::uint32_t& value) {
    // A prefix alone doesn't count as hexadecimal: "0x" has only two characters, so it is read as
    // decimal, stops at the x and is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    // from_chars knows no 0x prefix, so begin is already past it: "0x4F6" is read as "4F6" in base
    // 16 and gives 1270. For an unsigned target it takes no sign and no leading blanks.
    const auto [stop, error] = std::from_chars(begin, end, value, hex ? 16 : 10);
    // Reading must end exactly at the end of the text, or "12abc" would pass as 12. A number above
    // 0xFFFFFFFF comes back as an out-of-range error.
    if (text.empty() || error != std::errc{} || stop != end) {
        return "'" + text + "' is not a 32-bit number (decimal, or hexadecimal after 0x)";
    }
    return {};
}

// Adds an option that takes one code, checked as it is read.
void AddCodeOption(CLI::App& command, const std::string& name, std::uint32_t& target, const std::string& help) {
    // The callback keeps a reference to target, which must therefore live until parsing is over,
    // and its own copy of name. A refused text is thrown as a ValidationError, which is a
    // ParseError, so main reports it like other wrong usage.
    command
        .add_option_function<std::string>(
            name,
            [&target, name](const std::string& text) {
                const std::string problem = ParseCode(text, target);
                if (!problem.empty()) throw CLI::ValidationError(name, problem);
            },
            help)
        ->type_name("NUMBER");
}

// Where the parser stores what inspect and its child are given. The codes are unsigned here to
// cover the full 32-bit range, and request() casts them to the signed type of AdapterCodes.
struct InspectOptions {
    std::string processName;
    std::uint32_t groupCode = 0;
    std::uint32_t modelCode = 0;
    // Applies when --caps-level is absent, so it has to agree with the default named in that
    // option's help.
    std::uint32_t capsLevel = 9;
    std::string libraryPath;
    bool json = false;

    InspectRequest request() const {
        // Filled by position, so the order must follow the members of InspectRequest. For the
        // child, processName is empty.
        return {processName,
                {static_cast<std::int32_t>(groupCode), static_cast<std::int32_t>(modelCode), capsLevel},
                libraryPath,
                json};
    }
};

// The library to run: another build's, or the one beside this program.
std::string LibraryToRun(const std::string& given) {
    // An empty path means the option wasn't given. A given one is made absolute, so that it no
    // longer depends on the working directory of the process that loads it.
    if (given.empty()) return zeb9::sim::Zeb9Library::PathBesideExecutable();
    return std::filesystem::absolute(given).string();
}

void AddLibraryOption(CLI::App& command, std::string& path) {
    command
        .add_option("--library", path,
                    "the library to run, such as another build's (default: the one beside "
                    "zeb9-sim)")
        ->type_name("PATH")
        ->check(zeb9::sim::ReadableFile());
}

void AddAdapterOptions(CLI::App& command, InspectOptions& options) {
    AddCodeOption(command, "--group-code", options.groupCode, "the adapter's group code (default 0)");
    AddCodeOption(command, "--model-code", options.modelCode, "the adapter's model code (default 0)");
    AddCodeOption(command, "--caps-level", options.capsLevel,
                  "the host's capability filter level (default 9, the lowest at which formats are filtered)");
}

// What the parser says of a process name that is no file name; empty for a good one.
std::string ProcessNameProblem(const std::string& name) {
    return zeb9::sim::IsProcessName(name) ? std::string{} : "'" + name + "' is not a file name";
}

// This program's version, and the library's as its file carries it.
std::string VersionText() {
    const zeb9::sim::Zeb9Library library(zeb9::sim::Zeb9Library::PathBesideExecutable());
    if (!library.loaded()) return "zeb9-sim " ZEB9_VERSION_TEXT "\n" + library.error();
    const std::string version = library.version();
    return "zeb9-sim " ZEB9_VERSION_TEXT "\n" + library.path() + " " + (version.empty() ? "(no version)" : version);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs the zeb9 library on a simulated Direct3D 9 host driver and shows what the host sees."};
    app.name("zeb9-sim");
    app.require_subcommand(1);
    app.set_version_flag("--version", VersionText, "print zeb9-sim's version and that of the library beside it");
    // Paths such as /tmp/a.session are arguments on Windows too, not /options.
    app.allow_windows_style_options(false);

    CLI::App* apps = app.add_subcommand("apps", "list the applications the library knows and what each gets");
    bool appsJson = false;
    apps->add_flag("--json", appsJson, "print them as JSON, for scripts");

    std::string shaderName;
    CLI::App* shaders =
        app.add_subcommand("shaders", "list the library's replacement shader programs, or print one's assembly");
    shaders->add_option("NAME", shaderName, "a program's name, such as VolumeLookupProgram");

    InspectOptions inspect;
    CLI::App* inspectCommand =
        app.add_subcommand("inspect",
                           "run the library as the process NAME: open an adapter, create a device, query the formats, "
                           "destroy the device, close the adapter");
    inspectCommand->add_option("NAME", inspect.processName, "the executable's file name, such as csgo.exe")
        ->required()
        ->check(ProcessNameProblem);
    AddAdapterOptions(*inspectCommand, inspect);
    inspectCommand->add_flag("--json", inspect.json, "print what the host saw as JSON, for scripts");
    AddLibraryOption(*inspectCommand, inspect.libraryPath);

    // The second half of inspect, run by the copy that carries the application's name.
    InspectOptions child;
    CLI::App* childCommand = app.add_subcommand("inspect-as-process", "")->group("");
    childCommand->add_option("--library", child.libraryPath)->required();
    childCommand->add_flag("--json", child.json);
    AddAdapterOptions(*childCommand, child);

    std::string runName;
    std::string scriptPath;
    CLI::App* runCommand = app.add_subcommand(
        "run",
        "play a session script through the library as the process NAME, printing each call the application "
        "makes and what reached the host");
    runCommand->add_option("--exe", runName, "the executable's file name, such as BatmanAC.exe")
        ->required()
        ->check(ProcessNameProblem);
    // A recording of zeb9-trace plays as the script made of it (docs/field-capture.md).
    runCommand->add_option("SCRIPT", scriptPath, "the session script (docs/session-scripts.md)")->required();
    std::string runLibrary;
    AddLibraryOption(*runCommand, runLibrary);

    std::string childLibrary;
    CLI::App* runChild = app.add_subcommand("run-as-process", "")->group("");
    runChild->add_option("--library", childLibrary)->required();
    runChild->add_option("SCRIPT", scriptPath)->required();

    std::string recordingPath;
    std::string replayLibrary;
    std::string replayScript;
    CLI::App* replayCommand = app.add_subcommand(
        "replay",
        "replay a recording of zeb9-trace through the library on the simulated host, with the host's recorded "
        "answers, and report the first call where what reached the host or the device record differs from the "
        "recording (exit 1)");
    replayCommand->add_option("RECORDING", recordingPath, "the recording's folder, or its calls.zeb9trace")->required();
    AddLibraryOption(*replayCommand, replayLibrary);
    replayCommand
        ->add_option("--script", replayScript,
                     "write the recording as a session script to this file instead, with the host's "
                     "answers and what the recording saw")
        ->type_name("FILE");
    CLI::App* replayChild = app.add_subcommand("replay-as-process", "")->group("");
    replayChild->add_option("--library", childLibrary)->required();
    replayChild->add_option("RECORDING", recordingPath)->required();

    std::string dumpPath;
    CLI::App* decode = app.add_subcommand(
        "decode",
        "explain the library's records in a hex dump of a process (docs/field-diagnosis.md): the AdapterHook, "
        "the device header, the device shim's slots");
    decode->add_option("DUMP", dumpPath, "a text file of the records' bytes, as a debugger prints them")->required();

    const zeb9::sim::ShaderCommandLine shaderCommand = zeb9::sim::AddShaderCommand(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        app.exit(version);
        // Without the library beside it, the version printed is no answer to what it runs.
        return zeb9::sim::Zeb9Library(zeb9::sim::Zeb9Library::PathBesideExecutable()).loaded() ? 0 : 1;
    } catch (const CLI::ParseError& error) {
        fmt::print(stderr, "zeb9-sim: {}\n",
                   zeb9::sim::ExplainUsageError(app, std::vector<std::string>(argv + 1, argv + argc), error));
        return 2;
    }

    if (shaderCommand.command->parsed()) return shaderCommand.run();
    if (decode->parsed()) return zeb9::sim::Decode(dumpPath);
    if (apps->parsed()) return zeb9::sim::ListApps(appsJson);
    if (shaders->parsed()) return shaderName.empty() ? zeb9::sim::ListShaders() : zeb9::sim::PrintShader(shaderName);
    if (replayChild->parsed()) return zeb9::sim::ReplayInThisProcess(recordingPath, childLibrary);
    if (replayCommand->parsed()) {
        if (!zeb9::sim::IsRecording(recordingPath)) {
            fmt::print(stderr, "zeb9-sim: {} is not a recording of zeb9-trace (a folder holding {}, or that file)\n",
                       recordingPath, zeb9::trace::kRecordsFileName);
            return 2;
        }
        if (!replayScript.empty()) return zeb9::sim::WriteRecordingScript(recordingPath, replayScript);
        return zeb9::sim::Replay(recordingPath, LibraryToRun(replayLibrary));
    }
    if (runCommand->parsed() || runChild->parsed()) {
        zeb9::sim::SessionScript script;
        zeb9::sim::ScriptError error;
        if (zeb9::sim::IsRecording(scriptPath)) {
            if (!zeb9::sim::LoadRecordingScript(scriptPath, script, runCommand->parsed())) return 2;
        } else if (!zeb9::sim::ParseSessionScript(scriptPath, script, error)) {
            if (error.line == 0) {
                fmt::print(stderr, "zeb9-sim: {}\n", error.message);
            } else {
                fmt::print(stderr, "{}:{}:{}: {}\n", scriptPath, error.line, error.column, error.message);
            }
            return 2;
        }
        if (runChild->parsed()) return zeb9::sim::PlaySession(script, childLibrary);
        return zeb9::sim::RunAs(runName, {"run-as-process", "--library", LibraryToRun(runLibrary),
                                          std::filesystem::absolute(scriptPath).string()});
    }
    if (childCommand->parsed()) return zeb9::sim::InspectInThisProcess(child.request());
    inspect.libraryPath = LibraryToRun(inspect.libraryPath);
    return zeb9::sim::Inspect(inspect.request());
}
