/*
 * Shows the replacement programs of the library, either as a table of them all or as the
 * disassembly of one. ListShaders walks kReplacementPrograms twice, first to measure the text
 * columns and then to print the rows. PrintShader looks its program up with FindLibraryProgram and
 * goes to the table only to suggest a name when that fails.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "apps/replacement_programs.hpp"
#include "bytecode/disassembler.hpp"
#include "bytecode/validator.hpp"
#include "cli/commands.hpp"
#include "cli/nearest_name.hpp"
#include "cli/shader/library_programs.hpp"

namespace zeb9::sim {

namespace {

// The width of the longest of a column's texts, or of its heading.
template <typename Text>
std::size_t ColumnWidth(std::string_view heading, Text text) {
    std::size_t width = heading.size();
    for (const auto& entry : kReplacementPrograms) width = std::max(width, std::string_view(text(entry)).size());
    return width;
}

}  // namespace

int ListShaders() {
    // Both widths must be known before the heading is printed, since heading and rows share them.
    const std::size_t applications = ColumnWidth("application", [](const auto& entry) { return entry.application; });
    const std::size_t programs = ColumnWidth("program", [](const auto& entry) { return entry.program.name; });
    fmt::print("{:<{}}  {:<{}}  {:<6}  {:>6}  {:>6}  {:>5}\n", "application", applications, "program", programs,
               "model", "bytes", "tokens", "slots");
    for (const auto& [application, program] : kReplacementPrograms) {
        const auto decoded = bytecode::Decode(program.tokens);
        // The reason takes the place of the figures and the list goes on; the exit code stays 0.
        if (!decoded.ok()) {
            fmt::print("{:<{}}  {:<{}}  does not decode: {}\n", application, applications, program.name, programs,
                       decoded.error().message);
            continue;
        }
        // Slots are counted by the rules of a model, so a version without a known one shows a
        // question mark.
        const auto model = bytecode::ModelOf(decoded->version);
        fmt::print("{:<{}}  {:<{}}  {:<6}  {:>6}  {:>6}  {:>5}\n", application, applications, program.name, programs,
                   bytecode::ModelName(decoded->version), program.sizeInBytes(), program.tokens.size(),
                   model ? fmt::format("{}", bytecode::InstructionSlots(decoded.value(), *model)) : std::string("?"));
    }
    return 0;
}

int PrintShader(const std::string& name) {
    const CataloguedProgram* entry = FindLibraryProgram(name);
    if (entry == nullptr) {
        // Gathered only on failure, as candidates for NearestName; with no near name the sentence
        // just ends in a full stop.
        std::vector<std::string> names;
        for (const auto& catalogued : kReplacementPrograms) names.emplace_back(catalogued.program.name);
        const std::string nearest = NearestName(name, names);
        fmt::print(stderr, "zeb9-sim: no program named '{}'{} 'zeb9-sim shaders' lists them\n", name,
                   nearest.empty() ? std::string(".") : fmt::format(", did you mean '{}'?", nearest));
        // An unknown name gives 2, a program that does not decode gives 1.
        return 2;
    }
    const ReplacementProgram& program = entry->program;
    const auto text = bytecode::Disassemble(program.tokens);
    if (!text.ok()) {
        fmt::print(stderr, "zeb9-sim: {} does not decode: {}\n", name, text.error().message);
        return 1;
    }
    fmt::print("// {} of \"{}\", {} bytes\n{}", program.name, entry->application, program.sizeInBytes(), text.value());
    return 0;
}

}  // namespace zeb9::sim
