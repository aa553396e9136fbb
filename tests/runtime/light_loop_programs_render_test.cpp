// "acad"'s five lighting programs on the real runtime, against our interpreter: random light
// sets, each drawn for many surface points and normals. The programs call a subroutine, so
// the harness renders them through a copy that Wine places its epilogue right in, after
// creating them as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "apps/light_loop_programs.hpp"
#include "bytecode/interpreter.hpp"
#include "runtime/harness/render_harness.hpp"

namespace zeb9::runtime {
namespace {

namespace interp = zeb9::bytecode::interp;

class Lights {
public:
    explicit Lights(unsigned seed) : random_(seed) {}

    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random_); }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    Float4 Vector(float low, float high) { return {Uniform(low, high), Uniform(low, high), Uniform(low, high), 0}; }

    // Eight slots of lights around the origin: in and out of range, with denominators at
    // and around 0.000001, and cones that hold the surface points inside, outside or between.
    void Slots(ShaderConstants& constants) {
        for (unsigned k = 0; k < 8; ++k) {
            const Float4 position = Vector(-3, 3);
            const float distance =
                std::sqrt(position[0] * position[0] + position[1] * position[1] + position[2] * position[2]);
            Float4 attenuation = {Uniform(0.2f, 1.5f), Uniform(0, 0.5f), Uniform(0, 0.2f), 0};
            if (Pick(4) == 0) attenuation = {Pick(2) == 0 ? 0.000001f : Uniform(-0.5f, 0.000002f), 0, 0, 0};
            attenuation[3] = Pick(3) == 0 ? distance * Uniform(0.05f, 0.3f) : distance * Uniform(2, 4);
            // Pointing from the origin back to the light, the cone centred on it.
            const Float4 axis = {position[0] + Uniform(-0.5f, 0.5f), position[1], position[2], 0};
            const float none = Uniform(-0.2f, 0.9f);
            const Float4 slot[7] = {Vector(0, 1),
                                    Vector(0, 1),
                                    Vector(0, 1),
                                    Pick(2) == 0 ? axis : Vector(-2, 2),
                                    position,
                                    attenuation,
                                    {std::min(1.0f, none + Uniform(0.1f, 0.6f)), none, 0, 0}};
            for (unsigned j = 0; j < 7; ++j) constants.floats[7 * k + j] = slot[j];
        }
    }

    // Surface points near the origin, with normals of any length.
    std::vector<PixelInputs> Surfaces(std::size_t count) {
        std::vector<PixelInputs> cases(count);
        for (PixelInputs& inputs : cases) {
            inputs[0] = Vector(-2, 2);
            inputs[1] = Vector(-0.5f, 0.5f);
        }
        return cases;
    }

private:
    std::mt19937 random_;
};

// The GPU rounds rsq, rcp and pow its own way (llvmpipe came within 3e-6 of the whole);
// every term of the sum is positive, so the error is relative to the whole.
constexpr float kRelativeTolerance = 3e-5f;
constexpr float kAbsoluteTolerance = 1e-5f;

void ExpectRenderedAsInterpreted(std::span<const std::uint32_t> program, const ShaderConstants& constants,
                                 const std::vector<PixelInputs>& cases, const std::string& what) {
    PixelRun run;
    run.program.assign(program.begin(), program.end());
    run.constants = constants;
    run.cases = cases;
    const std::vector<PixelOutput> rendered = RenderHarness::Shared().RenderPixels(run);
    ASSERT_EQ(rendered.size(), cases.size());
    interp::Environment environment;
    for (const auto& [n, value] : constants.floats) environment.Const(n, value);
    for (const auto& [n, value] : constants.ints) environment.Int(n, value);
    for (std::size_t n = 0; n < cases.size(); ++n) {
        environment.Input(0, cases[n][0]).Input(1, cases[n][1]);
        const interp::Execution execution = interp::Run(program, environment);
        ASSERT_TRUE(execution.ok()) << what << ": " << execution.error->message;
        const interp::OutputRegister* colour = execution.Find("oC0");
        ASSERT_NE(colour, nullptr);
        ASSERT_TRUE(rendered[n].color[0].has_value()) << what << " case " << n;
        for (std::size_t c = 0; c < 4; ++c) {
            const float expected = colour->value[c];
            EXPECT_NEAR((*rendered[n].color[0])[c], expected,
                        kRelativeTolerance * std::fabs(expected) + kAbsoluteTolerance)
                << what << " case " << n << " ."
                << "rgba"[c];
        }
    }
}

// In the PixelProgram suite, to share its device.
TEST(PixelProgramLightLoop, EachVariantRendersAsTheInterpreterComputesIt) {
    // i0, i1, i2 and the first point and spot slots.
    struct Counts {
        int directional, point, spot;
        float firstPoint, firstSpot;
    };
    const Counts counts[] = {{0, 0, 0, 0, 0}, {8, 0, 0, 0, 0}, {0, 8, 0, 0, 0},     {0, 0, 8, 0, 0}, {3, 2, 4, 5, 1},
                             {1, 5, 5, 4, 6}, {8, 8, 8, 0, 0}, {2, 3, 3, 2.5f, -1}, {12, 1, 1, 7, 7}};
    Lights lights(31);
    for (const ReplacementProgram& program : kLightLoopPrograms) {
        for (const Counts& count : counts) {
            ShaderConstants constants;
            lights.Slots(constants);
            constants.floats[56] = lights.Vector(-1, 1);
            constants.floats[57] = {count.firstSpot, 0, 0, 0};
            constants.floats[58] = {lights.Uniform(0, 1), 0, 0, 0};
            constants.floats[59] = lights.Vector(0, 1);
            constants.floats[60] = lights.Vector(0, 1);
            constants.floats[61] = {lights.Uniform(1, 24), 0, 0, 0};
            constants.floats[62] = lights.Vector(0, 1);
            constants.floats[63] = {count.firstPoint, 0, 0, 0};
            constants.ints = {
                {0, {count.directional, 0, 0, 0}}, {1, {count.point, 0, 0, 0}}, {2, {count.spot, 0, 0, 0}}};
            ExpectRenderedAsInterpreted(program.tokens, constants, lights.Surfaces(16),
                                        std::string(program.name) + " i0 " + std::to_string(count.directional) +
                                            " i1 " + std::to_string(count.point) + " i2 " + std::to_string(count.spot));
        }
    }
}

TEST(PixelProgramLightLoop, UnrolledRendersAsTheInterpreterComputesIt) {
    // c56.x lights, c57.x directional and point lights, c64.x directional lights.
    const std::array<float, 3> counts[] = {{0, 0, 0}, {8, 8, 8}, {8, 0, 0},          {8, 8, 0}, {5, 3, 1},
                                           {8, 4, 2}, {3, 1, 2}, {2.5f, 1.5f, 0.5f}, {11, 6, 3}};
    Lights lights(32);
    for (const auto& [all, directionalAndPoint, directional] : counts) {
        ShaderConstants constants;
        lights.Slots(constants);
        constants.floats[56] = {all, 0, 0, 0};
        constants.floats[57] = {directionalAndPoint, 0, 0, 0};
        constants.floats[58] = lights.Vector(-1, 1);
        constants.floats[59] = {lights.Uniform(0, 1), 0, 0, 0};
        constants.floats[60] = lights.Vector(0, 1);
        constants.floats[61] = lights.Vector(0, 1);
        constants.floats[62] = {lights.Uniform(1, 24), 0, 0, 0};
        constants.floats[63] = lights.Vector(0, 1);
        constants.floats[64] = {directional, 0, 0, 0};
        ExpectRenderedAsInterpreted(kUnrolledLightProgram.tokens, constants, lights.Surfaces(16),
                                    "UnrolledLightProgram " + std::to_string(all) + " " +
                                        std::to_string(directionalAndPoint) + " " + std::to_string(directional));
    }
}

}  // namespace
}  // namespace zeb9::runtime
