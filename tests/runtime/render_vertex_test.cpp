// Vertex programs of every model on the real runtime, read back output by
// output through pass-through pixel programs.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/harness/render_harness.hpp"
#include "runtime/harness/shader_oracle.hpp"

namespace zeb9::runtime {
namespace {

// Runs small vertex programs through the shared render harness and compares each output it asks
// for with values worked out in C++ from the same inputs. A test fills a VertexRun with program,
// constants, vertices and outputs, and RenderVertices returns one row per vertex, its entries in
// the order of the requested outputs. Inputs and constants are short binary fractions, so the
// comparisons can be exact. Vertex builds one vertex's inputs from register and value pairs and
// leaves the registers it is not given at zero.
VertexInputs Vertex(std::initializer_list<std::pair<unsigned, Float4>> registers) {
    VertexInputs inputs{};
    for (const auto& [n, value] : registers) inputs[n] = value;
    return inputs;
}

float Saturate(float value) { return std::clamp(value, 0.0f, 1.0f); }

TEST(VertexProgram, Vs11PositionColourTexcoordAndFog) {
    VertexRun run;
    //   vs_1_1
    //   dcl_position v0
    //   dcl_texcoord0 v1
    //   m4x4 oPos, v0, c0
    //   mul oD0, v1, c4
    //   add oT0, v0, v1
    //   mov oFog, v1.w
    run.program = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000,  // dcl_position v0
                   0x0000001F, 0x80000005, 0x900F0001,              // dcl_texcoord0 v1
                   0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000,  // m4x4 oPos, v0, c0
                   0x00000005, 0xD00F0000, 0x90E40001, 0xA0E40004,  // mul oD0, v1, c4
                   0x00000002, 0xE00F0000, 0x90E40000, 0x90E40001,  // add oT0, v0, v1
                   0x00000001, 0xC00F0001, 0x90FF0001,              // mov oFog, v1.w
                   0x0000FFFF};
    // Ties the hand-written words to the assembly text before anything is drawn: an empty
    // description means the two streams agree.
    EXPECT_EQ(DescribeDifference(AssembleOrThrow("vs_1_1\ndcl_position v0\ndcl_texcoord0 v1\nm4x4 oPos, v0, c0\n"
                                                 "mul oD0, v1, c4\nadd oT0, v0, v1\nmov oFog, v1.w\n"),
                                 run.program),
              "");
    // m4x4 dots v0 with c0 to c3 in turn. With w = 1 that makes x into 0.5x + 0.25 and y into 0.5y
    // - 0.125, and passes z and w through.
    run.constants.floats = {{0, {0.5f, 0, 0, 0.25f}},
                            {1, {0, 0.5f, 0, -0.125f}},
                            {2, {0, 0, 1, 0}},
                            {3, {0, 0, 0, 1}},
                            {4, {2, 0.5f, -1, 1}}};
    run.vertices = {
        Vertex({{0, {0, 0, 0.5f, 1}}, {1, {0.25f, 1, -0.5f, 0.75f}}}),
        Vertex({{0, {-1.5f, 1.5f, 0.25f, 1}}, {1, {0.75f, 4, 0.5f, 3}}}),
        Vertex({{0, {1, -1, 0.75f, 1}}, {1, {-2, 0.125f, -0.25f, -1}}}),
        Vertex({{0, {3, 0, 0.5f, 1}}, {1, {1, 1, 1, 1}}}),  // x = 1.75: clipped
    };
    // This order fixes the second index into the results: 0 is the position, 1 the colour, 2 the
    // texcoord, 3 the fog.
    run.outputs = {VertexOutput::Position(), VertexOutput::Color(0), VertexOutput::Texcoord(0), VertexOutput::Fog()};

    const VertexResults results = RenderHarness::Shared().RenderVertices(run);
    ASSERT_EQ(results.size(), run.vertices.size());
    // Stops short of the fourth vertex, which is clipped and has no values to compare.
    for (std::size_t n = 0; n < 3; ++n) {
        const Float4 p = run.vertices[n][0];
        const Float4 t = run.vertices[n][1];
        ASSERT_EQ(results[n].size(), 4u);
        EXPECT_EQ(results[n][0], (Float4{0.5f * p[0] + 0.25f, 0.5f * p[1] - 0.125f, p[2], 1})) << "vertex " << n;
        // The pipeline clamps oD# before vs_3_0.
        EXPECT_EQ(results[n][1], (Float4{Saturate(t[0] * 2), Saturate(t[1] * 0.5f), Saturate(-t[2]), Saturate(t[3])}))
            << "vertex " << n;
        EXPECT_EQ(results[n][2], (Float4{p[0] + t[0], p[1] + t[1], p[2] + t[2], p[3] + t[3]})) << "vertex " << n;
        // An output that was not drawn is an empty optional, so this must hold before the
        // dereference. Fog is a single value, hence only the first component is compared.
        ASSERT_TRUE(results[n][3].has_value());
        EXPECT_EQ((*results[n][3])[0], t[3]) << "vertex " << n;
    }
    for (const auto& output : results[3]) EXPECT_FALSE(output.has_value());
}

// The loop runs in both passes and the subroutine in the second only, so a wrong result tells
// which of the two went astray.
TEST(VertexProgram, Vs20FlowControlWithSubroutineAndConstants) {
    VertexRun run;
    run.program = AssembleOrThrow(
        "vs_2_0\ndcl_position v0\ndcl_normal v3\n"
        "mov oPos, v0\nmov r0, v3\n"
        "rep i1\n  add r0, r0, c1\nendrep\n"
        "if b2\n  call l0\nendif\n"
        "mov oT2, r0\nret\n"
        "label l0\nmul r0, r0, c2\nret\n");
    run.constants.floats = {{1, {1, 2, 3, 4}}, {2, {-2, 0.5f, 4, 1}}};
    // rep takes its count from i1.x = 2. The neighbours i0 and i2 hold 7 and 5, so reading the
    // wrong register would change the sum.
    run.constants.ints = {{0, {7, 0, 1, 0}}, {1, {2, 0, 1, 0}}, {2, {5, 0, 1, 0}}};
    run.vertices = {Vertex({{0, {0, 0, 0.5f, 1}}, {3, {0.5f, -1, 8, 2}}}),
                    Vertex({{0, {0.5f, -0.5f, 0.5f, 1}}, {3, {0, 0, 0, 0}}})};
    run.outputs = {VertexOutput::Texcoord(2)};
    for (bool call : {false, true}) {
        SCOPED_TRACE(call ? "b2 set" : "b2 clear");
        // b1 and b3 get the opposite of b2, so a test of the wrong boolean takes the wrong branch.
        run.constants.bools = {{1, !call}, {2, call}, {3, !call}};
        const VertexResults results = RenderHarness::Shared().RenderVertices(run);
        ASSERT_EQ(results.size(), 2u);
        for (std::size_t n = 0; n < 2; ++n) {
            const Float4 v = run.vertices[n][3];
            // Two passes of the loop add c1 twice. Vertex 0 goes from (0.5, -1, 8, 2) to (2.5, 3,
            // 14, 10).
            Float4 expected{v[0] + 2, v[1] + 4, v[2] + 6, v[3] + 8};
            // The subroutine multiplies by c2 after the loop, giving (-5, 1.5, 56, 10) for vertex
            // 0; c2.w = 1 leaves w alone.
            if (call) expected = {expected[0] * -2, expected[1] * 0.5f, expected[2] * 4, expected[3]};
            EXPECT_EQ(results[n][0], expected) << "vertex " << n;
        }
    }
}

TEST(VertexProgram, Vs30DeclaredOutputsAndVertexTexture) {
    VertexRun run;
    run.program = AssembleOrThrow(
        "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_2d s0\n"
        "dcl_position o0\ndcl_texcoord0 o1.xy\ndcl_texcoord1 o1.zw\ndcl_color0 o2\ndcl_texcoord5 o3\n"
        "mov o0, v0\nmul o1.xy, v1, c0\nadd o1.zw, v1, c1\nmad o2, v1, c2, c3\n"
        "texldl r0, v1, s0\nmov o3, r0\n");
    // Negative values and values far above 1 show that texels reach o3 without being clamped.
    const std::vector<Float4> texels{{1, 2, 3, 4}, {-5, 6, -7, 8}, {0.5f, 0.25f, 0.125f, 2}, {100, 200, 300, 400}};
    run.textures[0] = Texture::Float2D(2, 2, texels);
    run.constants.floats = {{0, {3, -2, 0, 0}}, {1, {0, 0, 10, -10}}, {2, {4, 4, 4, 4}}, {3, {1, 2, 3, 4}}};
    // v1.xy picks a texel centre, v1.w = 0 is texldl's level.
    run.vertices = {Vertex({{0, {0.25f, 0.5f, 0.5f, 1}}, {1, {0.25f, 0.25f, 1.5f, 0}}}),
                    Vertex({{0, {-0.75f, -0.25f, 0.25f, 2}}, {1, {0.75f, 0.25f, -3, 0}}}),
                    Vertex({{0, {0, 0, 0.5f, 1}}, {1, {0.25f, 0.75f, 0, 0}}}),
                    Vertex({{0, {0, 0, 0.5f, 1}}, {1, {0.75f, 0.75f, 2, 0}}})};
    // o1 carries two texcoords, xy and zw, so it is asked for as a whole register rather than by
    // usage.
    run.outputs = {VertexOutput::Position(), VertexOutput::Register(1), VertexOutput::Color(0),
                   VertexOutput::Texcoord(5)};
    const VertexResults results = RenderHarness::Shared().RenderVertices(run);
    ASSERT_EQ(results.size(), run.vertices.size());
    for (std::size_t n = 0; n < results.size(); ++n) {
        const Float4 p = run.vertices[n][0];
        const Float4 t = run.vertices[n][1];
        EXPECT_EQ(results[n][0], p) << "vertex " << n;
        EXPECT_EQ(results[n][1], (Float4{t[0] * 3, t[1] * -2, t[2] + 10, t[3] - 10})) << "vertex " << n;
        // vs_3_0 colours are not clamped.
        EXPECT_EQ(results[n][2], (Float4{t[0] * 4 + 1, t[1] * 4 + 2, t[2] * 4 + 3, t[3] * 4 + 4})) << "vertex " << n;
        // The vertices visit the four texel centres row by row, so vertex n fetches texel n:
        // (0.75, 0.25) is texel 1 and (0.25, 0.75) is texel 2.
        EXPECT_EQ(results[n][3], texels[n]) << "vertex " << n;
    }
}

}  // namespace
}  // namespace zeb9::runtime
