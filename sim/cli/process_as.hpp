// Runs this program again as a process of another name, so that the library reads that
// name from a real executable path.
#pragma once

#include <string>
#include <vector>

namespace zeb9::sim {

// A name the copy can be given: a file name, not a path.
bool IsProcessName(const std::string& name);

// Copies the running executable to a new temporary folder under `name`, runs it there
// with `arguments`, waits for it and removes the folder. Returns the copy's exit code,
// or -1 with `error` set when it could not be run.
int RunSelfAs(const std::string& name, const std::vector<std::string>& arguments, std::string& error);

// The same for a command: flushes what was printed, reports a failure to start on stderr
// and returns the exit code (1 when the copy could not run).
int RunAs(const std::string& name, const std::vector<std::string>& arguments);

}  // namespace zeb9::sim
