// "MstnBenchmark"'s two-light programs on the real runtime: every setting of b0 to b6 with
// directional, point and spot lights and each attenuation case, all five outputs read back
// and compared with what our interpreter computes for the same vertex.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "apps/two_light_programs.hpp"
#include "bytecode/interpreter.hpp"
#include "runtime/harness/render_harness.hpp"
#include "support/replacement_program_printer.hpp"

namespace zeb9::runtime {
namespace {

namespace interp = zeb9::bytecode::interp;
using zeb9::bytecode::Usage;
using Vec3 = std::array<double, 3>;

// vs_3_0 declares its outputs and leaves its colours unclamped.
bool IsSm3(const ReplacementProgram& program) { return (program.tokens[0] >> 8 & 0xFFu) >= 3; }

const std::vector<VertexOutput> kOutputs = {VertexOutput::Position(), VertexOutput::Color(0), VertexOutput::Color(1),
                                            VertexOutput::Texcoord(0), VertexOutput::Texcoord(1)};

const interp::OutputRegister* Find(const interp::Execution& run, bool sm3, std::size_t output) {
    static constexpr const char* kFixed[] = {"oPos", "oD0", "oD1", "oT0", "oT1"};
    static constexpr std::pair<Usage, std::uint8_t> kDeclared[] = {
        {Usage::Position, 0}, {Usage::Color, 0}, {Usage::Color, 1}, {Usage::TexCoord, 0}, {Usage::TexCoord, 1}};
    return sm3 ? run.Find(kDeclared[output].first, kDeclared[output].second) : run.Find(kFixed[output]);
}

double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Normalised(const Vec3& a) {
    const double k = 1 / std::sqrt(Dot(a, a));
    return {a[0] * k, a[1] * k, a[2] * k};
}

enum class LightKind { Directional, Point, PointWithoutDirection, Spot };

class Scenes {
public:
    // One run's constants: two lights of these kinds (attenuation case 0, 1, 2: Ck.w > 0,
    // < 0, = 0) above a patch of surface near the origin.
    ShaderConstants Constants(unsigned switches, LightKind kind0, int attenuation0, LightKind kind1, int attenuation1) {
        ShaderConstants constants;
        // Lighting space: close to the position as given, z turned over by the -c2 row.
        constants.floats[0] = {1, U(-0.1f, 0.1f), 0, U(-0.2f, 0.2f)};
        constants.floats[1] = {U(-0.1f, 0.1f), 1, 0, U(-0.2f, 0.2f)};
        constants.floats[2] = {0, U(-0.1f, 0.1f), 1, U(-0.2f, 0.2f)};
        // Clip space: every point inside the volume for positions in [-1, 1] and w in [0.5, 2].
        constants.floats[4] = {0.2f, 0.05f, -0.1f, 0.1f};
        constants.floats[5] = {-0.05f, 0.2f, 0.05f, -0.1f};
        constants.floats[6] = {0.02f, 0.03f, 0.05f, 0.5f};
        constants.floats[7] = {0, 0, 0, 1};
        constants.floats[9] = {1, U(-0.02f, 0.02f), 0, U(-9, 9)};
        constants.floats[10] = {0, 1, U(-0.02f, 0.02f), U(-9, 9)};
        constants.floats[11] = {U(-0.02f, 0.02f), 0, 1, U(-9, 9)};
        constants.floats[13] = Random4(0, 0.5f);
        for (unsigned r = 14; r < 18; ++r) constants.floats[r] = Random4(0, 1);
        constants.floats[18] = {U(1, 64), 0, 0, 0};
        constants.floats[244] = {U(0.4f, 2.4f), U(0.1f, 3), U(0, 0.5f), 0};
        const LightKind kinds[2] = {kind0, kind1};
        const int attenuations[2] = {attenuation0, attenuation1};
        for (unsigned k = 0; k < 2; ++k) {
            Float4 colour = Random4(0, 1.5f);
            colour[3] = attenuations[k] == 0 ? U(0.2f, 3) : attenuations[k] == 1 ? U(-2, -0.1f) : 0.0f;
            // Above the patch, pointing down at it.
            Float4 position{U(-1, 1), U(-1, 1), U(-4, -2.5f), U(0, 1)};
            Float4 direction{U(-0.2f, 0.2f), U(-0.2f, 0.2f), U(0.5f, 2), -U(0.1f, 1)};
            switch (kinds[k]) {
                case LightKind::Directional: position[3] = -U(0.1f, 1); break;
                case LightKind::Point: break;
                case LightKind::PointWithoutDirection: direction = {0, 0, 0, direction[3]}; break;
                case LightKind::Spot:
                    // Cones that split the patch into all three regions.
                    direction[3] = U(0.75f, 0.85f);
                    position[3] = direction[3] + U(0.02f, 0.1f);
                    break;
            }
            constants.floats[19 + k] = colour;
            constants.floats[94 + k] = position;
            constants.floats[169 + k] = direction;
        }
        for (unsigned n = 0; n < 7; ++n) constants.bools[n] = ((switches >> n) & 1u) != 0;
        return constants;
    }

    // A vertex of the patch, away from the places where a light's n or cone cosine crosses
    // the value at which the steps branch.
    VertexInputs Vertex(const ShaderConstants& constants) {
        for (;;) {
            VertexInputs in{};
            in[0] = {U(-1, 1), U(-1, 1), U(-1, 1), U(0.5f, 2)};
            // Mostly facing the lights, which lie towards -z of lighting space.
            const Vec3 normal = Normalised({U(-1, 1), U(-1, 1), U(-0.5f, 1)});
            in[1] = {static_cast<float>(normal[0]), static_cast<float>(normal[1]), static_cast<float>(normal[2]), 1};
            for (unsigned r = 2; r < 6; ++r) in[r] = Random4(0, 1);
            in[5][3] = U(0, 0.25f);  // emissive within what vs_2_0's clamped colours show
            in[6] = Random4(-2, 2);
            in[7] = Random4(-2, 2);
            if (ClearOfEdges(constants, in)) return in;
        }
    }

private:
    float U(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random_); }
    Float4 Random4(float low, float high) { return {U(low, high), U(low, high), U(low, high), U(low, high)}; }

    static bool ClearOfEdges(const ShaderConstants& constants, const VertexInputs& in) {
        auto row = [&](unsigned r) { return constants.floats.at(r); };
        auto dot4 = [&](const Float4& a, const Float4& b) {
            return double{a[0]} * b[0] + double{a[1]} * b[1] + double{a[2]} * b[2] + double{a[3]} * b[3];
        };
        const Vec3 P{dot4(in[0], row(0)), dot4(in[0], row(1)), -dot4(in[0], row(2))};
        const Vec3 n3{in[1][0], in[1][1], in[1][2]};
        const Vec3 N{Dot(n3, {row(9)[0], row(9)[1], row(9)[2]}), Dot(n3, {row(10)[0], row(10)[1], row(10)[2]}),
                     -Dot(n3, {row(11)[0], row(11)[1], row(11)[2]})};
        for (unsigned k = 0; k < 2; ++k) {
            const Float4 position = row(94 + k);
            const Float4 direction = row(169 + k);
            const Vec3 toLight{position[0] - P[0], position[1] - P[1], position[2] - P[2]};
            const Vec3 D{direction[0], direction[1], direction[2]};
            const Vec3 L = position[3] < 0 ? Normalised({-D[0], -D[1], -D[2]}) : Normalised(toLight);
            if (std::fabs(Dot(N, L)) < 0.01) return false;
            if (position[3] >= 0 && direction[3] >= 0) {
                const Vec3 axis = Normalised(D);
                const double c = -Dot(L, axis);
                if (std::fabs(c - direction[3]) < 0.002 || std::fabs(c - position[3]) < 0.002) return false;
            }
        }
        return true;
    }

    std::mt19937 random_{3384};
};

// llvmpipe's exp2, log2 and pow are close approximations rather than correctly rounded, and
// it may fuse what the interpreter rounds apart; the specular power multiplies the base's
// error by up to 64 here, the gamma exponent by up to 2.4. Seen: 1.2e-5 in COLOR1, 8e-6 in
// the position, a unit in the last place in the texture coordinates.
constexpr double kRelativeTolerance = 1e-4;
constexpr double kAbsoluteTolerance = 1e-6;

bool Close(double rendered, double computed) {
    return std::fabs(rendered - computed) <= kRelativeTolerance * std::fabs(computed) + kAbsoluteTolerance;
}

class TwoLightPrograms : public testing::TestWithParam<ReplacementProgram> {};

TEST_P(TwoLightPrograms, RenderWhatTheInterpreterComputes) {
    const ReplacementProgram& program = GetParam();
    const bool sm3 = IsSm3(program);
    EXPECT_EQ(RenderHarness::Shared().CreateShader(program.tokens), 0);
    Scenes scenes;
    constexpr LightKind kKinds[] = {LightKind::Directional, LightKind::Point, LightKind::PointWithoutDirection,
                                    LightKind::Spot};
    for (unsigned switches = 0; switches < 128; ++switches) {
        // Each light takes every kind with every attenuation case as the settings go by.
        const unsigned n = switches % 12;
        VertexRun run;
        run.program.assign(program.tokens.begin(), program.tokens.end());
        run.constants = scenes.Constants(switches, kKinds[n % 4], static_cast<int>(n / 4), kKinds[(n + 1) % 4],
                                         static_cast<int>((n / 4 + 1) % 3));
        for (int k = 0; k < 8; ++k) run.vertices.push_back(scenes.Vertex(run.constants));
        run.outputs = kOutputs;
        const VertexResults rendered = RenderHarness::Shared().RenderVertices(run);
        ASSERT_EQ(rendered.size(), run.vertices.size());

        interp::Environment environment;
        for (const auto& [r, value] : run.constants.floats) environment.Const(r, value);
        for (const auto& [r, value] : run.constants.bools) environment.Bool(r, value);
        for (std::size_t v = 0; v < run.vertices.size(); ++v) {
            SCOPED_TRACE("b0..b6 = " + std::to_string(switches) + ", vertex " + std::to_string(v));
            for (std::uint32_t r = 0; r < 8; ++r) environment.Input(r, run.vertices[v][r]);
            const interp::Execution execution = interp::Run(program.tokens, environment);
            ASSERT_TRUE(execution.ok()) << execution.error->message;
            for (std::size_t output = 0; output < kOutputs.size(); ++output) {
                const interp::OutputRegister* computed = Find(execution, sm3, output);
                ASSERT_NE(computed, nullptr);
                ASSERT_TRUE(rendered[v][output].has_value()) << "output " << output << " not drawn";
                for (std::size_t c = 0; c < 4; ++c) {
                    float value = computed->value[c];
                    // The pipeline clamps oD0 and oD1 before vs_3_0.
                    if (!sm3 && (output == 1 || output == 2)) value = std::clamp(value, 0.0f, 1.0f);
                    EXPECT_PRED2(Close, (*rendered[v][output])[c], value) << "output " << output << " ."
                                                                          << "xyzw"[c];
                }
            }
        }
    }
}

// In the VertexProgram suite, to share its device.
INSTANTIATE_TEST_SUITE_P(VertexProgram, TwoLightPrograms, testing::ValuesIn(kTwoLightPrograms),
                         [](const testing::TestParamInfo<ReplacementProgram>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace zeb9::runtime
