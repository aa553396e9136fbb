// Plays a session script through the library on the simulated host and prints, call by
// call, what the application asked and what reached the host.
#pragma once

#include <bitset>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/call_text.hpp"
#include "cli/session_script.hpp"
#include "simulated_host.hpp"
#include "zeb9_library.hpp"

namespace zeb9::sim {

// What the verbs' handlers act on, from one command of the script to the next.
struct Session {
    explicit Session(const Zeb9Library& zeb9) : library(zeb9) {}

    // Opens an adapter with `codes` under `name` ("" for the default adapter), makes it the
    // current one and notes what the library made of it.
    void openAdapter(const std::string& name = "");

    // The runtime never calls an entry that its table holds as null.
    template <auto Member, typename... Args>
    ddi::HRESULT call(Args... args) {
        if ((device->runtimeFuncs().*Member) == nullptr) {
            notCalled = true;
            return ddi::S_OK;
        }
        return device->call<Member>(args...);
    }

    const Zeb9Library& library;
    AdapterCodes codes{0, 0, 9};
    // Every adapter opened, in order; the current one and the current device, which the
    // commands act on.
    std::vector<std::unique_ptr<SimulatedAdapter>> adapters;
    SimulatedAdapter* adapter = nullptr;
    SimulatedDevice* device = nullptr;
    std::map<std::string, SimulatedAdapter*> adapterNames;
    std::map<std::string, SimulatedDevice*> deviceNames;
    std::map<const SimulatedAdapter*, std::bitset<ddi::kDeviceFuncCount>> nullEntries;
    // The adapters whose format list the script has given.
    std::set<const SimulatedAdapter*> formatsGiven;
    std::map<std::string, ddi::HANDLE> handles;
    HandleNames names;
    // The lines of the command being played so far, and what to say of it after the host
    // calls it caused.
    std::vector<std::string> lines;
    std::vector<std::string> notes;
    bool notCalled = false;
    std::size_t libraryObjects = 0;
};

// What one command did: the lines `run` prints for it, and what reached the host.
struct CommandOutcome {
    std::vector<std::string> lines;
    std::vector<HostCall> hostCalls;
    // The device the command acted on, and its record before and after where it lived then.
    const SimulatedDevice* device = nullptr;
    bool recordBefore = false;
    bool recordAfter = false;
    host::DeviceShimHeader before{};
    host::DeviceShimHeader after{};
    // What the application got back, unless the entry was null and not called.
    ddi::HRESULT result = ddi::S_OK;
    bool notCalled = false;
};

// Called after each command; returns false to stop the play there.
using CommandObserver = std::function<bool(std::size_t index, const CommandOutcome& outcome, Session& session)>;

// Plays the script in this process, which carries the application's name, and hands each
// command's outcome to `observe`. Returns false when the library cannot be loaded.
bool PlayScript(const SessionScript& script, const std::string& libraryPath, const CommandObserver& observe);

// Runs in the process that carries the application's name; prints every command's lines and
// returns the exit code.
int PlaySession(const SessionScript& script, const std::string& libraryPath);

}  // namespace zeb9::sim
