// ps_3_0 programs on the real runtime: inputs, textures, constants and
// outputs come back exactly as the program computed them.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/harness/render_harness.hpp"
#include "runtime/harness/shader_oracle.hpp"

namespace zeb9::runtime {
namespace {

// The values fill the registers from v0 upwards and the rest stay zero. The copy has no bounds
// check, so the list must not be longer than PixelInputs.
PixelInputs Inputs(std::initializer_list<Float4> values) {
    PixelInputs inputs{};
    std::copy(values.begin(), values.end(), inputs.begin());
    return inputs;
}

// Texel n differs from its neighbours in all four components, so a read of the wrong texel shows.
// With scale 2, texel 3 is {6, -3, 3.5, 0.25}. Small counts and scales keep the values exact in a
// float.
std::vector<Float4> Ramp(std::size_t count, float scale) {
    std::vector<Float4> texels(count);
    for (std::size_t n = 0; n < count; ++n) {
        const float f = static_cast<float>(n);
        texels[n] = {f * scale, -f, f + 0.5f, 1.0f - f * 0.25f};
    }
    return texels;
}

// One program reads three samplers and returns s0 * c1 + s1 + s2, so a texture bound to the wrong
// stage, a swapped axis or a wrong channel order changes the sum.
TEST(PixelProgram, SamplesFlatAndVolumeTextures) {
    // Written as tokens, and the assembler agrees with them:
    //   ps_3_0
    //   dcl_texcoord0 v0.xy
    //   dcl_texcoord1 v1.xyz
    //   dcl_2d s0
    //   dcl_volume s1
    //   dcl_2d s2
    //   texld r0, v0, s0
    //   texld r1, v1, s1
    //   texld r2, v0, s2
    //   mad r0, r0, c1, r1
    //   add oC0, r0, r2
    const Tokens program{0xFFFF0300, 0x0200001F, 0x80000005, 0x90030000,              // dcl_texcoord0 v0.xy
                         0x0200001F, 0x80010005, 0x90070001,                          // dcl_texcoord1 v1.xyz
                         0x0200001F, 0x90000000, 0xA00F0800,                          // dcl_2d s0
                         0x0200001F, 0xA0000000, 0xA00F0801,                          // dcl_volume s1
                         0x0200001F, 0x90000000, 0xA00F0802,                          // dcl_2d s2
                         0x03000042, 0x800F0000, 0x90E40000, 0xA0E40800,              // texld r0, v0, s0
                         0x03000042, 0x800F0001, 0x90E40001, 0xA0E40801,              // texld r1, v1, s1
                         0x03000042, 0x800F0002, 0x90E40000, 0xA0E40802,              // texld r2, v0, s2
                         0x04000004, 0x800F0000, 0x80E40000, 0xA0E40001, 0x80E40001,  // mad r0, r0, c1, r1
                         0x03000002, 0x800F0800, 0x80E40000, 0x80E40002,              // add oC0, r0, r2
                         0x0000FFFF};
    EXPECT_EQ(DescribeDifference(AssembleOrThrow("ps_3_0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xyz\ndcl_2d s0\n"
                                                 "dcl_volume s1\ndcl_2d s2\ntexld r0, v0, s0\ntexld r1, v1, s1\n"
                                                 "texld r2, v0, s2\nmad r0, r0, c1, r1\nadd oC0, r0, r2\n"),
                                 program),
              "");

    // Width, height and depth differ, so exchanged dimensions cannot go unnoticed in the flat
    // textures, nor depth in the volume.
    constexpr unsigned kW = 4, kH = 2, kD = 3;
    const std::vector<Float4> flat = Ramp(kW * kH, 2.0f);
    const std::vector<Float4> volume = Ramp(2 * 2 * kD, 8.0f);
    std::vector<std::uint32_t> argb(kW * kH);
    // Alpha counts down from 255 while red, green and blue rise by 17, 34 and 51 a texel: texel 2
    // is 0xFD224466. From texel 6 on blue carries into green, which does no harm because the
    // expected value is unpacked from the same word.
    for (std::uint32_t n = 0; n < argb.size(); ++n) argb[n] = 0x01000000u * (255 - n) + 0x00010203u * (n * 17);
    const Float4 scale{0.5f, 2.0f, -1.0f, 4.0f};

    PixelRun run;
    run.program = program;
    run.constants.floats[1] = scale;
    run.textures[0] = Texture::Float2D(kW, kH, flat);
    run.textures[1] = Texture::FloatVolume(2, 2, kD, volume);
    run.textures[2] = Texture::Argb2D(kW, kH, argb);
    // x and y choose the texel in both flat textures, and vx, vy and vz the one in the volume.
    struct Pick {
        unsigned x, y, vx, vy, vz;
    };
    std::vector<Pick> picks;
    // The 24 cases visit the 8 flat texels three times and the 12 volume texels twice, with no
    // pairing repeated. Case 23 is flat texel (3, 1) with volume texel (1, 1, 2).
    for (unsigned n = 0; n < 24; ++n) picks.push_back({n % kW, (n / kW) % kH, n % 2, (n / 2) % 2, n % kD});
    for (const Pick& p : picks) {
        // Texel centres, point sampled: each case reads exactly one texel.
        run.cases.push_back(
            Inputs({{(static_cast<float>(p.x) + 0.5f) / kW, (static_cast<float>(p.y) + 0.5f) / kH, 0, 0},
                    {(static_cast<float>(p.vx) + 0.5f) / 2, (static_cast<float>(p.vy) + 0.5f) / 2,
                     (static_cast<float>(p.vz) + 0.5f) / kD, 0}}));
    }

    const std::vector<PixelOutput> outputs = RenderHarness::Shared().RenderPixels(run);
    ASSERT_EQ(outputs.size(), picks.size());
    for (std::size_t n = 0; n < picks.size(); ++n) {
        const Pick& p = picks[n];
        const Float4& f = flat[p.y * kW + p.x];
        // Slices follow one another, each stored row by row: (1, 1, 2) is (2 * 2 + 1) * 2 + 1 =
        // 11, the last of the 12 texels.
        const Float4& v = volume[(p.vz * 2 + p.vy) * 2 + p.vx];
        const std::uint32_t texel = argb[p.y * kW + p.x];
        // The word holds alpha in its top byte, then red, green and blue, while the shader
        // receives red first and alpha last. 0xFD224466 becomes {34, 68, 102, 253} / 255.
        const Float4 unorm{static_cast<float>((texel >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((texel >> 8) & 0xFF) / 255.0f, static_cast<float>(texel & 0xFF) / 255.0f,
                           static_cast<float>(texel >> 24) / 255.0f};
        ASSERT_TRUE(outputs[n].color[0].has_value()) << "case " << n;
        for (std::size_t c = 0; c < 4; ++c) {
            // The eight-bit texel may be converted to float a rounding away from n/255.
            EXPECT_NEAR((*outputs[n].color[0])[c], f[c] * scale[c] + v[c] + unorm[c], 1e-5) << "case " << n << " ."
                                                                                            << "xyzw"[c];
        }
    }
}

// The program returns its own vPos in xy, v2.y in z and v2.x, the case number, in w. That ties
// each surviving result both to the pixel the harness says it drew and to the case that asked for
// it.
TEST(PixelProgram, EachCaseIsItsOwnPixelAndKilledPixelsStayEmpty) {
    PixelRun run;
    // Wine's assembler has no dcl for vPos, hence tokens.
    run.program = {0xFFFF0300, 0x0200001F, 0x80030005, 0x900F0002,  // dcl_texcoord3 v2
                   0x0200001F, 0x80000000, 0x90031000,              // dcl vPos.xy
                   0x01000041, 0x900F0002,                          // texkill v2
                   0x02000001, 0x80030000, 0x90E41000,              // mov r0.xy, vPos
                   0x02000001, 0x800C0000, 0x90140002,              // mov r0.zw, v2.xyyx
                   0x02000001, 0x800F0800, 0x80E40000,              // mov oC0, r0
                   0x0000FFFF};
    for (unsigned n = 0; n < 150; ++n) {
        // Cases 3, 10, 17 and so on, 21 of the 150, get a negative y and are discarded by texkill.
        // The other components are zero or more and do not kill, so y alone decides.
        const float kill = n % 7 == 3 ? -1.0f : 1.0f;
        PixelInputs inputs{};
        // Inputs are indexed by register number, not by usage: v2 is declared as texcoord3 and
        // still takes its value from inputs[2].
        inputs[2] = {static_cast<float>(n), kill, 0, 0};
        run.cases.push_back(inputs);
    }
    const std::vector<PixelOutput> outputs = RenderHarness::Shared().RenderPixels(run);
    ASSERT_EQ(outputs.size(), run.cases.size());
    for (unsigned n = 0; n < outputs.size(); ++n) {
        if (n % 7 == 3) {
            EXPECT_FALSE(outputs[n].color[0].has_value()) << "case " << n;
            continue;
        }
        ASSERT_TRUE(outputs[n].color[0].has_value()) << "case " << n;
        const Float4 expected{static_cast<float>(outputs[n].x), static_cast<float>(outputs[n].y), 1.0f,
                              static_cast<float>(n)};
        EXPECT_EQ(*outputs[n].color[0], expected) << "case " << n;
    }
}

// Exchanging two registers changes the weighted sum, since both their values and their weights
// differ. The sums stay far below 2^24 in steps of a half, so exact comparison holds; the largest
// x is 9217.
TEST(PixelProgram, EveryInputRegisterGetsItsOwnValue) {
    // v0..v7 texcoord0..7, v8 color0, v9 color1 (.xy), each weighted by 2^n.
    std::string text = "ps_3_0\n";
    for (int n = 0; n < 8; ++n) text += "dcl_texcoord" + std::to_string(n) + " v" + std::to_string(n) + "\n";
    text += "dcl_color0 v8\ndcl_color1 v9.xy\nmov r0, v0\n";
    for (int n = 1; n < 9; ++n) text += "mad r0, v" + std::to_string(n) + ", c" + std::to_string(n) + ", r0\n";
    // v9 is declared with .xy, so its z and w must stay out of the sum, here and in the expected
    // value below.
    text += "mad r0.xy, v9, c9, r0\nmov oC0, r0\n";

    PixelRun run;
    run.program = AssembleOrThrow(text);
    for (unsigned n = 1; n < 10; ++n) {
        const float weight = static_cast<float>(1u << n);
        run.constants.floats[n] = {weight, weight, weight, weight};
    }
    // Both bases give the colour registers values outside 0 to 1, such as 9 and -9 in v8, so
    // clamping on the way to the program would fail the test.
    for (float base : {1.0f, -3.0f}) {
        PixelInputs inputs{};
        for (std::size_t n = 0; n < inputs.size(); ++n) {
            const float f = static_cast<float>(n) + base;
            inputs[n] = {f, -f, 0.5f * f, 1.0f};
        }
        run.cases.push_back(inputs);
    }
    const std::vector<PixelOutput> outputs = RenderHarness::Shared().RenderPixels(run);
    ASSERT_EQ(outputs.size(), run.cases.size());
    for (std::size_t n = 0; n < outputs.size(); ++n) {
        Float4 expected{};
        for (std::size_t r = 0; r < 10; ++r) {
            for (std::size_t c = 0; c < (r == 9 ? 2u : 4u); ++c) {
                expected[c] += run.cases[n][r][c] * static_cast<float>(1u << r);
            }
        }
        // An optional without a value is unequal to any Float4, so a missing pixel fails here
        // without a separate check.
        EXPECT_EQ(outputs[n].color[0], expected) << "case " << n;
    }
}

TEST(PixelProgram, IntegerAndBooleanConstantsEachReachTheirRegister) {
    PixelRun run;
    run.program = AssembleOrThrow(
        "ps_3_0\ndcl_texcoord0 v0\nmov r0, v0\n"
        "rep i2\n  add r0, r0, c3\nendrep\n"
        "if b5\n  mul r0, r0, c4\nendif\n"
        "if b6\n  add r0, r0, c5\nendif\n"
        "mov oC0, r0\n");
    run.constants.floats = {{3, {1, 2, 3, 4}}, {4, {2, 2, -2, 0.5f}}, {5, {1000, 1000, 1000, 1000}}};
    // Neighbouring registers hold other values, so an upload shifted by one register shows: i2
    // repeats the add 3 times, where i1 would give 9 and i3 7. The booleans alternate around b5
    // and b6 for the same reason.
    run.constants.ints = {{1, {9, 0, 1, 0}}, {2, {3, 0, 1, 0}}, {3, {7, 0, 1, 0}}};
    run.constants.bools = {{4, false}, {5, true}, {6, false}, {7, true}};
    run.cases = {Inputs({{0, 0, 0, 0}}), Inputs({{0.5f, -1, 8, 2}})};
    const std::vector<PixelOutput> outputs = RenderHarness::Shared().RenderPixels(run);
    ASSERT_EQ(outputs.size(), 2u);
    for (std::size_t n = 0; n < 2; ++n) {
        const Float4 v = run.cases[n][0];
        // Three rounds add 3 * c3 = {3, 6, 9, 12}, b5 lets c4 multiply, and b6 keeps out the 1000
        // of c5. The second case gives {7, 10, -34, 7}.
        const Float4 expected{(v[0] + 3) * 2, (v[1] + 6) * 2, (v[2] + 9) * -2, (v[3] + 12) * 0.5f};
        ASSERT_TRUE(outputs[n].color[0].has_value());
        EXPECT_EQ(*outputs[n].color[0], expected) << "case " << n;
    }
}

TEST(PixelProgram, ReadsEveryColourOutput) {
    // The program writes oC1, so a device with a single colour output ends the test here.
    ASSERT_GE(RenderHarness::Shared().MaxColorOutputs(), 2u);
    PixelRun run;
    run.program = AssembleOrThrow("ps_3_0\ndcl_texcoord0 v0\ndcl_color1 v1\nmul oC0, v0, c0\nadd oC1, v0, v1\n");
    run.constants.floats[0] = {2, 3, 4, 5};
    run.colorOutputs = 2;
    // 1e6 * 5 and 1e6 + 3 are still exact in a float, so the large and the negative values show
    // that outputs come back unclamped and unrounded.
    run.cases = {Inputs({{1, 2, 3, 4}, {-10, 20, -30, 40}}), Inputs({{-1, 0.5f, 0, 1e6f}, {3, 3, 3, 3}})};
    const std::vector<PixelOutput> outputs = RenderHarness::Shared().RenderPixels(run);
    ASSERT_EQ(outputs.size(), 2u);
    for (std::size_t n = 0; n < 2; ++n) {
        const Float4 a = run.cases[n][0];
        const Float4 b = run.cases[n][1];
        ASSERT_TRUE(outputs[n].color[0] && outputs[n].color[1]);
        EXPECT_EQ(*outputs[n].color[0], (Float4{a[0] * 2, a[1] * 3, a[2] * 4, a[3] * 5}));
        EXPECT_EQ(*outputs[n].color[1], (Float4{a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}));
        // An output that was not requested stays empty instead of reading as zero.
        EXPECT_FALSE(outputs[n].color[2].has_value());
    }
}

TEST(PixelProgram, SubroutinesRenderTheirResult) {
    // Without the trailing empty subroutine Wine copies oC0 out at the end of l1.
    PixelRun run;
    // oC0 is written after the call returns, and l1, the last subroutine, itself calls l0. An
    // output copied at the end of l1 would therefore be taken before the mul has run.
    run.program = AssembleOrThrow(
        "ps_3_0\ndcl_texcoord0 v0\ncall l1\nmul oC0, r0, c2\nret\n"
        "label l0\nadd r0, r0, c1\nret\n"
        "label l1\nmov r0, v0\ncall l0\nret\n");
    run.constants.floats = {{1, {1, 1, 1, 1}}, {2, {3, 3, 3, 3}}};
    run.cases = {Inputs({{1, 2, 3, 4}}), Inputs({{-1, -2, -3, -4}})};
    const std::vector<PixelOutput> outputs = RenderHarness::Shared().RenderPixels(run);
    ASSERT_EQ(outputs.size(), 2u);
    // l1 loads v0, l0 adds 1 and the main program multiplies by 3: (1 + 1) * 3 = 6 in x, and (-1 +
    // 1) * 3 = 0 in the second case.
    EXPECT_EQ(outputs[0].color[0], (Float4{6, 9, 12, 15}));
    EXPECT_EQ(outputs[1].color[0], (Float4{0, -3, -6, -9}));
}

}  // namespace
}  // namespace zeb9::runtime
