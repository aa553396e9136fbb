/*
 * Turns the text of a shader token file into 32-bit words and a code size in bytes. ReadTokenFile
 * loads the text, ParseTokenFile sorts its lines into header entries and tokens, and
 * TokenFileCodeSize then derives the size from both, so it needs a parsed file. Parsing stops at
 * the first bad line, and ReadTokenFile puts the path in front of parse and size errors.
 */
#include "token_file.hpp"

#include <charconv>
#include <sstream>
#include <string_view>

#include "file_bytes.hpp"

namespace zeb9::sim {

namespace {

// The result is a view into the argument, so the argument's characters must outlive it. Dropping
// '\r' lets lines with CRLF endings parse alike.
std::string_view Trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool HexWord(std::string_view word, std::uint32_t& value) {
    if (word.size() < 3 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X')) return false;
    const char* end = word.data() + word.size();
    // from_chars takes no 0x prefix, hence the + 2. 0x12g stops before the end and 0x100000000 is
    // out of range, so both are refused.
    const auto [stop, error] = std::from_chars(word.data() + 2, end, value, 16);
    return error == std::errc{} && stop == end;
}

// A word as a message quotes it: a line of text may be long, a message is one short line.
std::string Quoted(std::string_view word) {
    constexpr std::size_t kLongest = 24;
    return "'" + std::string(word.substr(0, kLongest)) + (word.size() > kLongest ? "...'" : "'");
}

}  // namespace

bool ParseTokenFile(std::istream& in, TokenFile& file, TokenFileError& error) {
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        const std::string_view text = Trim(line);
        if (text.empty()) continue;
        if (text.front() == '#') {
            const std::string_view body = Trim(text.substr(1));
            // Needs the space too: "# sizeInBytes: 8" is a header entry, while "# a:b" is skipped
            // as a note.
            const std::size_t colon = body.find(": ");
            if (colon == std::string_view::npos) continue;
            const std::string key(Trim(body.substr(0, colon)));
            // emplace keeps the first value and reports the duplicate through second.
            if (!file.header.emplace(key, std::string(Trim(body.substr(colon + 2)))).second) {
                error = {number, "header key " + Quoted(key) + " given twice"};
                return false;
            }
            continue;
        }
        std::istringstream words{std::string(text)};
        std::string word;
        while (words >> word) {
            std::uint32_t token = 0;
            if (!HexWord(word, token)) {
                error = {number, Quoted(word) + " is not a 0x-prefixed 32-bit token"};
                return false;
            }
            file.tokens.push_back(token);
        }
    }
    // getline ends the loop at the end of input and on a failed read alike; only bad() tells them
    // apart.
    if (in.bad()) {
        error = {0, "read error"};
        return false;
    }
    return true;
}

bool TokenFileCodeSize(const TokenFile& file, std::uint32_t& codeSize, std::string& error) {
    const std::size_t held = file.tokens.size() * 4;
    const auto size = file.header.find("sizeInBytes");
    if (size == file.header.end()) {
        // 0x3FFFFFFF tokens take 0xFFFFFFFC bytes; one more would make the cast below wrap to 0.
        if (held > 0xFFFFFFFCu) {
            error = std::to_string(file.tokens.size()) + " tokens are more than a shader's code size can say";
            return false;
        }
        codeSize = static_cast<std::uint32_t>(held);
        return true;
    }
    const char* end = size->second.data() + size->second.size();
    const auto [stop, failure] = std::from_chars(size->second.data(), end, codeSize);
    // With 2 tokens, 8 passes, 12 exceeds the bytes held, and "8 bytes" leaves text unread.
    if (failure != std::errc{} || stop != end || codeSize > held) {
        error = "sizeInBytes " + Quoted(size->second) + " is not a size within its " +
                std::to_string(file.tokens.size()) + " tokens";
        return false;
    }
    return true;
}

bool ReadTokenFile(const std::string& path, std::vector<std::uint32_t>& tokens, std::uint32_t& sizeInBytes,
                   std::string& error) {
    std::string text;
    if (!ReadFileText(path, text, error)) return false;
    std::istringstream in(text);
    TokenFile file;
    TokenFileError problem;
    if (!ParseTokenFile(in, file, problem)) {
        error = path + ":" + std::to_string(problem.line) + ": " + problem.message;
        return false;
    }
    if (!TokenFileCodeSize(file, sizeInBytes, error)) {
        error = path + ": " + error;
        return false;
    }
    // Moved only after both checks, so a failed call leaves the caller's tokens as they were.
    tokens = std::move(file.tokens);
    return true;
}

}  // namespace zeb9::sim
