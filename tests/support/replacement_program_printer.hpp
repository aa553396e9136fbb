// gtest names a program by its name rather than printing its bytes.
#pragma once

#include <ostream>

#include "apps/replacement_programs.hpp"

namespace zeb9 {

inline void PrintTo(const ReplacementProgram& program, std::ostream* out) { *out << program.name; }

inline void PrintTo(const CataloguedProgram& catalogued, std::ostream* out) {
    *out << catalogued.application << "'s " << catalogued.program.name;
}

}  // namespace zeb9
