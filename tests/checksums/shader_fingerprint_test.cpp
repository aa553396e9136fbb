// The shader fingerprint against its check values and the fixtures.
#include "checksums/shader_fingerprint.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/token_fixture.hpp"

namespace {

using zeb9::ShaderFingerprint;

constexpr std::uint64_t kNoTokens = 0x71374491B5C0FBCFull;
constexpr std::array<std::uint32_t, 2> kPixelShader = {0xFFFF0300u, 0x0000FFFFu};

// The recognition tables can be checked with static_assert, so the fingerprint
// must stay usable in constant expressions.
static_assert(ShaderFingerprint(kPixelShader.data(), 8) == 0x3533F17ABF1AACDCull);
static_assert(ShaderFingerprint(nullptr, 0) == kNoTokens);

TEST(ShaderFingerprint, CheckValues) {
    struct Case {
        std::vector<std::uint32_t> tokens;
        std::uint64_t fingerprint;
    };
    const Case cases[] = {
        {{}, kNoTokens},
        {{0xFFFE0200u}, 0x921C74FD8E19BFEFull},
        {{0xFFFE0200u, 0x0000FFFFu}, 0xC7556BE7BDA50522ull},
        {{0xFFFF0300u, 0x0000FFFFu}, 0x3533F17ABF1AACDCull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tokens));
        const auto size = static_cast<std::uint32_t>(4 * c.tokens.size());
        EXPECT_EQ(ShaderFingerprint(c.tokens.data(), size), c.fingerprint);
    }
}

// The size may carry up to three bytes past the last whole token; those bytes
// belong to no token and must not be read.
TEST(ShaderFingerprint, ReadsWholeTokensOfTheSizeOnly) {
    const std::uint32_t tokens[] = {0xFFFF0300u, 0x0000FFFFu, 0xDEADBEEFu};
    for (const std::uint32_t size : {1u, 2u, 3u}) {
        EXPECT_EQ(ShaderFingerprint(tokens, size), kNoTokens) << size << " bytes";
    }
    for (const std::uint32_t size : {9u, 10u, 11u}) {
        EXPECT_EQ(ShaderFingerprint(tokens, size), 0x3533F17ABF1AACDCull) << size << " bytes";
    }
    EXPECT_NE(ShaderFingerprint(tokens, 12), ShaderFingerprint(tokens, 8));
}

// Each fixture's header gives the fingerprint of its first sizeInBytes / 4
// tokens.
TEST(ShaderFingerprint, Fixtures) {
    const auto names = zeb9::test::TokenFixtureNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto fixture = zeb9::test::LoadTokenFixture(name);
        EXPECT_EQ(ShaderFingerprint(fixture.tokens.data(), fixture.sizeInBytes), fixture.fingerprint);
    }
}

// The shaders the recognition tables look for, with their near misses: one
// filler word changed, and the same tokens with one more word counted in the
// size. A near miss must not give the target's fingerprint at its own size,
// while the longer one read at the target's size must.
TEST(ShaderFingerprint, TargetsAndNearMisses) {
    struct Target {
        const char* stem;
        std::uint32_t sizeInBytes;
        std::uint64_t fingerprint;
    };
    const Target targets[] = {
        {"ps30-392-3c8c2390334ee20a", 392, 0x3C8C2390334EE20Aull},
        {"ps30-4056-f8ff326d136925ef", 4056, 0xF8FF326D136925EFull},
        {"ps30-4472-a5b027762722e487", 4472, 0xA5B027762722E487ull},
        {"vs11-804-7a4526344af43cb0", 804, 0x7A4526344AF43CB0ull},
        {"vs11-844-6bc980b17810306f", 844, 0x6BC980B17810306Full},
        {"vs11-852-cd13072f95102e83", 852, 0xCD13072F95102E83ull},
        {"vs11-892-1799feeb0925edec", 892, 0x1799FEEB0925EDECull},
        {"vs20-2404-abd4d9e573aadff3", 2404, 0xABD4D9E573AADFF3ull},
        {"vs30-2504-af80253753a67cdd", 2504, 0xAF80253753A67CDDull},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.stem);
        const std::string stem = t.stem;

        const auto target = zeb9::test::LoadTokenFixture(stem + ".tokens");
        ASSERT_EQ(target.sizeInBytes, t.sizeInBytes);
        EXPECT_EQ(ShaderFingerprint(target.tokens.data(), target.sizeInBytes), t.fingerprint);

        const auto word = zeb9::test::LoadTokenFixture(stem + "-nearmiss-word.tokens");
        ASSERT_EQ(word.sizeInBytes, t.sizeInBytes);
        const std::uint64_t wordFingerprint = ShaderFingerprint(word.tokens.data(), word.sizeInBytes);
        EXPECT_EQ(wordFingerprint, word.fingerprint);
        EXPECT_NE(wordFingerprint, t.fingerprint);

        const auto plus4 = zeb9::test::LoadTokenFixture(stem + "-plus4.tokens");
        ASSERT_EQ(plus4.sizeInBytes, t.sizeInBytes + 4);
        const std::uint64_t plus4Fingerprint = ShaderFingerprint(plus4.tokens.data(), plus4.sizeInBytes);
        EXPECT_EQ(plus4Fingerprint, plus4.fingerprint);
        EXPECT_NE(plus4Fingerprint, t.fingerprint);
        EXPECT_EQ(ShaderFingerprint(plus4.tokens.data(), t.sizeInBytes), t.fingerprint);
    }
}

}  // namespace
