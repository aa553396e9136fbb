// Every CRC-32C form against the check values, the fixtures and Boost.CRC.
#include "checksums/crc32c.hpp"

#include <gtest/gtest.h>

#include <boost/crc.hpp>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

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

// The CRC32 instruction form reads two tokens at a time and splits longer
// streams into interleaved blocks that carry the CRC from one to the next; the
// folding forms take rounds of whole blocks, then blocks, 16-, 8- and 4-byte
// pieces. Every length up to 16 KiB, from a pointer 8-byte aligned and from one only
// 4-byte aligned, takes each way a stream can split over these, with and
// without an odd token at the end.
TEST_P(Crc32cForms, EveryLengthAgainstBoost) {
    constexpr std::size_t kMaxTokens = 4096;
    std::vector<std::uint32_t> buffer(kMaxTokens + 1);
    std::mt19937 rng(0xC5C32u);
    for (auto& token : buffer) {
        token = static_cast<std::uint32_t>(rng());
    }
    // The vector's storage is 8-byte aligned or only 4-byte aligned; either
    // way one of its first two tokens gives each case.
    const std::size_t aligned = reinterpret_cast<std::uintptr_t>(buffer.data()) % 8 / 4;
    for (const std::size_t misaligned : {0u, 1u}) {
        SCOPED_TRACE(misaligned != 0 ? "start 4-byte aligned" : "start 8-byte aligned");
        const std::uint32_t* tokens = buffer.data() + (aligned ^ misaligned);
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(tokens) % 8, 4 * misaligned);
        const auto expected = OraclePrefixes({tokens, kMaxTokens});
        for (std::uint32_t count = 0; count <= kMaxTokens; ++count) {
            ASSERT_EQ(Crc(tokens, 4 * count), expected[count]) << count << " tokens";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, Crc32cForms, testing::ValuesIn(Forms()),
                         [](const testing::TestParamInfo<CrcForm>& param) { return std::string(param.param.name); });

}  // namespace
