/*
 * Turns a command-line argument into shader tokens and a code size. LoadShader tries the library's
 * catalogue if asked to, then reads the file and picks a loader by content: a version token in the
 * first word means bytecode, and otherwise the bytes must all be plain text to be parsed as
 * tokens. Both file loaders keep codeSize / 4 within the number of tokens, which CodeTokens relies
 * on when it cuts its view. Errors are returned as text for the caller to print.
 */
#include "cli/shader/shader_source.hpp"

#include <fmt/format.h>

#include <sstream>
#include <string_view>

#include "cli/shader/library_programs.hpp"
#include "file_bytes.hpp"
#include "token_file.hpp"

namespace zeb9::sim {

namespace {

// A version token: vertex 0xFFFE, pixel 0xFFFF in the high half.
bool IsVersionWord(std::uint32_t word) { return (word >> 16) == 0xFFFEu || (word >> 16) == 0xFFFFu; }

// Needs four bytes from `at`, which the callers check. Each byte is widened to unsigned before the
// shift, so a high byte of 0x80 or more does not run into a sign bit. The bytes 00 03 FE FF give
// 0xFFFE0300.
std::uint32_t LittleEndianWord(const std::vector<unsigned char>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The first byte that plain text does not hold, or npos.
std::size_t FirstNonTextByte(const std::vector<unsigned char>& bytes, std::size_t from) {
    // The index returned counts from the start of the file, not from `from`. Bytes above 0x7E are
    // refused, so a byte order mark has to be skipped by the caller.
    for (std::size_t i = from; i < bytes.size(); ++i) {
        const unsigned char c = bytes[i];
        if (c != '\t' && c != '\n' && c != '\r' && (c < 0x20 || c > 0x7E)) return i;
    }
    return std::string::npos;
}

bool LoadBytecode(const std::string& path, const std::vector<unsigned char>& bytes, ShaderSource& shader,
                  std::string& error) {
    // The limit is the largest multiple of four that 32 bits hold, so the cast to codeSize below
    // loses nothing.
    if (bytes.size() > 0xFFFFFFFCu) {
        error = fmt::format("{}: {} bytes is more than a shader's code size can say", path, bytes.size());
        return false;
    }
    shader.form = ShaderForm::Bytecode;
    shader.codeSize = static_cast<std::uint32_t>(bytes.size());
    // The loop appends, so tokens left from an earlier use of the same ShaderSource have to go
    // first.
    shader.tokens.clear();
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) shader.tokens.push_back(LittleEndianWord(bytes, at));
    return true;
}

bool LoadTokenText(const std::string& path, const std::vector<unsigned char>& bytes, std::size_t start,
                   ShaderSource& shader, std::string& error) {
    std::istringstream in(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end()));
    TokenFile file;
    TokenFileError problem;
    if (!ParseTokenFile(in, file, problem)) {
        error = fmt::format("{}:{}: {}", path, problem.line, problem.message);
        return false;
    }
    if (file.tokens.empty()) {
        error = path + ": a token text file without tokens";
        return false;
    }
    shader.form = ShaderForm::TokenText;
    shader.tokens = std::move(file.tokens);
    // Without a sizeInBytes in the header, the code size covers all the tokens.
    shader.codeSize = static_cast<std::uint32_t>(shader.tokens.size() * 4);
    const auto size = file.header.find("sizeInBytes");
    if (size != file.header.end()) {
        std::uint64_t value = 0;
        std::istringstream number(size->second);
        // eof() holds only if the digits reach the end of the value, so "32x" is refused. With 8
        // tokens, 32 covers them all, 28 keeps the last one out of CodeTokens, and 36 is refused
        // because 36 / 4 is 9.
        if (!(number >> value) || !number.eof() || value / 4 > shader.tokens.size()) {
            error = fmt::format("{}: sizeInBytes '{}' is not a size within its {} tokens", path, size->second,
                                shader.tokens.size());
            return false;
        }
        shader.codeSize = static_cast<std::uint32_t>(value);
    }
    return true;
}

}  // namespace

const char* ShaderFormName(ShaderForm form) {
    switch (form) {
        case ShaderForm::Bytecode: return "bytecode";
        case ShaderForm::TokenText: return "token text";
        case ShaderForm::LibraryProgram: return "library program";
    }
    return "?";
}

// The span is a view into shader.tokens: the shader must outlive it and its tokens must not change
// meanwhile.
std::span<const std::uint32_t> CodeTokens(const ShaderSource& shader) {
    return std::span<const std::uint32_t>(shader.tokens).first(shader.codeSize / 4);
}

std::string DecodeProblem(const bytecode::DecodeError& error) {
    return fmt::format("byte offset {} (token {}): {}", error.offset * 4, error.offset, error.message);
}

bool LoadShader(const std::string& argument, bool programNames, ShaderSource& shader, std::string& error) {
    shader.label = argument;
    // A program's name hides a file of the same name. The tokens are copied, so the result does
    // not depend on the catalogue entry.
    if (programNames) {
        if (const CataloguedProgram* entry = FindLibraryProgram(argument)) {
            shader.form = ShaderForm::LibraryProgram;
            shader.tokens.assign(entry->program.tokens.begin(), entry->program.tokens.end());
            shader.codeSize = entry->program.sizeInBytes();
            return true;
        }
    }
    std::vector<unsigned char> bytes;
    if (!ReadFileBytes(argument, bytes, error)) return false;
    // An empty file holds no stray byte, so without this check it would go on to the token parser
    // as text.
    if (bytes.empty()) {
        error = argument + ": the file is empty";
        return false;
    }
    // The size test guards the four-byte read. Token text cannot be taken for bytecode, since a
    // version word needs 0xFF as its fourth byte and text holds no such byte.
    if (bytes.size() >= 4 && IsVersionWord(LittleEndianWord(bytes, 0)))
        return LoadBytecode(argument, bytes, shader, error);

    const std::size_t start =
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).starts_with(kByteOrderMark)
            ? kByteOrderMark.size()
            : 0;
    const std::size_t stray = FirstNonTextByte(bytes, start);
    if (stray == std::string::npos) return LoadTokenText(argument, bytes, start, shader, error);
    error = fmt::format(
        "{}: neither shader bytecode (its first 32-bit word is not a vertex or pixel shader version) nor token "
        "text (byte offset {} is not a text character)",
        argument, stray);
    return false;
}

}  // namespace zeb9::sim
