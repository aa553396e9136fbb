// Our interpreter against the real runtime on the same program and inputs: the
// pattern by which replacement programs are proven.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "bytecode/interpreter.hpp"
#include "runtime/harness/render_harness.hpp"
#include "runtime/harness/shader_oracle.hpp"

namespace zeb9::runtime {
namespace {

namespace interp = zeb9::bytecode::interp;

// Multiples of 1/16 in [-4, 4): the runtime and the interpreter see the same exact values.
float NextValue(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int>(state >> 25) - 64) / 16.0f;
}

// The GPU may fuse a multiply and an add that the interpreter rounds apart.
bool Close(float a, float b) { return std::fabs(a - b) <= 1e-5f * std::max(1.0f, std::fabs(b)); }

// In the PixelProgram suite, to share its device.
TEST(PixelProgram, AgreesWithTheInterpreter) {
    const Tokens program = AssembleOrThrow(
        "ps_3_0\n"
        "def c10, 0.5, -1, 2, 0.25\n"
        "defi i0, 3, 0, 1, 0\n"
        "dcl_texcoord0 v0\n"
        "dcl_texcoord1 v1.xy\n"
        "mad r0, v0, c0, c10\n"
        "frc r1, r0\n"
        "cmp r2, v0.yzwx, r1, -r0\n"
        "rep i0\n"
        "  mad r2, r2, c1, v1.xyxy\n"
        "endrep\n"
        "if b0\n"
        "  max r2, r2, c10.y\n"
        "endif\n"
        "dp3 r3.x, r2, v0\n"
        "add oC0, r2, r3.x\n");
    const Float4 c0{1.5f, -0.75f, 2, 0.5f};
    const Float4 c1{0.5f, 1, -1, 0.25f};

    PixelRun run;
    run.program = program;
    run.constants.floats = {{0, c0}, {1, c1}};
    run.constants.bools = {{0, true}};
    std::uint32_t state = 7;
    for (int n = 0; n < 64; ++n) {
        PixelInputs inputs{};
        for (int r = 0; r < 2; ++r) {
            for (float& component : inputs[static_cast<std::size_t>(r)]) component = NextValue(state);
        }
        run.cases.push_back(inputs);
    }
    const std::vector<PixelOutput> rendered = RenderHarness::Shared().RenderPixels(run);
    ASSERT_EQ(rendered.size(), run.cases.size());

    for (std::size_t n = 0; n < run.cases.size(); ++n) {
        interp::Environment environment;
        environment.Input(0, run.cases[n][0]).Input(1, run.cases[n][1]).Const(0, c0).Const(1, c1).Bool(0, true);
        const interp::Execution execution = interp::Run(program, environment);
        ASSERT_TRUE(execution.ok()) << execution.error->message;
        const interp::OutputRegister* color = execution.Find(zeb9::bytecode::RegisterType::ColorOut, 0);
        ASSERT_NE(color, nullptr);
        ASSERT_TRUE(rendered[n].color[0].has_value()) << "case " << n;
        for (std::size_t c = 0; c < 4; ++c) {
            EXPECT_PRED2(Close, (*rendered[n].color[0])[c], color->value[c]) << "case " << n << " ."
                                                                             << "xyzw"[c];
        }
    }
}

}  // namespace
}  // namespace zeb9::runtime
