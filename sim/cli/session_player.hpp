// Plays a session script through the library on the simulated host and prints, call by
// call, what the application asked and what reached the host.
#pragma once

#include <string>

#include "cli/session_script.hpp"

namespace zeb9::sim {

// Runs in the process that carries the application's name; returns the exit code.
int PlaySession(const SessionScript& script, const std::string& libraryPath);

}  // namespace zeb9::sim
