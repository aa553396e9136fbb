// The interpreter on the models beside vs_1_1, vs_2_0, vs_3_0 and ps_3_0: the ps_1_x source
// modifiers, shifts and ranges, each texture-addressing instruction by its stage and
// coordinates, ps_1_4's projections and bem, the inputs of ps_2_0, and vs_2_x's predicates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bytecode/interpreter.hpp"
#include "reference_streams.hpp"
#include "shader_writer.hpp"

namespace zeb9::bytecode {
namespace {

using namespace streams;
using namespace writer;
using interp::Environment;
using interp::Execution;
using interp::Float4;

constexpr std::uint32_t kBias = 2, kBx2 = 4, kBx2Neg = 5, kComplement = 6, kX2 = 7, kDz = 9, kDw = 10;
constexpr std::uint32_t kXyzSelect = 0xA4, kXywSelect = 0xF4;

// Each unit returns its coordinates with 10 times its number added to x.
Float4 Unit(const interp::SampleRequest& request) {
    return {request.coords[0] + 10.0f * static_cast<float>(request.sampler), request.coords[1], request.coords[2],
            request.coords[3]};
}

Float4 ColourOf(const std::vector<std::uint32_t>& tokens, const Environment& environment) {
    const Execution run = interp::Run(tokens, environment);
    if (!run.ok()) {
        ADD_FAILURE() << run.error->message;
        return {};
    }
    const interp::OutputRegister* colour = run.Find("oC0");
    if (colour == nullptr) {
        ADD_FAILURE() << "no colour written";
        return {};
    }
    return colour->value;
}

void ExpectFloats(const Float4& actual, const Float4& expected) {
    for (std::size_t c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(actual[c], expected[c]) << "xyzw"[c];
}

struct Case {
    const char* what;
    std::vector<std::uint32_t> tokens;
    Float4 colour;
};

void ExpectColours(const std::vector<Case>& cases, const Environment& environment) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectFloats(ColourOf(c.tokens, environment), c.colour);
    }
}

Environment Ps1xEnvironment() {
    Environment e;
    e.Const(0, {2, -3, 0.25f, 0.5f}).Const(1, {0.25f, 0.5f, 1, 0}).Const(2, {1, 0.5f, 0, 0.25f});
    e.Input(Usage::Color, 0, {0.5f, 0.25f, 1, 0.75f});
    for (std::uint8_t t = 0; t < 6; ++t) {
        e.Input(Usage::TexCoord, t, {0.125f * t, 0.25f, 1.5f - t, 2.0f});
    }
    e.sampler = Unit;
    return e;
}

// r0 at the end is the colour; constants range over [-1, 1]; the source modifiers apply
// after the swizzle, a negation last; the shift before _sat.
TEST(ShaderInterpreterModels, Ps1xArithmetic) {
    const auto one = [](std::uint32_t version, std::vector<std::uint32_t> instruction) {
        Shader s(version);
        s.I(static_cast<Opcode>(instruction[0]), {instruction.begin() + 1, instruction.end()});
        return s.Tokens();
    };
    const auto op = [](Opcode o) { return static_cast<std::uint32_t>(o); };
    ExpectColours(
        {
            {"constants clamp", one(kPs11, {op(O::Mov), D(R::Temp, 0), S(R::Const, 0)}), {1, -1, 0.25f, 0.5f}},
            {"bias and complement",
             one(kPs11, {op(O::Add), D(R::Temp, 0), S(R::Const, 2, kXyzw, kBias), S(R::Const, 1, kXyzw, kComplement)}),
             {1.25f, 0.5f, -0.5f, 0.75f}},
            {"signed scaling, negated",
             one(kPs12, {op(O::Mul), D(R::Temp, 0), S(R::Const, 2, kXyzw, kBx2), S(R::Const, 1, kXyzw, kBx2Neg)}),
             {0.5f, 0, 1, -0.5f}},
            {"_x2 source in ps_1_4",
             one(kPs14, {op(O::Mov), D(R::Temp, 0), S(R::Input, 0, kXyzw, kX2)}),
             {1, 0.5f, 2, 1.5f}},
            {"_x4 then _sat",
             one(kPs11, {op(O::Mov), D(R::Temp, 0, 0xF, kResultSaturate) | Shift(2), S(R::Input, 0)}),
             {1, 1, 1, 1}},
            {"_d8",
             one(kPs14, {op(O::Mov), D(R::Temp, 0) | Shift(0xD), S(R::Const, 1)}),
             {0.03125f, 0.0625f, 0.125f, 0}},
            {"cnd on r0.a",
             [] {
                 Shader s(kPs11);
                 s.I(O::Mov, {D(R::Temp, 0), S(R::Input, 0)});  // r0.a = 0.75
                 s.I(ps1::Cnd, {D(R::Temp, 0), S(R::Temp, 0, kW), S(R::Const, 1), S(R::Const, 2)});
                 return s.Tokens();
             }(),
             {0.25f, 0.5f, 1, 0}},
        },
        Ps1xEnvironment());
}

TEST(ShaderInterpreterModels, Ps1xTextureAddressing) {
    Environment e = Ps1xEnvironment();
    e.bump[1] = {.m00 = 1, .m01 = 0, .m10 = 0, .m11 = 2, .scale = 0.5f, .offset = 0.25f};
    const auto program = [](std::vector<std::vector<std::uint32_t>> lines, std::uint32_t version = kPs11) {
        Shader s(version);
        for (const auto& line : lines) s.I(static_cast<Opcode>(line[0]), {line.begin() + 1, line.end()});
        s.I(O::Mov, {D(R::Temp, 0), S(kT, 3)});
        return s.Tokens();
    };
    const auto op = [](Opcode o) { return static_cast<std::uint32_t>(o); };
    // t3's coordinates: (0.375, 0.25, -1.5, 2); t0 sampled: (0, 0.25, 1.5, 2).
    ExpectColours(
        {
            {"tex", program({{op(O::Tex), D(kT, 3)}}), {30.375f, 0.25f, -1.5f, 2}},
            {"texcoord clamps and sets w", program({{op(ps1::TexCoord), D(kT, 3)}}), {0.375f, 0.25f, 0, 1}},
            {"texreg2ar", program({{op(O::Tex), D(kT, 0)}, {op(ps1::TexReg2Ar), D(kT, 3), S(kT, 0)}}), {32, 0, 0, 1}},
            {"texreg2gb",
             program({{op(O::Tex), D(kT, 0)}, {op(ps1::TexReg2Gb), D(kT, 3), S(kT, 0)}}),
             {30.25f, 1.5f, 0, 1}},
            {"texdp3",
             program({{op(O::Tex), D(kT, 0)}, {op(ps1::TexDp3), D(kT, 3), S(kT, 0)}}, kPs12),
             {-2.1875f, -2.1875f, -2.1875f, -2.1875f}},
            {"texm3x2tex",
             program({{op(O::Tex), D(kT, 0)},
                      {op(ps1::TexM3x2Pad), D(kT, 2), S(kT, 0)},
                      {op(ps1::TexM3x2Tex), D(kT, 3), S(kT, 0)}}),
             {29.3125f, -2.1875f, 0, 1}},
            {"texm3x3",
             program({{op(O::Tex), D(kT, 0)},
                      {op(ps1::TexM3x3Pad), D(kT, 1), S(kT, 0)},
                      {op(ps1::TexM3x3Pad), D(kT, 2), S(kT, 0)},
                      {op(ps1::TexM3x3), D(kT, 3), S(kT, 0)}},
                     kPs12),
             {0.8125f, -0.6875f, -2.1875f, 1}},
        },
        e);
    // texbem through stage 1's matrix, and texbeml's luminance: t0 = (0, 0.25, 1.5, 2).
    Shader bumped(kPs11);
    bumped.I(O::Tex, {D(kT, 0)});
    bumped.I(ps1::TexBemL, {D(kT, 1), S(kT, 0)});
    bumped.I(O::Mov, {D(R::Temp, 0), S(kT, 1)});
    const float luminance = 1.5f * 0.5f + 0.25f;
    ExpectFloats(ColourOf(bumped.Tokens(), e),
                 {(10.125f + 0) * luminance, (0.25f + 0.5f) * luminance, 0.5f * luminance, 2 * luminance});
    // texkill on the stage's coordinates: t3's z is below 0.
    Shader killed(kPs11);
    killed.I(O::TexKill, {D(kT, 3)});
    killed.I(O::Mov, {D(R::Temp, 0), S(R::Const, 1)});
    EXPECT_TRUE(interp::Run(killed.Tokens(), e).discarded);
}

// ps_1_4: texcrd and texld read a t#'s or an r#'s .xyz or .xyw, divided by z or w; texld
// samples the stage of its destination; bem bumps through that stage's matrix.
TEST(ShaderInterpreterModels, Ps14Texturing) {
    Environment e = Ps1xEnvironment();
    e.bump[2] = {.m00 = 1, .m01 = 0.5f, .m10 = 0, .m11 = 1};
    Shader s(kPs14);
    s.I(ps1::TexCoord, {D(R::Temp, 0, 0x3), S(kT, 1, kXywSelect, kDw)});  // (0.0625, 0.125)
    s.I(O::Tex, {D(R::Temp, 1), S(kT, 2, kXyzSelect)});                   // stage 1 at (0.25, 0.25, -0.5)
    s.I(ps1::Bem, {D(R::Temp, 2, 0x3), S(R::Temp, 0), S(R::Temp, 0)});
    s.I(ps1::Phase, {});
    s.I(O::Tex, {D(R::Temp, 3), S(R::Temp, 1, kXyzSelect, kDz)});  // stage 3 at (10.25 / -0.5, 0.25 / -0.5)
    s.I(O::Add, {D(R::Temp, 0, 0x3), S(R::Temp, 2), S(R::Temp, 3)});
    s.I(O::Mov, {D(R::Temp, 0, 0xC), S(R::Temp, 3)});
    ExpectFloats(ColourOf(s.Tokens(), e),
                 {0.0625f * 2 + (30 - 20.5f), 0.125f * 2 + 0.0625f * 0.5f - 0.5f, -0.5f, -0.5f});
}

// ps_2_0: v# are the colours and t# the texture coordinates, whatever their dcl says.
TEST(ShaderInterpreterModels, Ps20Inputs) {
    Environment e = Ps1xEnvironment();
    Shader s(kPs20);
    s.Dcl(0x80000000, D(R::Input, 0));
    s.Dcl(0x80000000, D(kT, 2));
    s.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 1));
    s.I(O::Tex, {D(R::Temp, 0), S(kT, 2), S(R::Sampler, 1)});
    s.I(O::Mad, {D(R::Temp, 0), S(R::Input, 0), S(R::Const, 0), S(R::Temp, 0)});
    s.I(O::Mov, {D(R::ColorOut, 0), S(R::Temp, 0)});
    // Constants keep their values from ps_2_0 on.
    ExpectFloats(ColourOf(s.Tokens(), e), {1 + 10.25f, -0.75f + 0.25f, 0.25f - 0.5f, 0.375f + 2});
}

// vs_2_x runs its predicates and dynamic flow control.
TEST(ShaderInterpreterModels, Vs2xPredicates) {
    Shader s(kVs2x);
    s.Dcl(UsageToken(Usage::Position), D(R::Input, 0));
    s.I(O::SetP, {D(R::Predicate, 0), S(R::Input, 0), S(R::Const, 0)}, 1u << 16);  // setp_gt
    s.I(O::Mov, {D(R::Temp, 20), S(R::Const, 1)});
    s.I(O::Mov, {D(R::Temp, 20), 0xB0E41000, S(R::Input, 0)}, kPredicated);  // (p0) mov r20, v0
    s.I(O::IfC, {S(R::Temp, 20, kX), S(R::Const, 0, kX)}, 1u << 16);         // if_gt
    s.I(O::Add, {D(R::Temp, 20, 0x1), S(R::Temp, 20), S(R::Const, 1)});
    s.I(O::EndIf, {});
    s.I(O::Mov, {D(R::RastOut, 0), S(R::Temp, 20)});
    Environment e;
    e.Input(0, {1, -1, 1, -1}).Const(0, {0, 0, 0, 0}).Const(1, {5, 6, 7, 8});
    const Execution run = interp::Run(s.Tokens(), e);
    ASSERT_TRUE(run.ok()) << run.error->message;
    ExpectFloats(run.Find("oPos")->value, {6, 6, 1, 8});
}

}  // namespace
}  // namespace zeb9::bytecode
