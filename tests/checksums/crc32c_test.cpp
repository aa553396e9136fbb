// Every CRC-32C form against the check values, the fixtures and Boost.CRC.
#include "checksums/crc32c.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/crc.hpp>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "guarded_pages.hpp"
#include "support/token_fixture.hpp"

namespace {

// Each form of kCrc32cForms, forced, and the form Crc32c picks.
struct CrcForm {
    const char* name;
    zeb9::Crc32cFunction crc;
    bool (*available)() noexcept;
};

void PrintTo(const CrcForm& form, std::ostream* out) { *out << form.name; }

std::vector<CrcForm> Forms() {
    std::vector<CrcForm> forms;
    for (const zeb9::Crc32cForm& form : zeb9::kCrc32cForms) forms.push_back({form.name, form.crc, form.available});
    forms.push_back({"Dispatched", &zeb9::Crc32c, nullptr});
    return forms;
}

// CRC of every prefix of `tokens`, from an implementation that shares nothing
// with ours: Boost.CRC with the same parameters (reflected in and out, initial
// value 0, no final XOR), fed the tokens' little-endian bytes.
std::vector<std::uint32_t> OraclePrefixes(std::span<const std::uint32_t> tokens) {
    boost::crc_optimal<32, 0x1EDC6F41, 0, 0, true, true> crc;
    std::vector<std::uint32_t> prefixes{crc.checksum()};
    for (const std::uint32_t token : tokens) {
        const unsigned char bytes[4] = {static_cast<unsigned char>(token), static_cast<unsigned char>(token >> 8),
                                        static_cast<unsigned char>(token >> 16),
                                        static_cast<unsigned char>(token >> 24)};
        crc.process_bytes(bytes, sizeof bytes);
        prefixes.push_back(crc.checksum());
    }
    return prefixes;
}

class Crc32cForms : public testing::TestWithParam<CrcForm> {
protected:
    void SetUp() override {
        if (GetParam().available != nullptr && !GetParam().available()) {
            GTEST_SKIP() << "this processor lacks the instructions of the " << GetParam().name << " form";
        }
    }

    std::uint32_t Crc(const std::uint32_t* tokens, std::uint32_t sizeInBytes) const {
        return GetParam().crc(tokens, sizeInBytes);
    }
};

TEST_P(Crc32cForms, CheckValues) {
    const std::uint32_t tokens[] = {0xFFFF0300u, 0x0000FFFFu};
    EXPECT_EQ(Crc(tokens, 8), 0x10D0F62Du);
    EXPECT_EQ(Crc(tokens, 0), 0u);
    EXPECT_EQ(Crc(nullptr, 0), 0u);
    // Bytes past the last whole token belong to no token and are not read.
    for (const std::uint32_t size : {1u, 2u, 3u}) {
        EXPECT_EQ(Crc(tokens, size), 0u) << size << " bytes";
    }
    for (const std::uint32_t size : {9u, 10u, 11u}) {
        EXPECT_EQ(Crc(tokens, size), 0x10D0F62Du) << size << " bytes";
    }
}

// Each fixture's header gives the CRC of its first sizeInBytes / 4 tokens; the
// crc-* files were built to give the CRC in their name.
TEST_P(Crc32cForms, Fixtures) {
    const auto names = zeb9::test::TokenFixtureNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto fixture = zeb9::test::LoadTokenFixture(name);
        const std::uint32_t crc = Crc(fixture.tokens.data(), fixture.sizeInBytes);
        EXPECT_EQ(crc, fixture.crc32c);
        if (name.starts_with("crc-")) {
            // crc-<model>-<size>-<8 hex digits>.tokens
            const std::string named = name.substr(name.rfind('-') + 1, 8);
            EXPECT_EQ(crc, std::stoul(named, nullptr, 16));
        }
    }
}

// The forms split an input by its length into runs of words, streams, whole and
// short blocks, lanes and tokens, so every length up to 16 KiB takes each way an
// input can split, with and without an odd token at the end; from every start a
// token apart within a 64-byte block, since a form's loads may cross blocks.
constexpr std::size_t kMaxTokens = 4096;
constexpr std::size_t kTokensPerBlock = 16;

std::vector<std::uint32_t> RandomTokens(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint32_t> tokens(count);
    std::mt19937 rng(seed);
    for (auto& token : tokens) token = static_cast<std::uint32_t>(rng());
    return tokens;
}

TEST_P(Crc32cForms, EveryLengthAgainstBoost) {
    const auto source = RandomTokens(kMaxTokens + kTokensPerBlock, 0xC5C32u);
    // A copy whose first token starts a 64-byte block.
    std::vector<std::uint32_t> buffer(kMaxTokens + 2 * kTokensPerBlock);
    const std::size_t toBlock =
        (64 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 64) % 64 / sizeof(std::uint32_t);
    std::uint32_t* const blockStart = buffer.data() + toBlock;
    std::copy(source.begin(), source.end(), blockStart);
    for (std::size_t start = 0; start < kTokensPerBlock; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << 4 * start << " bytes into a block");
        const std::uint32_t* tokens = blockStart + start;
        const auto expected = OraclePrefixes({tokens, kMaxTokens});
        for (std::uint32_t count = 0; count <= kMaxTokens; ++count) {
            ASSERT_EQ(Crc(tokens, 4 * count), expected[count]) << count << " tokens";
        }
    }
}

// Every length again, starting where the process may not read before and ending
// where it may not read after: a byte read outside the input faults.
TEST_P(Crc32cForms, EveryLengthBetweenGuardPages) {
    const auto source = RandomTokens(kMaxTokens, 0x6A4Du);
    const auto expected = OraclePrefixes(source);
    zeb9::test::GuardedTokens pages(kMaxTokens);
    std::copy(source.begin(), source.end(), pages.first());
    for (std::uint32_t count = 0; count <= kMaxTokens; ++count) {
        ASSERT_EQ(Crc(pages.first(), 4 * count), expected[count]) << count << " tokens after a guard page";
    }
    for (std::uint32_t count = 0; count <= kMaxTokens; ++count) {
        std::uint32_t* const tokens = pages.end() - count;
        std::copy(source.begin(), source.begin() + count, tokens);
        ASSERT_EQ(Crc(tokens, 4 * count), expected[count]) << count << " tokens before a guard page";
        // A code size's bytes past the last token, here in the guard page, are not read.
        ASSERT_EQ(Crc(tokens, 4 * count + 3), expected[count]) << count << " tokens and three bytes";
    }
}

// Long inputs go in parts, each taking in the CRC of those before: lengths about
// where one part becomes two and two three.
TEST_P(Crc32cForms, LongInputsAgainstBoost) {
    constexpr std::size_t kPartTokens = 64 * 1024 / 4;
    const std::uint32_t counts[] = {kPartTokens - 1,     kPartTokens,         2 * kPartTokens - 1, 2 * kPartTokens,
                                    2 * kPartTokens + 1, 3 * kPartTokens + 3, 4 * kPartTokens + 65};
    const auto source = RandomTokens(4 * kPartTokens + 66, 0x10C6u);
    for (const std::size_t start : {0u, 1u}) {
        const std::uint32_t* tokens = source.data() + start;
        const auto expected = OraclePrefixes({tokens, 4 * kPartTokens + 65});
        for (const std::uint32_t count : counts) {
            EXPECT_EQ(Crc(tokens, 4 * count), expected[count]) << count << " tokens from token " << start;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, Crc32cForms, testing::ValuesIn(Forms()),
                         [](const testing::TestParamInfo<CrcForm>& param) { return std::string(param.param.name); });

}  // namespace
