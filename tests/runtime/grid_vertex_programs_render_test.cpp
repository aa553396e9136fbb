// "BF2"'s grid vertex programs on the real runtime: every output they write, as the runtime
// renders it, against our interpreter on the same vertices and constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>

#include "apps/grid_vertex_programs.hpp"
#include "bytecode/interpreter.hpp"
#include "runtime/harness/render_harness.hpp"

namespace zeb9::runtime {
namespace {

namespace interp = zeb9::bytecode::interp;

std::span<const std::uint32_t> GridProgram(unsigned row) { return kGridVertexPrograms[row].tokens; }

class Numbers {
public:
    explicit Numbers(std::uint32_t seed) : state_(seed) {}
    float Uniform(float low, float high) {
        state_ = state_ * 1664525u + 1013904223u;
        return low + (high - low) * static_cast<float>(state_ >> 8) * 0x1p-24f;
    }

private:
    std::uint32_t state_;
};

// Constants that keep every vertex inside the view volume, so that none is clipped: w about
// twice H = POSITION1.w in [1, 2], z about H, x and y well inside w.
ShaderConstants GridConstants(Numbers& numbers) {
    ShaderConstants constants;
    const auto u = [&](float low, float high) { return numbers.Uniform(low, high); };
    for (unsigned n = 0; n < 24; ++n) constants.floats[n] = {u(-1, 1), u(-1, 1), u(-1, 1), u(-1, 1)};
    for (unsigned n = 0; n < 2; ++n)
        constants.floats[n] = {u(-0.05f, 0.05f), u(-0.05f, 0.05f), u(-0.05f, 0.05f), u(-0.1f, 0.1f)};
    constants.floats[2] = {u(-0.02f, 0.02f), u(-0.02f, 0.02f), u(-0.02f, 0.02f), 1};
    constants.floats[3] = {u(-0.02f, 0.02f), u(-0.02f, 0.02f), u(-0.02f, 0.02f), 2};
    constants.floats[7] = {u(-0.5f, 0.5f), u(-0.5f, 0.5f), u(-0.5f, 0.5f), u(-0.5f, 0.5f)};
    constants.floats[10] = {u(-1, 1), 1, 0, 0};
    constants.floats[11] = {u(-0.5f, 0.5f), u(-0.5f, 0.5f), u(-0.5f, 0.5f), u(-0.5f, 0.5f)};
    constants.floats[12] = {u(0, 0.25f), u(-0.5f, 1.5f), 0, 0};
    // Weights clamped now and then, never all three near zero.
    constants.floats[19] = {u(-0.5f, 0.2f), u(-0.5f, 0.2f), -0.3f, u(-1, 1)};
    return constants;
}

VertexInputs GridVertex(Numbers& numbers, unsigned k) {
    const auto u = [&](float low, float high) { return numbers.Uniform(low, high); };
    VertexInputs inputs{};
    // k = 256 POSITION0.z rounded down, between whole multiples of 1/256 too.
    inputs[0] = {u(-1, 1), u(-1, 1), (static_cast<float>(k) + (k == 1 ? 0.0f : u(0, 0.99f))) / 256, 1};
    inputs[1] = {u(-1, 1), u(-1, 1), u(-1, 1), u(1, 2)};
    inputs[2] = {u(-1, 1), u(-1, 1), u(-1, 1), u(-1, 1)};
    inputs[3] = {u(-0.25f, 1.25f), u(-0.25f, 1.25f), u(-0.25f, 1.25f), u(0, 1)};
    return inputs;
}

// The runtime may fuse a multiply and an add, or sum a dot product in another order: a few
// roundings of values that stay below about 30 here (seen: 4e-7 at most).
bool Close(float rendered, float interpreted) {
    return std::fabs(rendered - interpreted) <= 1e-5f * std::max(1.0f, std::fabs(interpreted));
}

class GridVertexPrograms : public testing::TestWithParam<unsigned> {};

TEST_P(GridVertexPrograms, RenderAsTheInterpreterComputesThem) {
    const unsigned row = GetParam();
    const std::span<const std::uint32_t> program = GridProgram(row);
    Numbers numbers(77 + row);
    VertexRun run;
    run.program.assign(program.begin(), program.end());
    run.constants = GridConstants(numbers);
    for (unsigned n = 0; n < 30; ++n) run.vertices.push_back(GridVertex(numbers, n % 3));
    run.outputs = {VertexOutput::Position(), VertexOutput::Color(0)};
    if (row % 2 == 0) run.outputs.push_back(VertexOutput::Color(1));
    for (unsigned t = 0; t < 6; ++t) run.outputs.push_back(VertexOutput::Texcoord(t));
    const VertexResults rendered = RenderHarness::Shared().RenderVertices(run);
    ASSERT_EQ(rendered.size(), run.vertices.size());

    interp::Environment environment;
    for (const auto& [n, value] : run.constants.floats) environment.Const(n, value);
    for (std::size_t n = 0; n < run.vertices.size(); ++n) {
        SCOPED_TRACE("vertex " + std::to_string(n));
        for (std::uint32_t v = 0; v < 4; ++v) environment.Input(v, run.vertices[n][v]);
        const interp::Execution execution = interp::Run(program, environment);
        ASSERT_TRUE(execution.ok()) << execution.error->message;
        for (std::size_t o = 0; o < run.outputs.size(); ++o) {
            const VertexOutput& output = run.outputs[o];
            const std::string name = output.kind == VertexOutput::Kind::Position ? "oPos"
                                     : output.kind == VertexOutput::Kind::Color  ? "oD" + std::to_string(output.index)
                                                                                 : "oT" + std::to_string(output.index);
            const interp::OutputRegister* written = execution.Find(name);
            ASSERT_NE(written, nullptr) << name;
            ASSERT_TRUE(rendered[n][o].has_value()) << name << ": the vertex was clipped";
            for (std::size_t c = 0; c < 4; ++c) {
                if (((written->writtenMask >> c) & 1u) == 0) continue;
                float expected = written->value[c];
                // The pipeline clamps vs_1_1's colours.
                if (output.kind == VertexOutput::Kind::Color) expected = std::clamp(expected, 0.0f, 1.0f);
                const float got = (*rendered[n][o])[c];
                EXPECT_TRUE(Close(got, expected)) << name << "."
                                                  << "xyzw"[c] << ": " << got << ", interpreted " << expected;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Library, GridVertexPrograms,
                         testing::Range(0u, static_cast<unsigned>(std::size(kGridVertexPrograms))),
                         [](const testing::TestParamInfo<unsigned>& param) {
                             return "Row" + std::to_string(param.param);
                         });

}  // namespace
}  // namespace zeb9::runtime
