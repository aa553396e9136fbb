/*
 * Turns a token fixture into a checked TokenFixture and finds fixtures on disk by name or by size
 * and fingerprint. LoadTokenFixture opens the path and hands the stream to ParseTokenFixture,
 * which lets sim::ParseTokenFile split header from tokens, then converts the header numbers and
 * holds them against the tokens read. A failure at any of these steps is thrown through
 * Place::Fail or directly as std::runtime_error, so no half-filled fixture is returned. The
 * fingerprint and CRC are taken from the header as stated, not computed here.
 */
#include "support/token_fixture.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "token_file.hpp"

namespace zeb9::test {

namespace {

// Where in which file, for the messages; line 0 stands for the file as a whole.
struct Place {
    const std::string& name;
    std::size_t line = 0;

    [[noreturn]] void Fail(const std::string& what) const {
        const std::string where = line == 0 ? name : name + ":" + std::to_string(line);
        throw std::runtime_error(where + ": " + what);
    }
};

// Whole-field parses only: a stray character in a fixture is a broken fixture,
// not a shorter number.
template <typename T>
T Number(const Place& place, std::string_view text, int base) {
    if (base == 16) {
        // std::from_chars takes no 0x prefix in base 16, so the prefix is demanded here and then
        // cut off: "0x1F" is parsed as "1F", while a bare "1F" fails.
        if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
            place.Fail("expected a 0x-prefixed hex number, got '" + std::string(text) + "'");
        }
        text.remove_prefix(2);
    }
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // The three tests cover an empty field (a bare "0x"), a value too large for T, and trailing
    // characters: "12a" in base 10 stops at the 'a', so ptr is not end.
    if (text.empty() || ec != std::errc{} || ptr != end) {
        place.Fail("bad number '" + std::string(text) + "'");
    }
    return value;
}

template <typename T>
T HeaderNumber(const Place& place, const std::map<std::string, std::string>& header, const std::string& key, int base) {
    const auto it = header.find(key);
    if (it == header.end()) {
        place.Fail("no '" + key + "' header line");
    }
    return Number<T>(place, it->second, base);
}

// Made streams hold only a comment, so the tests that read every fixture need to know
// which ones are real shaders.
FixtureKind KindOf(const Place& place, const std::map<std::string, std::string>& header) {
    const auto it = header.find("kind");
    if (it == header.end()) place.Fail("no 'kind' header line");
    // Matching is by prefix and case-sensitive; whatever follows the prefix is free text.
    const std::string_view kind = it->second;
    if (kind.starts_with("capture")) return FixtureKind::Capture;
    if (kind.starts_with("near miss of ")) return FixtureKind::NearMiss;
    if (kind.starts_with("fingerprint target") || kind.starts_with("CRC-32C target")) return FixtureKind::Target;
    place.Fail("kind '" + it->second + "' is none of capture, near miss of, fingerprint target, CRC-32C target");
}

}  // namespace

TokenFixture ParseTokenFixture(std::istream& in, const std::string& name) {
    Place place{name};
    sim::TokenFile file;
    sim::TokenFileError error;
    if (!sim::ParseTokenFile(in, file, error)) {
        place.line = error.line;
        place.Fail(error.message);
    }
    TokenFixture fixture;
    // The tokens are moved before the checks, so these must count fixture.tokens; file.tokens no
    // longer holds them.
    fixture.tokens = std::move(file.tokens);
    fixture.header = std::move(file.header);

    // The header map keeps no line numbers, so failures from here on name the file as a whole.
    place.line = 0;
    const auto& h = fixture.header;
    fixture.sizeInBytes = HeaderNumber<std::uint32_t>(place, h, "sizeInBytes", 10);
    fixture.fingerprint = HeaderNumber<std::uint64_t>(place, h, "fingerprint", 16);
    fixture.crc32c = HeaderNumber<std::uint32_t>(place, h, "crc32c", 16);
    const auto count = HeaderNumber<std::size_t>(place, h, "tokens", 10);
    if (count != fixture.tokens.size()) {
        place.Fail("header says " + std::to_string(count) + " tokens, file holds " +
                   std::to_string(fixture.tokens.size()));
    }
    // Callers read sizeInBytes / 4 tokens straight from the vector.
    if (fixture.sizeInBytes / 4 > fixture.tokens.size()) {
        place.Fail("sizeInBytes " + std::to_string(fixture.sizeInBytes) + " runs past the " +
                   std::to_string(fixture.tokens.size()) + " tokens");
    }
    fixture.kind = KindOf(place, h);
    return fixture;
}

std::string TokenFixturePath(const std::string& fileName) { return std::string(ZEB9_TEST_DATA_DIR) + "/" + fileName; }

std::vector<std::string> TokenFixtureNames() {
    std::vector<std::string> names;
    // The iterator does not descend into subdirectories and gives entries in no set order, hence
    // the sort below.
    for (const auto& entry : std::filesystem::directory_iterator(ZEB9_TEST_DATA_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() == ".tokens") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string TokenFixtureOf(std::uint32_t sizeInBytes, std::uint64_t fingerprint) {
    char ending[48];
    // The leading dash keeps size 844 from matching a name with 1844, and %016llx keeps the
    // fingerprint's leading zeros. The longest result, with a ten-digit size, is 35 characters and
    // fits.
    std::snprintf(ending, sizeof ending, "-%u-%016llx.tokens", static_cast<unsigned>(sizeInBytes),
                  static_cast<unsigned long long>(fingerprint));
    for (const std::string& name : TokenFixtureNames()) {
        // If several names share the ending, the first in sorted order wins.
        if (name.ends_with(ending)) return name;
    }
    throw std::runtime_error(std::string("no fixture in ") + ZEB9_TEST_DATA_DIR + " named *" + ending);
}

TokenFixture LoadTokenFixture(const std::string& fileName) {
    const std::string path = TokenFixturePath(fileName);
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error(path + ": cannot open");
    }
    return ParseTokenFixture(in, path);
}

}  // namespace zeb9::test
