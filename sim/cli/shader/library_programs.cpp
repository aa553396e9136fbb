/*
 * Finds a catalogued program by exact name, returning a pointer into the table itself.
 */
#include "cli/shader/library_programs.hpp"

namespace zeb9::sim {

const CataloguedProgram* FindLibraryProgram(std::string_view name) {
    for (const CataloguedProgram& entry : kReplacementPrograms) {
        if (name == entry.program.name) return &entry;
    }
    return nullptr;
}

}  // namespace zeb9::sim
