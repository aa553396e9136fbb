// Mistyped commands and options named, with the nearest valid one and the list.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace zeb9::sim {

// For a command line the parser refused: the first word that is neither a command nor an
// option where it stands, as one line such as "unknown command 'aps'; did you mean 'apps'?
// The commands: apps, shaders, inspect, run, shader". Empty when every word is known.
std::string ExplainUnknownWord(const CLI::App& app, const std::vector<std::string>& arguments);

}  // namespace zeb9::sim
