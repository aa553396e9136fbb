// The `shader` subcommand of zeb9-sim and its own subcommands.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace zeb9::sim {

struct ShaderCommandLine {
    CLI::App* command = nullptr;
    // Runs whichever subcommand was given; returns the exit code.
    std::function<int()> run;
};

ShaderCommandLine AddShaderCommand(CLI::App& app);

}  // namespace zeb9::sim
