// The library's own shader programs on the real runtime: accepted as they are, written out
// as assembly that the runtime's assembler turns back into the same tokens, and rendering
// what our interpreter computes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "apps/replacement_programs.hpp"
#include "bytecode/disassembler.hpp"
#include "bytecode/interpreter.hpp"
#include "runtime/harness/render_harness.hpp"
#include "runtime/harness/shader_oracle.hpp"
#include "support/replacement_program_printer.hpp"

namespace zeb9::runtime {
namespace {

namespace interp = zeb9::bytecode::interp;

bool ContainsIfComparison(std::span<const std::uint32_t> tokens) {
    const auto decoded = zeb9::bytecode::Decode(tokens);
    if (!decoded.ok()) return false;
    for (const zeb9::bytecode::Instruction& instruction : decoded->instructions) {
        if (instruction.opcode == zeb9::bytecode::Opcode::IfC) return true;
    }
    return false;
}

class EveryProgram : public testing::TestWithParam<CataloguedProgram> {};

TEST_P(EveryProgram, TheRuntimeCreatesItAndItsAssemblerReadsOurTextBack) {
    const ReplacementProgram& program = GetParam().program;
    EXPECT_EQ(RenderHarness::Shared().CreateShader(program.tokens), 0);
    // Wine 8's D3DDisassemble never returns on a stream with if_comp; our assembler round
    // trip below still covers such programs.
    if (!ContainsIfComparison(program.tokens)) {
        EXPECT_TRUE(Disassemble(program.tokens).ok());
    }
    const auto text = zeb9::bytecode::Disassemble(program.tokens);
    ASSERT_TRUE(text.ok());
    const Assembled assembled = Assemble(text.value());
    ASSERT_TRUE(assembled.ok()) << assembled.messages << "\n" << text.value();
    EXPECT_EQ(DescribeDifference(program.tokens, assembled.tokens), "") << text.value();
}

INSTANTIATE_TEST_SUITE_P(Library, EveryProgram, testing::ValuesIn(kReplacementPrograms),
                         [](const testing::TestParamInfo<CataloguedProgram>& param) {
                             return std::string(param.param.program.name);
                         });

// Point sampling with wrapping, as the harness sets its samplers.
Float4 Nearest(const Texture& texture, const interp::Float4& coords) {
    const auto texel = [](float coordinate, unsigned size) {
        const auto n = static_cast<long>(std::floor(coordinate * static_cast<float>(size)));
        const auto s = static_cast<long>(size);
        return static_cast<unsigned>(((n % s) + s) % s);
    };
    const unsigned x = texel(coords[0], texture.width);
    const unsigned y = texel(coords[1], texture.height);
    const unsigned z = texture.volume ? texel(coords[2], texture.depth) : 0;
    return texture.floats[(z * texture.height + y) * texture.width + x];
}

float Centre(unsigned index) { return (static_cast<float>(index) + 0.5f) / 4.0f; }

// Textures whose every look-up lands on a texel's centre, so that the runtime's sampling
// and ours cannot part on rounding: each texel of s0, scaled by c1.x = 0.5, points at a
// texel of s3, and each texel of s3, turned as the program turns it, at a texel of s1.
TEST(PixelProgram, VolumeLookupRendersAsTheInterpreterComputesIt) {
    std::mt19937 random(1234);
    std::uniform_int_distribution<unsigned> index(0, 3);
    std::uniform_real_distribution<float> colour(0.0f, 1.0f);
    std::vector<Float4> s0(16), s3(64), s1(64);
    for (Float4& t : s0) t = {2 * Centre(index(random)), 2 * Centre(index(random)), 2 * Centre(index(random)), 1};
    for (Float4& t : s3) t = {1 - Centre(index(random)), Centre(index(random)), Centre(index(random)), colour(random)};
    for (Float4& t : s1) t = {colour(random), colour(random), colour(random), colour(random)};

    PixelRun run;
    run.program.assign(kVolumeLookupProgram.tokens.begin(), kVolumeLookupProgram.tokens.end());
    run.constants.floats = {{0, {7, 7, 7, 7}}, {1, {0.5f, 3, 3, 3}}};
    run.textures[0] = Texture::Float2D(4, 4, s0);
    run.textures[1] = Texture::FloatVolume(4, 4, 4, s1);
    run.textures[3] = Texture::FloatVolume(4, 4, 4, s3);
    for (unsigned y = 0; y < 4; ++y) {
        for (unsigned x = 0; x < 4; ++x) {
            PixelInputs inputs{};
            inputs[0] = {Centre(x), Centre(y), colour(random), colour(random)};
            run.cases.push_back(inputs);
        }
    }
    const std::vector<PixelOutput> rendered = RenderHarness::Shared().RenderPixels(run);
    ASSERT_EQ(rendered.size(), run.cases.size());

    interp::Environment environment;
    environment.Const(0, run.constants.floats[0]).Const(1, run.constants.floats[1]);
    environment.sampler = [&](const interp::SampleRequest& request) {
        return Nearest(run.textures.at(request.sampler), request.coords);
    };
    for (std::size_t n = 0; n < run.cases.size(); ++n) {
        SCOPED_TRACE(n);
        environment.Input(0, run.cases[n][0]);
        const interp::Execution execution = interp::Run(kVolumeLookupProgram.tokens, environment);
        ASSERT_TRUE(execution.ok()) << execution.error->message;
        const interp::OutputRegister* color = execution.Find("oC0");
        ASSERT_NE(color, nullptr);
        ASSERT_TRUE(rendered[n].color[0].has_value());
        // Texel values pass through unchanged, so the two agree exactly.
        for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ((*rendered[n].color[0])[c], color->value[c]) << "xyzw"[c];
    }
}

}  // namespace
}  // namespace zeb9::runtime
