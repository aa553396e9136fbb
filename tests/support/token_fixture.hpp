// Shader token stream fixtures (tests/data/*.tokens): `# key: value` header
// lines, then the tokens as 0x-prefixed hex words separated by white space.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace zeb9::test {

// What a fixture's `# kind:` line says it is.
enum class FixtureKind : std::uint8_t {
    Target,    // a comment-only stream made to give the fingerprint or CRC-32C of its name
    NearMiss,  // a target with one word changed or one appended
    Capture,   // a real shader, as `zeb9-sim shader fixture` writes one
};

struct TokenFixture {
    std::vector<std::uint32_t> tokens;
    // What the runtime would report as the code size; may be less than
    // tokens.size() * 4, never more.
    std::uint32_t sizeInBytes = 0;
    // What the first sizeInBytes / 4 tokens produce.
    std::uint64_t fingerprint = 0;
    std::uint32_t crc32c = 0;
    FixtureKind kind = FixtureKind::Target;
    // Every `# key: value` line, including the three above and `tokens`.
    std::map<std::string, std::string> header;
};

// Reads tests/data/<fileName>. Throws std::runtime_error naming the file and
// line when the file is missing or malformed, so a broken fixture fails the
// test that reads it instead of feeding it wrong tokens.
TokenFixture LoadTokenFixture(const std::string& fileName);

// The same, from a stream; `name` is only for the messages.
TokenFixture ParseTokenFixture(std::istream& in, const std::string& name);

// Full path of tests/data/<fileName>.
std::string TokenFixturePath(const std::string& fileName);

// The file name of the application's shader of that size and fingerprint, which its name
// ends with as in "vs11-844-6bc980b17810306f.tokens". Throws std::runtime_error naming what
// is missing.
std::string TokenFixtureOf(std::uint32_t sizeInBytes, std::uint64_t fingerprint);

// File names of every tests/data/*.tokens, sorted.
std::vector<std::string> TokenFixtureNames();

}  // namespace zeb9::test
