/*
 * Turns a command's argument into tokens and a code size, and words the results for the shader
 * commands. LoadShader fills a ShaderSource from the library or a file, and CodeTokens then gives
 * the part to decode.
 */
#include "cli/shader/shader_source.hpp"

#include <fmt/format.h>

#include "cli/shader/library_programs.hpp"
#include "shader_file.hpp"

namespace zeb9::sim {

const char* ShaderFormName(ShaderForm form) {
    switch (form) {
        case ShaderForm::Bytecode: return "bytecode";
        case ShaderForm::TokenText: return "token text";
        case ShaderForm::LibraryProgram: return "library program";
    }
    return "?";
}

std::span<const std::uint32_t> CodeTokens(const ShaderSource& shader) {
    // The size is in bytes, and the division drops an incomplete last token: 42 bytes give 10
    // tokens. The vector must hold at least that many.
    return std::span<const std::uint32_t>(shader.tokens).first(shader.codeSize / 4);
}

std::string DecodeProblem(const bytecode::DecodeError& error) {
    return fmt::format("{} (byte offset {})", error.message, error.offset * 4);
}

bool LoadShader(const std::string& argument, bool programNames, ShaderSource& shader, std::string& error) {
    shader.label = argument;
    if (programNames) {
        // Searched before the file system, so a program's name hides a file called the same.
        if (const CataloguedProgram* entry = FindLibraryProgram(argument)) {
            shader.form = ShaderForm::LibraryProgram;
            shader.tokens.assign(entry->program.tokens.begin(), entry->program.tokens.end());
            shader.codeSize = entry->program.sizeInBytes();
            return true;
        }
    }
    ShaderFile file;
    if (!ReadShaderFile(argument, file, error)) return false;
    shader.form = file.form == ShaderFileForm::Bytecode ? ShaderForm::Bytecode : ShaderForm::TokenText;
    shader.tokens = std::move(file.tokens);
    shader.codeSize = file.codeSize;
    return true;
}

}  // namespace zeb9::sim
