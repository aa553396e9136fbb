// What zeb9-sim says of a command line it cannot take, in its own words rather than the
// parser's: a mistyped command or option named with the nearest valid one and the list, a
// word too many, an option given twice or without its value, a required word missing, and
// option values checked as they are read.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace zeb9::sim {

// For a command line the parser refused: the first mistake, walking the words as the parser
// does, as one line such as "unknown command 'aps', did you mean 'apps'? The commands: apps,
// shaders, inspect, run, shader" or "run: --exe is given twice". Where the walk finds none,
// the parser's refusal came from a check of a value, whose words are ours; then its text.
std::string ExplainUsageError(const CLI::App& app, const std::vector<std::string>& arguments,
                              const CLI::ParseError& error);

// Checks for option values, each saying what it wants of a value it refuses.
// A whole number, decimal, from `least` to `most`.
CLI::Validator WholeNumberFrom(std::uint64_t least, std::uint64_t most);
// A finite decimal number not below zero.
CLI::Validator NonNegativeNumber();
// A file that can be read, else the system's reason.
CLI::Validator ReadableFile();

}  // namespace zeb9::sim
