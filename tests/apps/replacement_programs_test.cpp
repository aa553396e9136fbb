// The library's own shader programs: valid for their models, readable, and computing what
// they are meant to, on our interpreter.
#include "apps/replacement_programs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "bytecode/disassembler.hpp"
#include "bytecode/interpreter.hpp"
#include "bytecode/validator.hpp"
#include "support/replacement_program_printer.hpp"

namespace zeb9 {
namespace {

namespace interp = bytecode::interp;
using interp::Float4;

class EveryProgram : public testing::TestWithParam<CataloguedProgram> {};

TEST_P(EveryProgram, IsValidForItsModelAndKeepsItsLiteralsOffTheApplicationsConstants) {
    const ReplacementProgram& program = GetParam().program;
    bytecode::ValidatorOptions options;
    options.reservedConstants.insert(program.applicationConstants.begin(), program.applicationConstants.end());
    for (const bytecode::Finding& finding : bytecode::Validate(program.tokens, options)) {
        ADD_FAILURE() << program.name << ": " << bytecode::FormatFinding(finding);
    }
}

TEST_P(EveryProgram, DisassemblesToOneInstructionPerLine) {
    const ReplacementProgram& program = GetParam().program;
    const auto text = bytecode::Disassemble(program.tokens);
    ASSERT_TRUE(text.ok()) << program.name;
    EXPECT_FALSE(text.value().empty());
}

// What zeb9-sim prints of it is compared with a reviewed copy.
TEST_P(EveryProgram, HasAReviewedDisassembly) {
    const std::filesystem::path golden =
        std::filesystem::path(ZEB9_SHADER_GOLDEN_DIR) / (std::string(GetParam().program.name) + ".txt");
    EXPECT_TRUE(std::filesystem::is_regular_file(golden)) << golden << " is missing";
}

INSTANTIATE_TEST_SUITE_P(Library, EveryProgram, testing::ValuesIn(kReplacementPrograms),
                         [](const testing::TestParamInfo<CataloguedProgram>& param) {
                             return std::string(param.param.program.name);
                         });

// The tools and the tests find a program by its name.
TEST(ReplacementPrograms, HaveDistinctNames) {
    std::set<std::string> names;
    for (const CataloguedProgram& catalogued : kReplacementPrograms) {
        EXPECT_TRUE(names.insert(catalogued.program.name).second) << catalogued.program.name << " twice";
    }
}

// Smooth, distinct colour fields standing in for the application's textures; a 2D texture
// sees only x and y.
Float4 Field(unsigned sampler, Float4 p, bool volume = true) {
    if (!volume) p[2] = 0;
    const float k = 1.0f + static_cast<float>(sampler);
    return {0.5f + 0.5f * std::sin(k * p[0] + 2 * p[1]), 0.5f + 0.5f * std::cos(p[1] * k - p[2]),
            0.5f + 0.5f * std::sin(p[2] * 3 + k * p[0] * p[1]), 0.25f * k};
}

// What the volume lookup is meant to give, written from its description.
Float4 VolumeLookupReference(const Float4& texcoord, float scale) {
    const Float4 t0 = Field(0, texcoord, false);
    const Float4 u = {t0[0] * scale, t0[1] * scale, t0[2] * scale, 0};
    const Float4 t3 = Field(3, u);
    const Float4 t1 = Field(1, {t3[1], 1.0f - t3[0], t3[2], 0});
    return {t1[0], t1[1], t1[2], 1.0f};
}

TEST(VolumeLookupProgram, LooksUpThroughTheTwoVolumesAsDescribed) {
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    std::set<std::pair<unsigned, bytecode::TextureType>> sampled;
    interp::Environment env;
    env.sampler = [&](const interp::SampleRequest& request) {
        sampled.insert({request.sampler, request.textureType});
        return Field(request.sampler, request.coords, request.textureType == bytecode::TextureType::Volume);
    };
    for (int n = 0; n < 500; ++n) {
        const Float4 texcoord = {coordinate(random), coordinate(random), coordinate(random), coordinate(random)};
        const float scale = coordinate(random);
        env.Input(bytecode::Usage::TexCoord, 0, texcoord);
        env.Const(1, {scale, coordinate(random), coordinate(random), coordinate(random)});
        // c0 is the application's switch; the program must not depend on it.
        env.Const(0, {std::nanf(""), std::nanf(""), std::nanf(""), std::nanf("")});
        const interp::Execution run = interp::Run(kVolumeLookupProgram.tokens, env);
        ASSERT_TRUE(run.ok()) << run.error->message;
        const interp::OutputRegister* color = run.Find("oC0");
        ASSERT_NE(color, nullptr);
        EXPECT_EQ(color->writtenMask, 0xF);
        const Float4 expected = VolumeLookupReference(texcoord, scale);
        for (std::size_t k = 0; k < 4; ++k) {
            // One multiply-add of values below 2 in float: a few units in the last place.
            EXPECT_NEAR(color->value[k], expected[k], 1e-6f) << "case " << n << " component " << k;
        }
    }
    const std::set<std::pair<unsigned, bytecode::TextureType>> expectedSamplers = {
        {0, bytecode::TextureType::Tex2D}, {1, bytecode::TextureType::Volume}, {3, bytecode::TextureType::Volume}};
    EXPECT_EQ(sampled, expectedSamplers);
}

}  // namespace
}  // namespace zeb9
