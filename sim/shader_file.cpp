/*
 * Turns the bytes of a shader file into tokens, a code size and a count of the bytes behind them.
 * ReadShaderFile loads the bytes and ParseShaderFile picks the form: a version word in the first
 * four bytes means bytecode, and other content must be text throughout to reach the token text
 * parser. The two form parsers touch the caller's ShaderFile only after their checks have passed,
 * so a rejected file leaves it as it was.
 */
#include "shader_file.hpp"

#include <sstream>
#include <string_view>

#include "file_bytes.hpp"
#include "token_file.hpp"

namespace zeb9::sim {

namespace {

// A version token: vertex 0xFFFE, pixel 0xFFFF in the high half.
bool IsVersionWord(std::uint32_t word) { return (word >> 16) == 0xFFFEu || (word >> 16) == 0xFFFFu; }

// The little-endian word of the up to four bytes from `at`.
std::uint32_t LittleEndianWord(const std::vector<unsigned char>& bytes, std::size_t at) {
    std::uint32_t word = 0;
    // Bytes past the end count as zero: of 6 bytes, the word at 4 has its upper half zero.
    for (std::size_t k = 0; k < 4 && at + k < bytes.size(); ++k)
        word |= static_cast<std::uint32_t>(bytes[at + k]) << (8 * k);
    return word;
}

// The first byte that plain text does not hold, or npos.
std::size_t FirstNonTextByte(const std::vector<unsigned char>& bytes, std::size_t from) {
    for (std::size_t i = from; i < bytes.size(); ++i) {
        const unsigned char c = bytes[i];
        if (c != '\t' && c != '\n' && c != '\r' && (c < 0x20 || c > 0x7E)) return i;
    }
    return std::string::npos;
}

bool ParseBytecode(const std::string& path, const std::vector<unsigned char>& bytes, ShaderFile& file,
                   std::string& error) {
    // The limit is the largest multiple of four that 32 bits hold, so the cast to codeSize below
    // loses nothing.
    if (bytes.size() > 0xFFFFFFFCu) {
        error = path + ": " + std::to_string(bytes.size()) + " bytes is more than a shader's code size can say";
        return false;
    }
    file.form = ShaderFileForm::Bytecode;
    file.codeSize = static_cast<std::uint32_t>(bytes.size());
    file.bytesHeld = bytes.size();
    file.tokens.clear();
    // 10 bytes give three tokens, the last from bytes 8 and 9, while codeSize stays 10.
    for (std::size_t at = 0; at < bytes.size(); at += 4) file.tokens.push_back(LittleEndianWord(bytes, at));
    return true;
}

bool ParseTokenText(const std::string& path, std::string_view text, ShaderFile& file, std::string& error) {
    std::istringstream in{std::string(text)};
    TokenFile parsed;
    TokenFileError problem;
    if (!ParseTokenFile(in, parsed, problem)) {
        error = path + ":" + std::to_string(problem.line) + ": " + problem.message;
        return false;
    }
    if (parsed.tokens.empty()) {
        error = path + ": a token text file without tokens";
        return false;
    }
    std::uint32_t codeSize = 0;
    if (!TokenFileCodeSize(parsed, codeSize, error)) {
        error = path + ": " + error;
        return false;
    }
    file.form = ShaderFileForm::TokenText;
    file.codeSize = codeSize;
    // Counted before the move below empties parsed.tokens; three tokens hold 12 bytes.
    file.bytesHeld = parsed.tokens.size() * 4;
    file.tokens = std::move(parsed.tokens);
    return true;
}

}  // namespace

bool ParseShaderFile(const std::string& path, const std::vector<unsigned char>& bytes, ShaderFile& file,
                     std::string& error) {
    if (bytes.empty()) {
        error = path + ": the file is empty";
        return false;
    }
    // The bytes 00 03 FF FF make 0xFFFF0300, a pixel version. Text cannot match, as the fourth
    // byte would have to be 0xFF.
    if (bytes.size() >= 4 && IsVersionWord(LittleEndianWord(bytes, 0))) return ParseBytecode(path, bytes, file, error);

    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t start = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    // The scan skips the mark, yet the offset it returns still counts from the first byte of the
    // file.
    const std::size_t stray = FirstNonTextByte(bytes, start);
    if (stray == std::string::npos) return ParseTokenText(path, text.substr(start), file, error);
    error = path +
            ": neither shader bytecode (its first 32-bit word is not a vertex or pixel shader version) nor token "
            "text (byte offset " +
            std::to_string(stray) + " is not a text character)";
    return false;
}

bool ReadShaderFile(const std::string& path, ShaderFile& file, std::string& error) {
    std::vector<unsigned char> bytes;
    return ReadFileBytes(path, bytes, error) && ParseShaderFile(path, bytes, file, error);
}

}  // namespace zeb9::sim
