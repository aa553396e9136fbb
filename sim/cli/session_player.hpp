// Plays a session script through the library on the simulated host and prints, call by
// call, what the application asked and what reached the host.
#pragma once

#include <bitset>
#include <map>
#include <memory>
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

    // Opens an adapter with `codes` and prints what the library made of it.
    void openAdapter();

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
    std::unique_ptr<SimulatedAdapter> adapter;
    SimulatedDevice* device = nullptr;
    std::bitset<ddi::kDeviceFuncCount> nullEntries;
    std::map<std::string, ddi::HANDLE> handles;
    HandleNames names;
    // What to say of the command after the host calls it caused.
    std::vector<std::string> notes;
    bool notCalled = false;
    std::size_t libraryObjects = 0;
};

// Runs in the process that carries the application's name; returns the exit code.
int PlaySession(const SessionScript& script, const std::string& libraryPath);

}  // namespace zeb9::sim
