// assemble: assembly text back to tokens, written as raw bytecode or as token text.
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bytecode/assembler.hpp"
#include "bytecode/decoder.hpp"
#include "bytecode/names.hpp"
#include "cli/shader/shader_commands.hpp"
#include "cli/shader/shader_source.hpp"
#include "file_bytes.hpp"

namespace zeb9::sim {

namespace {

// Returns the code for an unusable file, so that callers can report and leave in one statement.
// Errors in the assembly text do not come through here; they return 1.
int Fail(const std::string& message) {
    fmt::print(stderr, "zeb9-sim: {}\n", message);
    return kShaderUnreadable;
}

std::string TokenText(const std::string& source, const std::vector<std::uint32_t>& tokens) {
    std::string text = fmt::format("# assembled by zeb9-sim shader assemble from {}\n", source);
    // Eight words to a line, with the last word always ending its line: ten tokens give a line of
    // eight and a line of two, breaking after i = 7 and i = 9.
    for (std::size_t i = 0; i < tokens.size(); ++i)
        text += fmt::format("0x{:08X}{}", tokens[i], i % 8 == 7 || i + 1 == tokens.size() ? "\n" : " ");
    return text;
}

// Little-endian words, whatever the host's order.
std::string RawBytes(const std::vector<std::uint32_t>& tokens) {
    std::string bytes;
    bytes.reserve(tokens.size() * 4);
    for (const std::uint32_t token : tokens) {
        // Lowest byte first: 0xFFFF0300 is written as 00 03 FF FF.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((token >> shift) & 0xFF));
    }
    return bytes;
}

}  // namespace

int ShaderAssemble(const std::string& source, const std::string& output) {
    std::string text;
    std::string error;
    if (!ReadFileText(source, text, error)) return Fail(error);
    const bytecode::Assembly assembly = bytecode::Assemble(text);
    // Nothing has been opened yet, so text with errors leaves an existing output file untouched.
    if (!assembly.ok()) {
        for (const bytecode::AssemblyError& e : assembly.errors)
            fmt::print(stderr, "{}\n", bytecode::FormatAssemblyError(source, e));
        return 1;
    }
    // Standard output gets the token text alone, without the summary line, so it can be redirected
    // to a file as it is.
    if (output == "-") {
        fmt::print("{}", TokenText(source, assembly.tokens));
        return 0;
    }
    const bool asText = output.ends_with(".tokens");
    const std::string contents = asText ? TokenText(source, assembly.tokens) : RawBytes(assembly.tokens);
    // Cleared so that the message below cannot show an error left by an earlier call.
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(output.c_str(), "wb"), std::fclose);
    // The flush pushes buffered bytes out while a failure can still be reported; the close happens
    // later, in the pointer's destructor, where its result is dropped.
    if (file == nullptr || std::fwrite(contents.data(), 1, contents.size(), file.get()) != contents.size() ||
        std::fflush(file.get()) != 0) {
        return Fail("cannot write " + output + ": " + std::strerror(errno));
    }
    // Decoded only to name the model in the summary. The file is already written, and a stream
    // that does not decode still ends with 0.
    const auto version = bytecode::Decode(assembly.tokens);
    fmt::print("wrote {}: {}, {} bytes as {}\n", output,
               version.ok() ? bytecode::ModelName(version->version) : std::string("a stream that does not decode"),
               assembly.tokens.size() * 4, asText ? "token text" : "raw bytecode");
    return 0;
}

}  // namespace zeb9::sim
