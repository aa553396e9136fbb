// Runs this program again as a process of another name, so that the library reads that
// name from a real executable path.
#pragma once

#include <string>
#include <vector>

namespace zeb9::sim {

// A name the copy can be given: a file name, not a path, that is not empty as Windows keeps it.
bool IsProcessName(const std::string& name);

// The name as Windows keeps a file's name, without trailing dots and spaces ("x.exe." is
// "x.exe"). Both builds give their copy this name, so that the library, which splits the
// name as the C runtime does on either system, reads the same process name on both.
std::string AsWindowsKeepsIt(const std::string& name);

// Copies the running executable to a new temporary folder under `name`, runs it there
// with `arguments`, waits for it and removes the folder. Returns the copy's exit code,
// or -1 with `error` set when it could not be run.
int RunSelfAs(const std::string& name, const std::vector<std::string>& arguments, std::string& error);

// The same under the name as Windows keeps it, for a command: flushes what was printed, reports a failure to start on
// stderr and returns the exit code (1 when the copy could not run).
int RunAs(const std::string& name, const std::vector<std::string>& arguments);

}  // namespace zeb9::sim
