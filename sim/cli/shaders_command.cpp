/*
 * Prints the library's replacement programs, either as a table of all of them or as the
 * disassembly of one. Both functions decode the stored tokens on each call, so the model and slot
 * figures come from the programs themselves. Results go to stdout and the exit code is returned.
 */
#include <fmt/format.h>

#include <cstring>

#include "apps/replacement_programs.hpp"
#include "bytecode/disassembler.hpp"
#include "bytecode/validator.hpp"
#include "cli/commands.hpp"
#include "cli/shader/library_programs.hpp"

namespace zeb9::sim {

int ListShaders() {
    fmt::print("{:<12}  {:<28}  {:<6}  {:>6}  {:>6}  {:>5}\n", "application", "program", "model", "bytes", "tokens",
               "slots");
    for (const auto& [application, program] : kReplacementPrograms) {
        const auto decoded = bytecode::Decode(program.tokens);
        if (!decoded.ok()) {
            // A program that does not decode gets a row with the reason in place of its figures,
            // and the listing goes on and still returns 0.
            fmt::print("{:<12}  {:<28}  does not decode: {}\n", application, program.name, decoded.error().message);
            continue;
        }
        const auto model = bytecode::ModelOf(decoded->version);
        fmt::print("{:<12}  {:<28}  {:<6}  {:>6}  {:>6}  {:>5}\n", application, program.name,
                   bytecode::ModelName(decoded->version), program.sizeInBytes(), program.tokens.size(),
                   model ? fmt::format("{}", bytecode::InstructionSlots(decoded.value(), *model)) : std::string("?"));
    }
    return 0;
}

// Returns 2 for an unknown name and 1 for a program that does not decode.
int PrintShader(const std::string& name) {
    const CataloguedProgram* entry = FindLibraryProgram(name);
    if (entry == nullptr) {
        fmt::print(stderr, "zeb9-sim: no program named '{}'; 'zeb9-sim shaders' lists them\n", name);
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
