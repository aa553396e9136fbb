// The library's replacement programs as the shader commands see them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zeb9::sim {

struct LibraryProgram {
    const char* application;
    const char* name;
    std::span<const std::uint32_t> tokens;
};

// In the order `zeb9-sim shaders` lists them.
const std::vector<LibraryProgram>& LibraryPrograms();

// The program of that name, or null.
const LibraryProgram* FindLibraryProgram(std::string_view name);

}  // namespace zeb9::sim
