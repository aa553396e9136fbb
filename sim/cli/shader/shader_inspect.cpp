// info, disasm and validate.
#include <fmt/format.h>

#include "bytecode/disassembler.hpp"
#include "bytecode/validator.hpp"
#include "checksums/crc32c.hpp"
#include "checksums/shader_fingerprint.hpp"
#include "cli/shader/recognition.hpp"
#include "cli/shader/shader_commands.hpp"
#include "cli/shader/shader_source.hpp"

namespace zeb9::sim {

namespace {

using namespace bytecode;

// Passing true for the program names means an argument is tried as a library program before it is
// tried as a path. Errors go to stderr, so stdout holds reports only.
bool Load(const std::string& file, ShaderSource& shader) {
    std::string error;
    if (LoadShader(file, true, shader, error)) return true;
    fmt::print(stderr, "zeb9-sim: {}\n", error);
    return false;
}

// The title stands on the first line alone; later lines get an empty one padded to the same 14
// columns, so the texts line up. An empty list prints nothing, not even the title.
void PrintLines(const char* title, const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) fmt::print("{:<14} {}\n", i == 0 ? title : "", lines[i]);
}

// Returns false when the shader does not decode.
bool PrintInfo(const ShaderSource& shader, bool tableRow) {
    const std::span<const std::uint32_t> tokens = CodeTokens(shader);
    fmt::print("{}\n", shader.label);
    fmt::print("  form         {}\n", ShaderFormName(shader.form));
    const auto program = Decode(tokens);
    if (program.ok()) {
        // endOffset counts tokens of 4 bytes, and the + 1 takes in the end token itself: an
        // endOffset of 9 gives 40 bytes.
        const std::uint32_t toEnd = static_cast<std::uint32_t>(program->endOffset + 1) * 4;
        fmt::print("  model        {}\n", ModelName(program->version));
        fmt::print("  size         {} bytes to the end token{}\n", toEnd,
                   toEnd == shader.codeSize ? std::string{} : fmt::format(", {} in the file", shader.codeSize));
        const auto model = ModelOf(program->version);
        fmt::print("  slots        {}\n", model
                                              ? fmt::format("{} instruction slots", InstructionSlots(*program, *model))
                                              : std::string("(a model the validator does not know)"));
    } else {
        fmt::print("  size         {} bytes in the file\n", shader.codeSize);
    }
    // Both hashes cover the whole code size, padding after the end token included, and are printed
    // before the decode verdict so that a shader that does not decode still shows them.
    fmt::print("  crc32c       0x{:08X}\n", Crc32c(tokens.data(), shader.codeSize));
    fmt::print("  fingerprint  0x{:016X}\n", ShaderFingerprint(tokens.data(), shader.codeSize));
    if (!program.ok()) {
        fmt::print("  verdict      does not decode: {}\n", DecodeProblem(program.error()));
        return false;
    }
    // Findings change the verdict line but not the result: a shader that decodes returns true even
    // when it has some.
    const std::vector<Finding> findings = Validate(*program);
    if (findings.empty()) {
        fmt::print("  verdict      valid\n");
    } else {
        fmt::print("  verdict      {} finding{}, the first: {}\n", findings.size(), findings.size() == 1 ? "" : "s",
                   FormatFinding(findings.front()));
    }
    const Recognition recognition = Recognise(program->version.kind, tokens, shader.codeSize);
    if (recognition.matches.empty()) {
        fmt::print("  recognised   by no application's table\n");
    } else {
        PrintLines("  recognised", recognition.matches);
    }
    PrintLines("  near miss", recognition.nearMisses);
    // A capture padded past its end token: what the shims would say of the program alone.
    const std::uint32_t toEnd = static_cast<std::uint32_t>(program->endOffset + 1) * 4;
    // With an end at 40 bytes in a 48-byte file, recognition runs again for 40. The token span
    // stays the same; only the size passed differs.
    if (toEnd < shader.codeSize) {
        const Recognition trimmed = Recognise(program->version.kind, tokens, toEnd);
        PrintLines(fmt::format("  at {} bytes", toEnd).c_str(), trimmed.matches);
    }
    if (tableRow) fmt::print("{}", TableRows(program->version.kind, tokens, shader.codeSize));
    return true;
}

}  // namespace

// A bad file does not stop the others. An unreadable one sets the exit code to 2 whatever came
// before, and the 1 for a failed decode is set only over 0, so 2 wins in either order.
int ShaderInfo(const std::vector<std::string>& files, bool tableRow) {
    int code = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) fmt::print("\n");
        ShaderSource shader;
        if (!Load(files[i], shader)) {
            code = kShaderUnreadable;
            continue;
        }
        if (!PrintInfo(shader, tableRow) && code == 0) code = 1;
    }
    return code;
}

int ShaderDisassemble(const std::string& file) {
    ShaderSource shader;
    if (!Load(file, shader)) return kShaderUnreadable;
    const auto text = Disassemble(CodeTokens(shader));
    // Nothing reaches stdout unless the whole program decodes.
    if (!text.ok()) {
        fmt::print(stderr, "zeb9-sim: {}: does not decode: {}\n", file, DecodeProblem(text.error()));
        return 1;
    }
    fmt::print("{}", text.value());
    return 0;
}

int ShaderValidate(const std::string& file) {
    ShaderSource shader;
    if (!Load(file, shader)) return kShaderUnreadable;
    // Validate gets the raw tokens here, not a decoded program as in PrintInfo, so there is no
    // separate decode step and its findings alone decide between exit codes 0 and 1.
    const std::vector<Finding> findings = Validate(CodeTokens(shader));
    for (const Finding& finding : findings) fmt::print("{}\n", FormatFinding(finding));
    if (!findings.empty()) {
        fmt::print("{}: {} finding{}\n", file, findings.size(), findings.size() == 1 ? "" : "s");
        return 1;
    }
    fmt::print("{}: valid\n", file);
    return 0;
}

}  // namespace zeb9::sim
