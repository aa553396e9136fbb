// The commands of zeb9-sim. Each prints to stdout and returns the exit code.
#pragma once

#include <string>

#include "simulated_host.hpp"

namespace zeb9::sim {

// The applications the library knows and what each gets; as JSON for scripts.
int ListApps(bool json);

// The library's replacement shader programs, or one of them as assembly.
int ListShaders();
int PrintShader(const std::string& name);

struct InspectRequest {
    std::string processName;
    AdapterCodes codes;
    std::string libraryPath;
    bool json = false;
};

// Runs the inspection in a copy of this program named request.processName.
int Inspect(const InspectRequest& request);

// The inspection itself, in the process that carries the application's name.
int InspectInThisProcess(const InspectRequest& request);

// The library's records in a hex dump of a shipped build's process (docs/field-diagnosis.md).
int Decode(const std::string& path);

struct SessionScript;

// A zeb9-trace recording (docs/field-capture.md) as the script `run` plays; false, having said
// why on stderr, when it cannot be read. `warn`: say so of a damaged one too.
bool LoadRecordingScript(const std::string& path, SessionScript& script, bool warn);

// Writes the recording as a session script at `scriptPath`, its shader files named from there.
int WriteRecordingScript(const std::string& path, const std::string& scriptPath);

// Replays the recording in a copy of this program named as the recorded process, comparing
// each call with the recording: 0 when identical, 1 at the first difference, which it prints.
int Replay(const std::string& path, const std::string& libraryPath);
int ReplayInThisProcess(const std::string& path, const std::string& libraryPath);

}  // namespace zeb9::sim
