#include "cli/shader/library_programs.hpp"

#include "apps/replacement_programs.hpp"

namespace zeb9::sim {

const std::vector<LibraryProgram>& LibraryPrograms() {
    static const std::vector<LibraryProgram> programs = [] {
        std::vector<LibraryProgram> all;
        for (const CataloguedProgram& entry : kReplacementPrograms) {
            all.push_back({entry.application, entry.program.name, entry.program.tokens});
        }
        return all;
    }();
    return programs;
}

const LibraryProgram* FindLibraryProgram(std::string_view name) {
    for (const LibraryProgram& program : LibraryPrograms()) {
        if (name == program.name) return &program;
    }
    return nullptr;
}

}  // namespace zeb9::sim
