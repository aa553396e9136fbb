// A recording of zeb9-trace (docs/field-capture.md) as a session script: the runtime's calls
// into the library as commands, the host's answers (results, the handles it made, the table
// it filled, the record values it set) as host-* commands before the calls that met them, and
// beneath each command, as comments, the host and record lines that the recording saw, in the
// words `zeb9-sim run` prints them. The contract findings become comments where they fired and
// a summary at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simulated_host.hpp"

namespace zeb9::sim {

// What the recording saw of one call into the library, which the script plays as one command.
struct RecordedStep {
    std::size_t line = 0;  // the command's line in the script
    // "call 12 (sequence 40, thread 0x1A4): device1 pfnDrawPrimitive"
    std::string call;
    // The device the call went to, by its name in the script; empty for adapter calls.
    std::string device;
    // What reached the host, as the simulated host logs it (the device handles are the
    // recording's), with the device record as the host saw it at each device call where the
    // recording has it.
    std::vector<HostCall> hostCalls;
    std::vector<bool> headerKnown;
    std::vector<std::string> hostLines;
    // The device's record before and after the call, where it lived and the recording has it;
    // a creation has the new record after.
    bool recordBefore = false;
    bool recordAfter = false;
    host::DeviceShimHeader before{};
    host::DeviceShimHeader after{};
    bool createsDevice = false;
    bool withShim = false;  // a creation's new record holds the library's shim
    ddi::HRESULT result = ddi::S_OK;
};

struct RecordingScript {
    std::string executableName;
    std::string text;
    std::vector<RecordedStep> steps;  // in the order of the script's lines
    bool tornTail = false;
    std::size_t calls = 0;
    std::size_t threads = 0;
    std::size_t findings = 0;
};

// A recording's folder, or its file of records.
bool IsRecording(const std::string& path);

// Reads the recording at `path` into a script whose shader files are named with `shaderFolder`
// before them ("" for a script in the recording's folder). False with `error` set when the
// recording cannot be read; a damaged one is converted up to the damage, which `warning` names.
bool ConvertRecording(const std::string& path, const std::string& shaderFolder, RecordingScript& script,
                      std::string& error, std::string& warning);

// The folder of a recording given as its folder or as its file of records.
std::string RecordingFolder(const std::string& path);

}  // namespace zeb9::sim
