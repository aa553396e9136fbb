// The fixture reader: what it takes from a well-formed file, and that a broken
// one fails loudly instead of giving a test the wrong tokens.
#include "support/token_fixture.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using zeb9::test::ParseTokenFixture;

constexpr const char* kHeader =
    "# test fixture: tiny.tokens\n"
    "# sizeInBytes: 11\n"
    "# tokens: 3\n"
    "# fingerprint: 0x3533F17ABF1AACDC\n"
    "# crc32c: 0x10D0F62D\n";

// The name given here is the one error messages start their position with, as in "tiny.tokens:6:".
zeb9::test::TokenFixture Parse(const std::string& text) {
    std::istringstream in(text);
    return ParseTokenFixture(in, "tiny.tokens");
}

TEST(TokenFixture, ReadsHeaderAndTokens) {
    // The kind value holds a colon of its own, so only the first colon may split key from value.
    // The carriage return, blank line and lowercase hex digits must not disturb the tokens.
    const auto fixture = Parse(std::string(kHeader) +
                               "# kind: near miss of x.tokens: one word changed\n"
                               "# a note for people, not a key\n"
                               "0xFFFF0300 0x0000FFFF\r\n"
                               "\n"
                               "0xdeadbeef\n");
    EXPECT_EQ(fixture.tokens, (std::vector<std::uint32_t>{0xFFFF0300u, 0x0000FFFFu, 0xDEADBEEFu}));
    // 11 bytes cover two whole tokens (11 / 4 = 2), yet all three tokens of the file are kept.
    EXPECT_EQ(fixture.sizeInBytes, 11u);
    EXPECT_EQ(fixture.fingerprint, 0x3533F17ABF1AACDCull);
    EXPECT_EQ(fixture.crc32c, 0x10D0F62Du);
    EXPECT_EQ(fixture.header.at("kind"), "near miss of x.tokens: one word changed");
    EXPECT_EQ(fixture.kind, zeb9::test::FixtureKind::NearMiss);
    EXPECT_EQ(fixture.header.at("test fixture"), "tiny.tokens");
    // Five keys from kHeader plus kind; the note without a colon adds none.
    EXPECT_EQ(fixture.header.size(), 6u);
}

TEST(TokenFixture, RejectsBrokenFiles) {
    const std::string tokens = "0xFFFF0300 0x0000FFFF 0x00000000\n";
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // None but the last text has a kind line, so every earlier fault must be reported ahead of the
    // missing kind, or the expected message would not appear. The size case claims 16 bytes where
    // three tokens give 12.
    const Case cases[] = {
        {"token without 0x", std::string(kHeader) + "FFFF0300 0x0000FFFF 0x0\n", "tiny.tokens:6:"},
        {"token past 32 bits", std::string(kHeader) + "0x1FFFF0300 0x0000FFFF 0x0\n", "tiny.tokens:6:"},
        {"stray character", std::string(kHeader) + "0xFFFF0300, 0x0000FFFF 0x0\n", "tiny.tokens:6:"},
        {"token count", std::string(kHeader) + "0xFFFF0300 0x0000FFFF\n", "holds 2"},
        {"size past the tokens", "# sizeInBytes: 16\n# tokens: 3\n# fingerprint: 0x0\n# crc32c: 0x0\n" + tokens,
         "sizeInBytes 16 runs past"},
        {"no crc32c", "# sizeInBytes: 12\n# tokens: 3\n# fingerprint: 0x0\n" + tokens, "crc32c"},
        {"decimal fingerprint", "# sizeInBytes: 12\n# tokens: 3\n# fingerprint: 12\n# crc32c: 0x0\n" + tokens, "0x"},
        {"key twice", std::string(kHeader) + "# tokens: 3\n" + tokens, "given twice"},
        {"no kind", std::string(kHeader) + tokens, "no 'kind'"},
        {"unknown kind", std::string(kHeader) + "# kind: guessed\n" + tokens, "kind 'guessed' is none of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Parse(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // Matching only a fragment leaves the rest of the wording free while still proving
            // that the intended check rejected the text. An exception of another type escapes the
            // handler and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The tests that take every fixture for a made, comment-only stream tell a capture by this.
TEST(TokenFixture, TellsItsKindByItsKindLine) {
    using zeb9::test::FixtureKind;
    // Both target wordings must give the same kind, whichever checksum the stream was built for.
    const std::pair<const char*, FixtureKind> cases[] = {
        {"capture (written by zeb9-sim shader fixture from shader.bin)", FixtureKind::Capture},
        {"fingerprint target (the stream yields fingerprint 0x3533F17ABF1AACDC)", FixtureKind::Target},
        {"CRC-32C target (the stream yields CRC-32C 0x10D0F62D)", FixtureKind::Target},
        {"near miss of x.tokens: same size, filler token 1", FixtureKind::NearMiss},
    };
    for (const auto& [line, kind] : cases) {
        SCOPED_TRACE(line);
        // Three tokens match the count in kHeader; any other number would be rejected.
        EXPECT_EQ(Parse(std::string(kHeader) + "# kind: " + line + "\n0xFFFF0300 0x0000FFFF 0x0\n").kind, kind);
    }
}

TEST(TokenFixture, MissingFileNamesThePath) {
    try {
        zeb9::test::LoadTokenFixture("no-such-fixture.tokens");
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no-such-fixture.tokens"), std::string::npos) << e.what();
    }
}

}  // namespace
