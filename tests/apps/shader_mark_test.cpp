// "csgo": pixel shaders marked for the host by their CRC-32C before the host creates them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "checksums/crc32c.hpp"
#include "support/shim_device.hpp"
#include "support/token_fixture.hpp"

namespace zeb9 {
namespace {

using namespace ddi;
using sim::AdapterCodes;
using sim::SimulatedDevice;
using testing::ElementsAre;

const AdapterCodes kModel4F6{0, 0x4F6, 0};
const AdapterCodes kGroup11{0x11, 0, 0};
const AdapterCodes kGroupC05{0xC05, 0, 0};

// Overwrites the token at `position` so that the first `sizeInBytes` bytes have the CRC
// `target`: the CRC is affine in that token over GF(2), so 32 probes and an elimination
// find it.
void ForceCrc(std::vector<std::uint32_t>& tokens, std::uint32_t sizeInBytes, std::size_t position,
              std::uint32_t target) {
    tokens[position] = 0;
    const std::uint32_t base = Crc32cTable(tokens.data(), sizeInBytes);
    std::uint32_t columns[32];
    for (int bit = 0; bit < 32; ++bit) {
        tokens[position] = 1u << bit;
        columns[bit] = Crc32cTable(tokens.data(), sizeInBytes) ^ base;
    }
    // Rows of the augmented system, reduced to pick the input bits.
    std::uint32_t basis[32] = {};
    std::uint32_t inputs[32] = {};
    for (int bit = 0; bit < 32; ++bit) {
        std::uint32_t value = columns[bit];
        std::uint32_t input = 1u << bit;
        for (int high = 31; high >= 0 && value != 0; --high) {
            if (((value >> high) & 1u) == 0) continue;
            if (basis[high] == 0) {
                basis[high] = value;
                inputs[high] = input;
                break;
            }
            value ^= basis[high];
            input ^= inputs[high];
        }
    }
    std::uint32_t want = target ^ base;
    std::uint32_t word = 0;
    for (int high = 31; high >= 0; --high) {
        if (((want >> high) & 1u) == 0) continue;
        ASSERT_NE(basis[high], 0u) << "the token does not reach every CRC";
        want ^= basis[high];
        word ^= inputs[high];
    }
    tokens[position] = word;
    ASSERT_EQ(Crc32cTable(tokens.data(), sizeInBytes), target);
}

class ShaderMark : public test::ShimDeviceTest {
protected:
    // Creates the shader with this code size and returns what the hook returned.
    HRESULT CreateShader(SimulatedDevice& device, const std::vector<std::uint32_t>& tokens, UINT codeSize) {
        D3DDDIARG_CREATEPIXELSHADER create{codeSize, nullptr};
        return device.call<&D3DDDI_DEVICEFUNCS::pfnCreatePixelShader>(&create, tokens.data());
    }
    HRESULT CreateShader(SimulatedDevice& device, const test::TokenFixture& fixture) {
        return CreateShader(device, fixture.tokens, fixture.sizeInBytes);
    }
};

struct MarkCase {
    const char* name;
    AdapterCodes codes;
    const char* fixture;
    std::uint32_t modeWord;
    std::uint8_t shaderMark;  // sim::kHostShaderMark: left as the host put it
};

// The 4F6 branch marks by membership and always writes 3; the other only zeroes modeWord.
const MarkCase kMarkCases[] = {
    {"known_lowest", kModel4F6, "crc-ps30-64-00167a57.tokens", 3, 1},
    {"known_6th", kModel4F6, "crc-ps30-64-018ca822.tokens", 3, 1},
    {"known_highest", kModel4F6, "crc-ps30-64-7fffffff.tokens", 3, 1},
    {"known_7th_from_top", kModel4F6, "crc-ps30-64-7e979336.tokens", 3, 1},
    {"unknown_0x80000000", kModel4F6, "crc-ps30-64-80000000.tokens", 3, 0},
    {"unknown_0xFFFFFFFF", kModel4F6, "crc-ps30-64-ffffffff.tokens", 3, 0},
    {"mode_zero_crc_ignored_on_4F6", kModel4F6, "crc-ps30-20-127f5ac7.tokens", 3, 0},
    {"group_11_size_20", kGroup11, "crc-ps30-20-127f5ac7.tokens", 0, sim::kHostShaderMark},
    {"group_11_size_64", kGroup11, "crc-ps30-64-891c9ac2.tokens", 0, sim::kHostShaderMark},
    {"group_11_size_368", kGroup11, "crc-ps30-368-92bc2f81.tokens", 0, sim::kHostShaderMark},
    {"group_11_size_384", kGroup11, "crc-ps30-384-b340f18e.tokens", 0, sim::kHostShaderMark},
    {"group_C05_size_2276", kGroupC05, "crc-ps30-2276-b5535ffb.tokens", 0, sim::kHostShaderMark},
    {"group_C05_size_2820", kGroupC05, "crc-ps30-2820-bc528de6.tokens", 0, sim::kHostShaderMark},
    {"group_C05_size_3608", kGroupC05, "crc-ps30-3608-c9bcf3db.tokens", 0, sim::kHostShaderMark},
    {"group_C05_size_4104", kGroupC05, "crc-ps30-4104-eaa2f395.tokens", 0, sim::kHostShaderMark},
    {"mode_zero_crc_at_unlisted_size_24", kGroup11, "crc-ps30-24-127f5ac7.tokens", 3, sim::kHostShaderMark},
    {"known_shader_is_not_marked_off_4F6", kGroup11, "crc-ps30-64-00167a57.tokens", 3, sim::kHostShaderMark},
};

TEST_F(ShaderMark, MarksEachShaderBeforeTheHostCreatesIt) {
    for (const MarkCase& c : kMarkCases) {
        SCOPED_TRACE(c.name);
        const test::TokenFixture fixture = test::LoadTokenFixture(c.fixture);
        SimulatedDevice& device = OpenDevice(c.codes);
        EXPECT_EQ(CreateShader(device, fixture), S_OK);
        ASSERT_THAT(HostCallNames(), ElementsAre("pfnCreatePixelShader"));
        const sim::HostCall& call = LastHostCall();
        // The marks are in the record when the host reads it, and stay there.
        EXPECT_EQ(call.header.modeWord, c.modeWord);
        EXPECT_EQ(call.header.shaderMark, c.shaderMark);
        EXPECT_EQ(device.header().modeWord, c.modeWord);
        EXPECT_EQ(device.header().shaderMark, c.shaderMark);
        // The shader itself reaches the host untouched.
        EXPECT_EQ(call.arguments.at(0).as<D3DDDIARG_CREATEPIXELSHADER>().CodeSize, fixture.sizeInBytes);
        EXPECT_EQ(call.arguments.at(1).value, reinterpret_cast<std::uintptr_t>(fixture.tokens.data()));
        EXPECT_EQ(std::memcmp(call.arguments.at(1).bytes.data(), fixture.tokens.data(), fixture.sizeInBytes), 0);
    }
}

// Any listed CRC counts at any listed size: the lists are not pairs.
TEST_F(ShaderMark, SizesAndCrcsOfModeZeroShadersAreNotPaired) {
    test::TokenFixture fixture = test::LoadTokenFixture("crc-ps30-4104-eaa2f395.tokens");
    SimulatedDevice& device = OpenDevice(kGroup11);
    for (const UINT size : {20u, 64u, 368u, 384u, 2276u, 2820u, 3608u, 4104u}) {
        for (const std::uint32_t crc : {0x127F5AC7u, 0xEAA2F395u, 0xB340F18Eu}) {
            std::vector<std::uint32_t> tokens = fixture.tokens;
            ForceCrc(tokens, size, size / 4 - 2, crc);
            // Room for the three bytes more read below.
            tokens.push_back(0);
            EXPECT_EQ(CreateShader(device, tokens, size), S_OK);
            EXPECT_EQ(device.header().modeWord, 0u) << size << " " << std::hex << crc;
            // Three bytes past the listed size: another size, so not checksummed.
            EXPECT_EQ(CreateShader(device, tokens, size + 3), S_OK);
            EXPECT_EQ(device.header().modeWord, 3u) << size + 3;
        }
    }
}

TEST_F(ShaderMark, ModeWordReturnsToThreeAtTheNextCreation) {
    SimulatedDevice& device = OpenDevice(kGroup11);
    EXPECT_EQ(CreateShader(device, test::LoadTokenFixture("crc-ps30-20-127f5ac7.tokens")), S_OK);
    EXPECT_EQ(device.header().modeWord, 0u);
    EXPECT_EQ(CreateShader(device, test::LoadTokenFixture("crc-ps30-64-00167a57.tokens")), S_OK);
    EXPECT_EQ(device.header().modeWord, 3u);
}

TEST_F(ShaderMark, ShortCodeHasCrcZeroAndIsNotKnown) {
    SimulatedDevice& device = OpenDevice(kModel4F6);
    const std::vector<std::uint32_t> tokens = {0xFFFF0300};
    EXPECT_EQ(CreateShader(device, tokens, 3), S_OK);
    EXPECT_EQ(device.header().shaderMark, 0);
    EXPECT_EQ(device.header().modeWord, 3u);
}

// Null code, which the runtime never passes, is not read: at a listed size it is marked as a
// shader neither known nor of mode zero.
TEST_F(ShaderMark, CodeLeftNullIsMarkedAsAnUnknownShader) {
    struct NullCodeCase {
        AdapterCodes codes;
        UINT codeSize;
        std::uint8_t shaderMark;
    };
    const NullCodeCase cases[] = {{kModel4F6, 64, 0},
                                  {kModel4F6, 0, 0},
                                  {kGroup11, 20, sim::kHostShaderMark},
                                  {kGroupC05, 4104, sim::kHostShaderMark},
                                  {kGroup11, 24, sim::kHostShaderMark}};
    for (const NullCodeCase& c : cases) {
        SCOPED_TRACE(c.codeSize);
        SimulatedDevice& device = OpenDevice(c.codes);
        D3DDDIARG_CREATEPIXELSHADER create{c.codeSize, nullptr};
        EXPECT_EQ(device.call<&D3DDDI_DEVICEFUNCS::pfnCreatePixelShader>(&create, static_cast<const UINT*>(nullptr)),
                  S_OK);
        ASSERT_THAT(HostCallNames(), ElementsAre("pfnCreatePixelShader"));
        EXPECT_EQ(LastHostCall().header.modeWord, 3u);
        EXPECT_EQ(LastHostCall().header.shaderMark, c.shaderMark);
        EXPECT_EQ(LastHostCall().arguments.at(1).value, 0u);
    }
}

TEST_F(ShaderMark, TheHostsResultIsReturnedAndTheMarksStayWritten) {
    SimulatedDevice& device = OpenDevice(kModel4F6);
    device.results().queue(entry_index::pfnCreatePixelShader, E_OUTOFMEMORY);
    EXPECT_EQ(CreateShader(device, test::LoadTokenFixture("crc-ps30-64-7fb9128e.tokens")), E_OUTOFMEMORY);
    EXPECT_EQ(device.header().shaderMark, 1);
    EXPECT_EQ(device.header().modeWord, 3u);
}

}  // namespace
}  // namespace zeb9
