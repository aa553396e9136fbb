#include "token_file.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

namespace zeb9::sim {

namespace {

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool HexWord(const std::string& word, std::uint32_t& value) {
    if (word.size() < 3 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X')) return false;
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data() + 2, end, value, 16);
    return error == std::errc{} && stop == end;
}

}  // namespace

bool ParseTokenFile(std::istream& in, TokenFile& file, std::string& error) {
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        const std::string where = "line " + std::to_string(number) + ": ";
        if (!line.empty() && line[0] == '#') {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            file.header[Trim(line.substr(1, colon - 1))] = Trim(line.substr(colon + 1));
            continue;
        }
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            std::uint32_t token = 0;
            if (!HexWord(word, token)) {
                error = where + "'" + word + "' is not a 0x-prefixed 32-bit token";
                return false;
            }
            file.tokens.push_back(token);
        }
    }
    return true;
}

bool ReadTokenFile(const std::string& path, std::vector<std::uint32_t>& tokens, std::uint32_t& sizeInBytes,
                   std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    TokenFile file;
    if (!ParseTokenFile(in, file, error)) {
        error = path + ": " + error;
        return false;
    }
    sizeInBytes = static_cast<std::uint32_t>(file.tokens.size() * 4);
    const auto size = file.header.find("sizeInBytes");
    if (size != file.header.end()) {
        const char* end = size->second.data() + size->second.size();
        const auto [stop, failure] = std::from_chars(size->second.data(), end, sizeInBytes);
        if (failure != std::errc{} || stop != end || sizeInBytes > file.tokens.size() * 4) {
            error = path + ": bad sizeInBytes '" + size->second + "'";
            return false;
        }
    }
    tokens = std::move(file.tokens);
    return true;
}

}  // namespace zeb9::sim
