// The library's replacement programs as the commands look them up.
#pragma once

#include <string_view>

#include "apps/replacement_programs.hpp"

namespace zeb9::sim {

// The program of that name, with its application, or null.
const CataloguedProgram* FindLibraryProgram(std::string_view name);

}  // namespace zeb9::sim
