// The validator on the models beside vs_1_1, vs_2_0, vs_3_0 and ps_3_0: vs_1_0, vs_2_x,
// ps_1_1 to ps_1_4, ps_2_0 and ps_2_x, one valid program each, then one mutation per rule
// that only these models have, and the verdicts a shader-model-3 runtime gives.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "bytecode/validator.hpp"
#include "reference_streams.hpp"
#include "shader_writer.hpp"
#include "validator_cases.hpp"

namespace zeb9::bytecode {
namespace {

using namespace streams;
using namespace writer;

// Modifies results rather than sources: it goes into the destination token through D, whereas the
// codes on the next line go into source tokens through S.
constexpr std::uint32_t kSat = kResultSaturate;
// Source modifier codes as Direct3D 9 numbers them, passed as the last argument of S. A source of
// 0.75 reads as 0.25 under _bias, 0.5 under _bx2, -0.5 under its negated form, 0.25 under the
// complement and 1.5 under _x2. _dz and _dw instead divide texture coordinates by z or w.
constexpr std::uint32_t kBias = 2, kBx2 = 4, kBx2Neg = 5, kComplement = 6, kX2 = 7, kDz = 9, kDw = 10;
// A swizzle holds two bits per component, x in the lowest pair. 0xA4 is 10 10 01 00 and selects
// .xyzz, while 0xF4 is 11 11 01 00 and selects .xyww: the two ways ps_1_4 takes three coordinates.
constexpr std::uint32_t kXyzSelect = 0xA4, kXywSelect = 0xF4;
// Write masks with one bit per component, x lowest, so the two are disjoint and together make 0xF.
// Co-issued pairs split a register along this line.
constexpr std::uint32_t kRgb = 0x7, kAlpha = 0x8;
// Bit 31 marks a parameter token. The register type is split: bits 28 to 30 give 3 and bit 12 adds
// 16, which makes 19, the predicate register. The number and the swizzle are all zero bits, so it
// is register 0 read as .xxxx.
constexpr std::uint32_t kP0 = 0xB0001000;     // p0.x as a predicate token
// Only the parameter marker in bit 31 is set, so it names no usage and no texture type. The ps_3_0
// cases also declare their MiscType inputs with it.
constexpr std::uint32_t kPlain = 0x80000000;  // a ps_2_x input's usage token

// A ps_1_x case's program, then r0 written, as every ps_1_x shader writes its colour.
std::function<std::size_t(Shader&)> ThenColour(std::function<std::size_t(Shader&)> build) {
    // The builder is captured by value because the returned function outlives this call.
    return [build](Shader& s) {
        // The offset is taken before the colour write is appended, so it still points into the
        // tokens under test. Without that write a case that leaves r0 alone would also break the
        // rule that Ps1xShadersWriteR0 checks. A mov is arithmetic, so it has to come after the
        // texture instructions.
        const std::size_t at = build(s);
        s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
        return at;
    };
}

// Texture instructions come first, then arithmetic, as ps_1_1 requires. t2 feeds texbem and is not
// read by the arithmetic, since reading a bump source afterwards is what the "read after texbem"
// case is caught for.
std::vector<std::uint32_t> ValidPs11() {
    Shader s(kPs11);
    s.Def(0, 1.0f, 0.5f, 0.0f, 1.0f);
    s.I(O::Tex, {D(kT, 0)});
    s.I(ps1::TexCoord, {D(kT, 1)});
    s.I(O::Tex, {D(kT, 2)});
    s.I(ps1::TexBem, {D(kT, 3), S(kT, 2)});
    s.I(O::Mul, {D(R::Temp, 0, kRgb), S(kT, 0), S(R::Const, 0)});
    // This pairs with the mul before it: one writes r0.xyz, the other r0.w, so the two can be
    // issued together. The co-issue flag belongs on the second of the pair.
    s.I(O::Add, {D(R::Temp, 0, kAlpha), S(kT, 1, kXyzw, kBias), S(R::Input, 0, kXyzw, kComplement)}, kCoIssue);
    // A shift of 1 doubles the result before saturation clamps it. The .w replicate on c0 is a
    // selector that these early models accept, unlike .x.
    s.I(O::Mad, {D(R::Temp, 1, 0xF, kSat) | Shift(1), S(kT, 0, kXyzw, kBx2), S(R::Input, 1, kXyzw, kBx2Neg),
                 S(R::Const, 0, kW)});
    s.I(O::Lrp, {D(R::Temp, 1, kRgb), S(R::Const, 0), S(R::Temp, 0), S(kT, 3)});
    // Below ps_1_4 the condition of cnd has to be r0.w, which the co-issued add has filled. The
    // case with r1 as the condition shows the refusal.
    s.I(ps1::Cnd, {D(R::Temp, 0), S(R::Temp, 0, kW), S(R::Temp, 1), S(R::Input, 0)});
    return s.Tokens();
}

// A 3x3 matrix product needs two pads and a closing instruction on consecutive stages, here t1, t2
// and t3, all reading the same t0. Both texm3x3pad and texm3x3 accept _bx2 on that source, which
// texbem does not.
std::vector<std::uint32_t> ValidPs12() {
    Shader s(kPs12);
    s.I(O::Tex, {D(kT, 0)});
    s.I(ps1::TexM3x3Pad, {D(kT, 1), S(kT, 0, kXyzw, kBx2)});
    s.I(ps1::TexM3x3Pad, {D(kT, 2), S(kT, 0, kXyzw, kBx2)});
    s.I(ps1::TexM3x3, {D(kT, 3), S(kT, 0, kXyzw, kBx2)});
    s.I(O::Dp4, {D(R::Temp, 0), S(kT, 3), S(R::Const, 1)});
    // The destination is r1 because below ps_1_4 cmp may not write a register that it reads, and
    // r0 is its condition.
    s.I(O::Cmp, {D(R::Temp, 1), S(R::Temp, 0), S(R::Const, 0), S(kT, 0)});
    // dp3 takes the colour half so that the mov after it can take alpha. A dp4 could not be half
    // of such a pair.
    s.I(O::Dp3, {D(R::Temp, 0, kRgb, kSat), S(R::Temp, 1), S(R::Const, 2)});
    s.I(O::Mov, {D(R::Temp, 0, kAlpha), S(R::Temp, 1, kZ)}, kCoIssue);  // blue feeds alpha
    return s.Tokens();
}

std::vector<std::uint32_t> ValidPs13() {
    Shader s(kPs13);
    s.I(O::Tex, {D(kT, 0)});
    // A 3x2 product takes one pad and one closing instruction, so t1 and t2 form the group and t3
    // is free for the separate texreg2ar.
    s.I(ps1::TexM3x2Pad, {D(kT, 1), S(kT, 0)});
    s.I(ps1::TexM3x2Depth, {D(kT, 2), S(kT, 0)});
    s.I(ps1::TexReg2Ar, {D(kT, 3), S(kT, 0)});
    // The shift is a signed four-bit number: 0xF is -1, so the result is halved. c7 is the last
    // constant ps_1_x has; the "c8" case steps one past it.
    s.I(O::Sub, {D(R::Temp, 0) | Shift(0xF), S(kT, 3), S(R::Const, 7, kW)});
    return s.Tokens();
}

// The phase marker splits the program in two, each half with its texture instructions before its
// arithmetic. Colour components of r# survive the marker and alpha does not, so the second half
// reads r0.xyz and r1.x from the first but writes r0.w anew.
std::vector<std::uint32_t> ValidPs14() {
    Shader s(kPs14);
    s.Def(0, 0.5f, 0.5f, 0.5f, 1.0f);
    s.I(ps1::TexCoord, {D(R::Temp, 0, kRgb), S(kT, 0)});
    s.I(O::Tex, {D(R::Temp, 1), S(kT, 1)});
    // bem has to write exactly .xy and has to stand before a phase marker; both rules have a
    // mutation below.
    s.I(ps1::Bem, {D(R::Temp, 2, 0x3), S(R::Temp, 1), S(R::Temp, 0)});
    s.I(ps1::Phase, {});
    // A texld may take its coordinates from r# only after the marker, and _dz works only on r#.
    // The .xyz selector supplies the z that it divides by.
    s.I(O::Tex, {D(R::Temp, 3), S(R::Temp, 0, kXyzSelect, kDz)});
    // _dw is the counterpart for t#, and it needs the .xyw selector because w is the divisor.
    s.I(O::Tex, {D(R::Temp, 4), S(kT, 2, kXywSelect, kDw)});
    s.I(O::TexKill, {D(kT, 3)});
    // A shift of 2 multiplies by 4. The mask leaves alpha to the co-issued mov, so r0 is whole
    // again before the final add reads it.
    s.I(O::Mul, {D(R::Temp, 0, kRgb) | Shift(2), S(R::Temp, 3), S(R::Const, 0)});
    s.I(O::Mov, {D(R::Temp, 0, kAlpha, kSat), S(R::Input, 0, kZ)}, kCoIssue);
    s.I(O::Mad, {D(R::Temp, 5) | Shift(0xF), S(R::Temp, 4, kXyzw, kX2), S(R::Temp, 1, kX, kBx2Neg), S(R::Input, 1)});
    // Mask 0x5 is .xz, a free combination that only ps_1_4 among the ps_1_x models takes. r5 is
    // both written and read, which the earlier models refuse for cmp.
    s.I(O::Cmp, {D(R::Temp, 5, 0x5), S(R::Temp, 5), S(R::Temp, 0, kY), S(R::Temp, 5)});
    s.I(O::Add, {D(R::Temp, 0) | Shift(3), S(R::Temp, 0), S(R::Temp, 5)});
    return s.Tokens();
}

// Inputs and samplers are declared before use, and each output is written once by a plain mov from
// an r#. None of the three texture reads takes its coordinates from another read or lands in a
// register already written, so the program stays clear of the limit on read levels.
std::vector<std::uint32_t> ValidPs20() {
    Shader s(kPs20);
    s.Def(0, 0.0f, 0.5f, 1.0f, 2.0f);
    // Mask 0x3 declares only .xy, enough for the 2D sampler s0 that t0 addresses.
    s.Dcl(kPlain, D(kT, 0, 0x3));
    s.Dcl(kPlain, D(kT, 1));
    s.Dcl(kPlain, D(R::Input, 0));
    s.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 0));
    s.Dcl(SamplerToken(TextureType::Cube), D(R::Sampler, 1));
    s.I(O::Tex, {D(R::Temp, 0), S(kT, 0), S(R::Sampler, 0)});
    s.I(O::Tex, {D(R::Temp, 1, 0xF, kResultPartialPrecision), S(kT, 1), S(R::Sampler, 0)}, 1u << 16);  // texldp
    s.I(O::Tex, {D(R::Temp, 2), S(kT, 1), S(R::Sampler, 1)});
    s.I(O::TexKill, {D(kT, 1)});
    s.I(O::Mul, {D(R::Temp, 3), S(R::Temp, 0), S(R::Input, 0, 0xC9)});                                // .yzxw
    s.I(O::Mad, {D(R::Temp, 3, 0xF, kSat), S(R::Temp, 1), S(R::Const, 0, kY), S(R::Temp, 3, 0x1B)});  // .wzyx
    s.I(O::SinCos, {D(R::Temp, 4, 0x3), S(R::Temp, 3, kX), S(R::Const, 1), S(R::Const, 2)});
    s.I(O::Lrp, {D(R::Temp, 5), S(R::Temp, 4, kX), S(R::Temp, 3), S(R::Temp, 2)});
    s.I(O::Nrm, {D(R::Temp, 6), S(R::Temp, 5, kXyzw, kNeg)});
    s.I(O::Mov, {D(R::ColorOut, 0), S(R::Temp, 5)});
    s.I(O::Mov, {D(R::ColorOut, 1), S(R::Temp, 6)});
    s.I(O::Mov, {D(R::DepthOut, 0), S(R::Temp, 6, kX)});
    return s.Tokens();
}

// Covers what ps_2_x adds over ps_2_0: static and dynamic flow control, predication, gradients,
// subroutines and free swizzles. The one write of oC0 lies outside every block, since a colour
// written under a dynamic branch is an error.
std::vector<std::uint32_t> ValidPs2x() {
    Shader s(kPs2x);
    s.DefI(0, 3);
    s.I(O::DefB, {D(R::ConstBool, 0), 1});
    s.Def(0, 1.0f, 0.0f, 0.0f, 1.0f);
    s.Dcl(kPlain, D(kT, 0));
    s.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 0));
    s.I(O::Tex, {D(R::Temp, 0), S(kT, 0), S(R::Sampler, 0)});
    // r31 is the last of 32 registers, r0 to r31. The swizzle 0x39 is 00 11 10 01, which reads
    // .yzwx.
    s.I(O::Mov, {D(R::Temp, 31), S(R::Const, 0, 0x39)});  // NumTemps 32; any swizzle
    // i0 was defined with a count of 3, so the add runs three times.
    s.I(O::Rep, {S(R::ConstInt, 0)});
    s.I(O::Add, {D(R::Temp, 0), S(R::Temp, 0), S(R::Temp, 31)});
    s.I(O::EndRep, {});
    // A branch on a boolean constant is static: every pixel of a draw goes the same way. The
    // comparison of r0.x further down is dynamic.
    s.I(O::If, {S(R::ConstBool, 0)});
    s.I(O::Mul, {D(R::Temp, 0), S(R::Temp, 0), S(R::Const, 0)});
    s.I(O::EndIf, {});
    s.I(O::SetP, {D(R::Predicate, 0), S(R::Temp, 0), S(R::Const, 0)}, 1u << 16);  // setp_gt
    // r1 is first written in full without a predicate, so the predicated add has a value to read
    // and r1 is set even where p0.x is false.
    s.I(O::Mov, {D(R::Temp, 1), S(R::Const, 0)});
    // The predicate token follows the destination and comes before the sources, and kPredicated in
    // the instruction token announces it.
    s.I(O::Add, {D(R::Temp, 1), kP0, S(R::Temp, 1), S(R::Temp, 0)}, kPredicated);
    s.I(O::IfC, {S(R::Temp, 0, kX), S(R::Const, 0, kY)}, 4u << 16);  // if_lt
    s.I(O::Add, {D(R::Temp, 1), S(R::Temp, 1), S(R::Temp, 0)});
    s.I(O::EndIf, {});
    s.I(O::Dsx, {D(R::Temp, 2), S(R::Temp, 0)});
    s.I(O::Dsy, {D(R::Temp, 3), S(R::Temp, 0)});
    // texldd takes its gradients as operands, so r2 and r3 have to be filled by dsx and dsy first.
    s.I(O::TexLdd, {D(R::Temp, 4), S(kT, 0), S(R::Sampler, 0), S(R::Temp, 2), S(R::Temp, 3)});
    s.I(O::Call, {S(R::Label, 0)});
    s.I(O::Mov, {D(R::ColorOut, 0), S(R::Temp, 4)});
    // The main program ends at this ret; the subroutine at label l0 follows it and ends with a ret
    // of its own. The call multiplies r4 before oC0 receives it.
    s.I(O::Ret, {});
    s.I(O::Label, {S(R::Label, 0)});
    s.I(O::Mul, {D(R::Temp, 4), S(R::Temp, 4), S(R::Temp, 1)});
    s.I(O::Ret, {});
    return s.Tokens();
}

// r20 needs the 32 temporaries that vs_2_x gets here. The predicate guards one instruction first
// and then, as the operand of an if, a whole block.
std::vector<std::uint32_t> ValidVs2x() {
    Shader s(kVs2x);
    // The three values are count, start and step: two passes, with aL at 0 and then 1.
    s.DefI(0, 2, 0, 1);
    s.Dcl(UsageToken(Usage::Position), D(R::Input, 0));
    s.I(O::Mov, {D(R::Temp, 20), S(R::Input, 0)});
    s.I(O::SetP, {D(R::Predicate, 0, 0x1), S(R::Temp, 20, kX), S(R::Const, 0, kX)}, 5u << 16);  // setp_ne
    s.I(O::Add, {D(R::Temp, 20, 0x1), kP0, S(R::Temp, 20, kX), S(R::Const, 1, kX)}, kPredicated);
    s.I(O::Loop, {S(R::Loop, 0), S(R::ConstInt, 0)});
    // The kRel bit says that an address token follows the source, here aL. The two passes
    // therefore read c2 and c3.
    s.I(O::Add, {D(R::Temp, 20), S(R::Temp, 20), S(R::Const, 2) | kRel, kAL});
    s.I(O::BreakC, {S(R::Temp, 20, kX), S(R::Const, 3, kX)}, 3u << 16);  // break_ge
    s.I(O::EndLoop, {});
    s.I(O::If, {kP0});
    s.I(O::Mul, {D(R::Temp, 20), S(R::Temp, 20), S(R::Const, 4)});
    s.I(O::EndIf, {});
    s.I(O::Mov, {D(R::RastOut, 0), S(R::Temp, 20)});
    return s.Tokens();
}

// vs_1_0 is read as vs_1_1.
std::vector<std::uint32_t> ValidVs10() {
    Shader s(kVs10);
    s.Dcl(UsageToken(Usage::Position), D(R::Input, 0));
    // m4x4 reads four consecutive constants from the one it names, so c0 to c3.
    s.I(O::M4x4, {D(R::RastOut, 0), S(R::Input, 0), S(R::Const, 0)});
    s.I(O::Mov, {D(R::Addr, 0, 0x1), S(R::Const, 8, kX)});
    // In this model the relative bit stands alone, with a0.x implied, whereas vs_2_x puts an
    // address token after the source. 250 is only the base: with a0.x at 5 the shader reads c255.
    s.I(O::Mov, {D(R::AttrOut, 0), S(R::Const, 250) | kRel});
    return s.Tokens();
}

TEST(ShaderValidatorModels, ValidProgramsHaveNoFindings) {
    const std::vector<std::uint32_t> programs[] = {ValidVs10(), ValidVs2x(), ValidPs11(), ValidPs12(),
                                                   ValidPs13(), ValidPs14(), ValidPs20(), ValidPs2x()};
    for (const auto& tokens : programs) {
        const std::vector<Finding> findings = Validate(tokens);
        // The first token is the version token, so its hex value tells which program failed.
        // EXPECT lets the remaining programs run.
        EXPECT_TRUE(findings.empty()) << std::hex << tokens[0] << "\n" << Describe(findings);
    }
}

// The verdicts of a shader-model-3 runtime that the tools once did not share.
TEST(ShaderValidatorModels, VerdictsOfAShaderModel3Runtime) {
    Shader swizzledSampler(kPs30);  // texld r0, v0, s0.yzwx
    swizzledSampler.Dcl(UsageToken(Usage::TexCoord), D(R::Input, 0, 0x3));
    swizzledSampler.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 0));
    // The swizzle sits on the sampler operand, not on the coordinates, and ps_3_0 allows it there.
    swizzledSampler.I(O::Tex, {D(R::Temp, 0), S(R::Input, 0), S(R::Sampler, 0, 0x39)});
    swizzledSampler.I(O::Mov, {D(R::ColorOut, 0), S(R::Temp, 0)});
    EXPECT_TRUE(Validate(swizzledSampler.Tokens()).empty()) << Describe(Validate(swizzledSampler.Tokens()));

    Shader fetchIntoOutput(kVs30);  // texldl o1, c0.x, s0
    fetchIntoOutput.Dcl(UsageToken(Usage::Position), D(R::Output, 0));
    fetchIntoOutput.Dcl(UsageToken(Usage::TexCoord), D(R::Output, 1));
    fetchIntoOutput.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 0));
    fetchIntoOutput.I(O::Mov, {D(R::Output, 0), S(R::Const, 1)});
    // The destination is an output register, not an r#, and the coordinate is a replicated
    // constant. Both are accepted in vs_3_0.
    fetchIntoOutput.I(O::TexLdl, {D(R::Output, 1), S(R::Const, 0, kX), S(R::Sampler, 0)});
    EXPECT_TRUE(Validate(fetchIntoOutput.Tokens()).empty()) << Describe(Validate(fetchIntoOutput.Tokens()));

    Shader positionInput(kPs30);  // dcl_position0 v0
    // A dcl is three tokens: the instruction, the usage token, then the register. Adding 1 points
    // at the usage token, because position is what is wrong and not v0.
    const std::size_t at = positionInput.Dcl(UsageToken(Usage::Position), D(R::Input, 0)) + 1;
    positionInput.I(O::Mov, {D(R::ColorOut, 0), S(R::Input, 0)});
    const std::vector<Finding> findings = Validate(positionInput.Tokens());
    // ASSERT stops the test here, since indexing an empty vector below would be undefined. A count
    // of one also shows that reading v0 in the mov raises no second finding.
    ASSERT_EQ(findings.size(), 1u) << Describe(findings);
    EXPECT_EQ(findings[0].rule, Rule::Declaration);
    EXPECT_EQ(findings[0].offset, at);
}

// Each caps-dependent limit of vs_2_x and ps_2_x is a shader-model-3 device's value, and the
// finding names the cap.
TEST(ShaderValidatorModels, CapsLimitsAreNamed) {
    Shader temps(kVs2x);
    // One past the last valid register, r31. The program writes no position either, and the single
    // finding expected below means that this is not reported.
    temps.I(O::Mov, {D(R::Temp, 32), S(R::Const, 0)});
    const std::vector<Finding> findings = Validate(temps.Tokens());
    ASSERT_EQ(findings.size(), 1u) << Describe(findings);
    EXPECT_EQ(findings[0].message,
              "r32 is out of range: vs_2_x has 32 of them (NumTemps, a shader-model-3 device's value)");

    Shader slots(kPs2x);
    // 513 movs plus the one that writes oC0 make 514 slots, two over the limit. Each mov takes one
    // slot.
    for (int i = 0; i < 513; ++i) slots.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
    slots.I(O::Mov, {D(R::ColorOut, 0), S(R::Temp, 0)});
    const std::vector<Finding> over = Validate(slots.Tokens());
    ASSERT_EQ(over.size(), 1u) << Describe(over);
    EXPECT_EQ(over[0].message,
              "the program takes 514 instruction slots, ps_2_x has 512 instruction slots (NumInstructionSlots, a "
              "shader-model-3 device's value)");
}

// A chain of texture reads, each taking its coordinates from the one before, the first of
// them from t0: `texld r0, t0, s0`, then `add r1, r0, c0` and `texld r1, r1, s0`, and so on.
// Returns each read's offset.
std::vector<std::size_t> ChainedReads(Shader& s, int reads) {
    s.Dcl(kPlain, D(kT, 0));
    s.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 0));
    std::vector<std::size_t> at{s.I(O::Tex, {D(R::Temp, 0), S(kT, 0), S(R::Sampler, 0)})};
    // The add between two reads makes the level pass through arithmetic: r1 takes level 1 from r0,
    // and the texld that uses r1 is then of level 2.
    for (std::uint32_t r = 1; r < static_cast<std::uint32_t>(reads); ++r) {
        s.I(O::Add, {D(R::Temp, r), S(R::Temp, r - 1), S(R::Const, 0)});
        at.push_back(s.I(O::Tex, {D(R::Temp, r), S(R::Temp, r), S(R::Sampler, 0)}));
    }
    s.I(O::Mov, {D(R::ColorOut, 0), S(R::Temp, static_cast<std::uint32_t>(reads - 1))});
    return at;
}

// ps_2_0 chains texture reads four levels deep at most (a dependent read of the third order);
// ps_2_x has no limit on a shader-model-3 device, which sets D3DPS20CAPS_NODEPENDENTREADLIMIT.
TEST(ShaderValidatorModels, TextureReadLevels) {
    Shader four(kPs20);
    // Levels 1 to 4 are used, exactly the limit, so nothing is reported.
    ChainedReads(four, 4);
    EXPECT_TRUE(Validate(four.Tokens()).empty()) << Describe(Validate(four.Tokens()));

    Shader five(kPs20);
    const std::vector<std::size_t> reads = ChainedReads(five, 5);
    const std::vector<Finding> findings = Validate(five.Tokens());
    ASSERT_EQ(findings.size(), 1u) << Describe(findings);
    EXPECT_EQ(findings[0].rule, Rule::DependentRead);
    // Index 4 is the fifth read. The order in the message is one less than the level, because the
    // first read depends on nothing.
    EXPECT_EQ(findings[0].offset, reads[4]);
    EXPECT_EQ(findings[0].message,
              "texld is a texture read of level 5, a dependent read of order 4: ps_2_0 has 4 levels of texture reads");

    Shader deeper(kPs2x);
    // Eight levels are twice what ps_2_0 takes, and the same chain passes in ps_2_x.
    ChainedReads(deeper, 8);
    EXPECT_TRUE(Validate(deeper.Tokens()).empty()) << Describe(Validate(deeper.Tokens()));

    // A read into a register written before is dependent too, and so is what it gives: the
    // fourth read here is of level 5. Components apart keep their own levels.
    Shader rewritten(kPs20);
    rewritten.Dcl(kPlain, D(kT, 0));
    rewritten.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 0));
    rewritten.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
    rewritten.I(O::Tex, {D(R::Temp, 0), S(kT, 0), S(R::Sampler, 0)});       // level 2
    rewritten.I(O::Tex, {D(R::Temp, 1), S(R::Temp, 0), S(R::Sampler, 0)});  // 3
    rewritten.I(O::Mov, {D(R::Temp, 2, 0x3), S(R::Temp, 1)});
    // Only .zw comes from the constant, so .xy keeps level 3. The sampler is 2D, and .xy is what
    // the next read uses.
    rewritten.I(O::Mov, {D(R::Temp, 2, 0xC), S(R::Const, 0)});
    rewritten.I(O::Tex, {D(R::Temp, 3), S(R::Temp, 2), S(R::Sampler, 0)});  // 4: .xy from level 3
    rewritten.I(O::Mov, {D(R::Temp, 4, 0x3), S(R::Const, 0)});
    // r4.zw now carries level 4 while r4.xy carries none. If levels were kept per register, the
    // read into r5 would be of level 5 and would give a finding of its own.
    rewritten.I(O::Mov, {D(R::Temp, 4, 0xC), S(R::Temp, 3)});
    rewritten.I(O::Tex, {D(R::Temp, 5), S(R::Temp, 4), S(R::Sampler, 0)});  // 2: its .xy hold no read
    // The coordinates come straight from t0, but r3 already holds a level 4 result, so writing
    // over it counts as one level more.
    const std::size_t fifth = rewritten.I(O::Tex, {D(R::Temp, 3), S(kT, 0), S(R::Sampler, 0)});  // 5: r3 is of 4
    rewritten.I(O::Add, {D(R::Temp, 0), S(R::Temp, 3), S(R::Temp, 5)});
    rewritten.I(O::Mov, {D(R::ColorOut, 0), S(R::Temp, 0)});
    const std::vector<Finding> deep = Validate(rewritten.Tokens());
    ASSERT_EQ(deep.size(), 1u) << Describe(deep);
    EXPECT_EQ(deep[0].offset, fifth);
}

// What r0 holds at the end is a ps_1_x shader's colour: each writes it, a texture instruction
// in ps_1_4 too, but texkill, which writes nothing.
TEST(ShaderValidatorModels, Ps1xShadersWriteR0) {
    Shader none(kPs11);
    none.I(O::Tex, {D(kT, 0)});
    none.I(O::Mov, {D(R::Temp, 1), S(kT, 0)});
    // Taken before Tokens() is called: this is where the end of the program falls. An output that
    // is missing has no instruction to point at, so the finding is placed there.
    const std::size_t end = none.Next();
    const std::vector<Finding> findings = Validate(none.Tokens());
    ASSERT_EQ(findings.size(), 1u) << Describe(findings);
    EXPECT_EQ(findings[0].rule, Rule::Output);
    EXPECT_EQ(findings[0].offset, end);
    EXPECT_EQ(findings[0].message, "ps_1_1 must write r0, the pixel's colour");

    Shader sampled(kPs14);
    // The texld alone counts as the colour write; no arithmetic follows it.
    sampled.I(O::Tex, {D(R::Temp, 0), S(kT, 0)});
    EXPECT_TRUE(Validate(sampled.Tokens()).empty()) << Describe(Validate(sampled.Tokens()));

    Shader kill(kPs14);
    // texcrd fills r1 so that texkill has a written register to test. The only error left is that
    // r0 is never written.
    kill.I(ps1::TexCoord, {D(R::Temp, 1), S(kT, 0)});
    kill.I(O::TexKill, {D(R::Temp, 1)});
    const std::vector<Finding> unwritten = Validate(kill.Tokens());
    ASSERT_EQ(unwritten.size(), 1u) << Describe(unwritten);
    EXPECT_EQ(unwritten[0].message, "ps_1_4 must write r0, the pixel's colour");
}

TEST(ShaderValidatorModels, OpcodesOfTheModel) {
    // Each row gives a name, the version token, the rule expected and a builder that returns the
    // token offset where the finding belongs. A wrong opcode is reported at the instruction token,
    // so nothing is added to the offset here.
    ExpectCaught({
        {"texbem in ps_1_4", kPs14, Rule::Opcode, ThenColour([](Shader& s) {
             return s.I(ps1::TexBem, {D(R::Temp, 1), S(kT, 0)});
         })},
        {"dp4 in ps_1_1", kPs11, Rule::Opcode,
         [](Shader& s) {
             return s.I(O::Dp4, {D(R::Temp, 0), S(R::Const, 0), S(R::Const, 1)});
         }},
        {"texm3x2depth in ps_1_2", kPs12, Rule::Opcode, ThenColour([](Shader& s) {
             s.I(O::Tex, {D(kT, 0)});
             // The pad is legal in ps_1_2 and opens the group, so that the closing instruction is
             // wrong only for its opcode.
             s.I(ps1::TexM3x2Pad, {D(kT, 1), S(kT, 0)});
             return s.I(ps1::TexM3x2Depth, {D(kT, 2), S(kT, 0)});
         })},
        {"rcp in ps_1_3", kPs13, Rule::Opcode,
         [](Shader& s) {
             return s.I(O::Rcp, {D(R::Temp, 0), S(R::Const, 0, kW)});
         }},
        {"rep in ps_2_0", kPs20, Rule::Opcode,
         [](Shader& s) {
             const std::size_t at = s.I(O::Rep, {S(R::ConstInt, 0)});
             // The loop is closed and oC0 written, so that neither an open block nor a missing
             // colour adds a finding.
             s.I(O::EndRep, {});
             s.I(O::Mov, {D(R::ColorOut, 0), S(R::Const, 0)});
             return at;
         }},
        {"loop in ps_2_x", kPs2x, Rule::Opcode,
         [](Shader& s) {
             const std::size_t at = s.I(O::Loop, {S(R::Loop, 0), S(R::ConstInt, 0)});
             s.I(O::EndLoop, {});
             s.I(O::Mov, {D(R::ColorOut, 0), S(R::Const, 0)});
             return at;
         }},
        {"texldl in vs_2_x", kVs2x, Rule::Opcode,
         [](Shader& s) {
             return s.I(O::TexLdl, {D(R::Temp, 0), S(R::Const, 0), S(R::Sampler, 0)});
         }},
        {"phase in ps_1_3", kPs13, Rule::Opcode, ThenColour([](Shader& s) { return s.I(ps1::Phase, {}); })},
        {"dcl in ps_1_1", kPs11, Rule::Opcode, ThenColour([](Shader& s) { return s.Dcl(kPlain, D(kT, 0)); })},
    });
}

TEST(ShaderValidatorModels, Ps1xOperands) {
    // Offsets count from the instruction token: 1 is the destination, 2 the first source, 3 the
    // second. Result modifiers and write masks are reported at the destination, source modifiers
    // and swizzles at the source.
    ExpectCaught({
        {"_x2 source below ps_1_4", kPs11, Rule::Modifier,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0, kXyzw, kX2)}) + 2;
         }},
        {"a modifier on a ps_1_4 constant", kPs14, Rule::Modifier,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0, kXyzw, kNeg)}) + 2;
         }},
        {"_abs in ps_1_4", kPs14, Rule::Modifier,
         [](Shader& s) {
             // Fills r1 first, since reading an unwritten register would be a second error. A
             // constant cannot stand in here because in ps_1_4 it takes no modifier at all.
             s.I(O::Mov, {D(R::Temp, 1), S(R::Const, 0)});
             return s.I(O::Mov, {D(R::Temp, 0), S(R::Temp, 1, kXyzw, kAbs)}) + 2;
         }},
        {"_bx2 on texbem in ps_1_1", kPs11, Rule::Modifier, ThenColour([](Shader& s) {
             s.I(O::Tex, {D(kT, 0)});
             // ValidPs12 has the same modifier on texm3x3pad, where it is allowed.
             return s.I(ps1::TexBem, {D(kT, 1), S(kT, 0, kXyzw, kBx2)}) + 2;
         })},
        {"_d8 below ps_1_4", kPs13, Rule::Modifier,
         [](Shader& s) {
             // 0xD is -3 as a signed four-bit number, so the result is divided by 8.
             return s.I(O::Mov, {D(R::Temp, 0) | Shift(0xD), S(R::Const, 0)}) + 1;
         }},
        {"_x2 on a texture instruction", kPs11, Rule::Modifier,
         ThenColour([](Shader& s) { return s.I(O::Tex, {D(kT, 0) | Shift(1)}) + 1; })},
        {"_pp in ps_1_4", kPs14, Rule::Modifier,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::Temp, 0, 0xF, kResultPartialPrecision), S(R::Const, 0)}) + 1;
         }},
        {".x below ps_1_4", kPs12, Rule::Swizzle,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0, kX)}) + 2;
         }},
        {".z into colour below ps_1_4", kPs11, Rule::Swizzle,
         [](Shader& s) {
             // Blue may be replicated only into alpha, as the co-issued mov in ValidPs12 does.
             return s.I(O::Mov, {D(R::Temp, 0, kRgb), S(R::Const, 0, kZ)}) + 2;
         }},
        {"an arbitrary swizzle in ps_1_4", kPs14, Rule::Swizzle,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0, 0x1B)}) + 2;
         }},
        {".xy below ps_1_4", kPs13, Rule::WriteMask,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::Temp, 0, 0x3), S(R::Const, 0)}) + 1;
         }},
        {"dp3 into alpha below ps_1_4", kPs11, Rule::WriteMask,
         [](Shader& s) {
             return s.I(O::Dp3, {D(R::Temp, 0, kAlpha), S(R::Const, 0), S(R::Const, 1)}) + 1;
         }},
        {"bem into .xyz", kPs14, Rule::WriteMask,
         [](Shader& s) {
             s.I(ps1::TexCoord, {D(R::Temp, 0, kRgb), S(kT, 0)});
             const std::size_t at = s.I(ps1::Bem, {D(R::Temp, 1, kRgb), S(R::Temp, 0), S(R::Temp, 0)}) + 1;
             // The marker comes after the bem so that the mask is its only error; without it the
             // bem would break the phase rule too.
             s.I(ps1::Phase, {});
             return at;
         }},
        {"three constants", kPs11, Rule::ReadPort,
         [](Shader& s) {
             // The offset stays on the instruction, because the error lies in the three constants
             // together and not in one operand.
             return s.I(O::Mad, {D(R::Temp, 0), S(R::Const, 0), S(R::Const, 1), S(R::Const, 2)});
         }},
        {"arithmetic on t# in ps_1_4", kPs14, Rule::RegisterType,
         [](Shader& s) {
             return s.I(O::Add, {D(R::Temp, 0), S(kT, 0), S(R::Const, 1)}) + 2;
         }},
        {"t4 in ps_1_3", kPs13, Rule::RegisterNumber,
         ThenColour([](Shader& s) { return s.I(O::Tex, {D(kT, 4)}) + 1; })},
        {"r2 in ps_1_1", kPs11, Rule::RegisterNumber, ThenColour([](Shader& s) {
             // ps_1_1 has two temporaries, r0 and r1.
             return s.I(O::Mov, {D(R::Temp, 2), S(R::Const, 0)}) + 1;
         })},
        {"c8", kPs14, Rule::RegisterNumber,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 8)}) + 2;
         }},
        {"writing v0", kPs11, Rule::RegisterType, ThenColour([](Shader& s) {
             return s.I(O::Mov, {D(R::Input, 0), S(R::Const, 0)}) + 1;
         })},
        {"writing t0 in ps_1_4", kPs14, Rule::RegisterType, ThenColour([](Shader& s) {
             return s.I(O::Mov, {D(kT, 0), S(R::Const, 0)}) + 1;
         })},
        {"texm3x3spec eye from t#", kPs11, Rule::RegisterType, ThenColour([](Shader& s) {
             s.I(O::Tex, {D(kT, 0)});
             s.I(ps1::TexM3x3Pad, {D(kT, 1), S(kT, 0)});
             s.I(ps1::TexM3x3Pad, {D(kT, 2), S(kT, 0)});
             // Both pads are in place, so the group itself is complete. The eye vector is the
             // second source, hence 3, and has to be a constant.
             return s.I(ps1::TexM3x3Spec, {D(kT, 3), S(kT, 0), S(kT, 1)}) + 3;
         })},
        {"cnd on r1 below ps_1_4", kPs11, Rule::RegisterType,
         [](Shader& s) {
             s.I(O::Mov, {D(R::Temp, 1), S(R::Const, 0)});
             return s.I(ps1::Cnd, {D(R::Temp, 0), S(R::Temp, 1, kW), S(R::Const, 0), S(R::Const, 1)}) + 2;
         }},
        {"cmp writes what it reads", kPs12, Rule::RegisterType,
         [](Shader& s) {
             s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
             // Points at the source that repeats the destination. ValidPs14 does the same with r5,
             // where it is allowed.
             return s.I(O::Cmp, {D(R::Temp, 0), S(R::Temp, 0), S(R::Const, 0), S(R::Const, 1)}) + 2;
         }},
    });
}

TEST(ShaderValidatorModels, Ps1xTextureAddressing) {
    // Below ps_1_4 texkill tests its stage's coordinates: the t register need not be written.
    Shader kill(kPs11);
    kill.I(O::TexKill, {D(kT, 0)});
    kill.I(O::Mov, {D(R::Temp, 0), S(R::Input, 0)});
    EXPECT_TRUE(Validate(kill.Tokens()).empty()) << Describe(Validate(kill.Tokens()));

    ExpectCaught({
        {"texture after arithmetic", kPs11, Rule::Order,
         [](Shader& s) {
             s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
             return s.I(O::Tex, {D(kT, 0)});
         }},
        {"t0 sampled twice", kPs11, Rule::TextureRegister, ThenColour([](Shader& s) {
             s.I(O::Tex, {D(kT, 0)});
             return s.I(O::Tex, {D(kT, 0)}) + 1;
         })},
        {"texbem from a higher register", kPs11, Rule::TextureRegister, ThenColour([](Shader& s) {
             // t2 is sampled first so that its only fault is its number: the source has to be
             // lower than the destination t1.
             s.I(O::Tex, {D(kT, 2)});
             return s.I(ps1::TexBem, {D(kT, 1), S(kT, 2)}) + 2;
         })},
        {"read after texbem", kPs11, Rule::TextureRegister,
         [](Shader& s) {
             s.I(O::Tex, {D(kT, 0)});
             s.I(ps1::TexBem, {D(kT, 1), S(kT, 0)});
             // t1, the result of texbem, may be read; t0, its bump source, may not, so the offset
             // points at the second source.
             return s.I(O::Add, {D(R::Temp, 0), S(kT, 1), S(kT, 0)}) + 3;
         }},
        {"texm3x2pad left open", kPs11, Rule::TextureRegister,
         [](Shader& s) {
             s.I(O::Tex, {D(kT, 0)});
             s.I(ps1::TexM3x2Pad, {D(kT, 1), S(kT, 0)});
             // The open pad is reported where arithmetic begins, since until then a closing
             // instruction could still have followed.
             return s.I(O::Mov, {D(R::Temp, 0), S(kT, 0)});
         }},
        {"texm3x3tex after one pad", kPs12, Rule::TextureRegister, ThenColour([](Shader& s) {
             s.I(O::Tex, {D(kT, 0)});
             s.I(ps1::TexM3x3Pad, {D(kT, 1), S(kT, 0)});
             // The 3x3 group needs two pads and has one, so the closing instruction is the one
             // reported.
             return s.I(ps1::TexM3x3Tex, {D(kT, 2), S(kT, 0)});
         })},
        {"texm3x2tex alone", kPs13, Rule::TextureRegister, ThenColour([](Shader& s) {
             s.I(O::Tex, {D(kT, 0)});
             return s.I(ps1::TexM3x2Tex, {D(kT, 1), S(kT, 0)});
         })},
        {"t0 read before a texture instruction writes it", kPs11, Rule::Uninitialized,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::Temp, 0), S(kT, 0)}) + 2;
         }},
    });
}

TEST(ShaderValidatorModels, Ps14Phases) {
    // A ps_1_4 program without a marker counts as being wholly in the second phase. Cases about
    // the first phase therefore append a marker after the instruction they test.
    ExpectCaught({
        {"two phase markers", kPs14, Rule::Phase, ThenColour([](Shader& s) {
             s.I(ps1::Phase, {});
             return s.I(ps1::Phase, {});
         })},
        {"bem without a phase marker", kPs14, Rule::Phase,
         [](Shader& s) {
             s.I(ps1::TexCoord, {D(R::Temp, 0, kRgb), S(kT, 0)});
             return s.I(ps1::Bem, {D(R::Temp, 1, 0x3), S(R::Temp, 0), S(R::Temp, 0)});
         }},
        {"v0 in the first phase", kPs14, Rule::Phase,
         [](Shader& s) {
             const std::size_t at = s.I(O::Mov, {D(R::Temp, 0), S(R::Input, 0)}) + 2;
             s.I(ps1::Phase, {});
             return at;
         }},
        {"texld of r# in the first phase", kPs14, Rule::Phase,
         [](Shader& s) {
             s.I(ps1::TexCoord, {D(R::Temp, 0, kRgb), S(kT, 0)});
             const std::size_t at = s.I(O::Tex, {D(R::Temp, 1), S(R::Temp, 0)}) + 2;
             s.I(ps1::Phase, {});
             return at;
         }},
        {"texdepth in the first phase", kPs14, Rule::Phase, ThenColour([](Shader& s) {
             s.I(ps1::TexCoord, {D(R::Temp, 5), S(kT, 0)});
             const std::size_t at = s.I(ps1::TexDepth, {D(R::Temp, 5)});
             s.I(ps1::Phase, {});
             return at;
         })},
        {"alpha across the phase marker", kPs14, Rule::Uninitialized,
         [](Shader& s) {
             s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
             s.I(ps1::Phase, {});
             // The same read of .x would pass, because only alpha is lost at the marker. The
             // offset points at the source that reads r0.w.
             return s.I(O::Mov, {D(R::Temp, 1), S(R::Temp, 0, kW)}) + 2;
         }},
        {"texture after arithmetic in a phase", kPs14, Rule::Order,
         [](Shader& s) {
             s.I(ps1::Phase, {});
             s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
             return s.I(O::Tex, {D(R::Temp, 1), S(kT, 1)});
         }},
        {"_dz on a texture register", kPs14, Rule::Modifier,
         [](Shader& s) {
             return s.I(O::Tex, {D(R::Temp, 0), S(kT, 0, kXyzSelect, kDz)}) + 2;
         }},
        {"_dw through .xyz", kPs14, Rule::Modifier,
         [](Shader& s) {
             // t0 is the right kind of register for _dw, but the selector .xyz does not supply the
             // w that it divides by.
             return s.I(O::Tex, {D(R::Temp, 0), S(kT, 0, kXyzSelect, kDw)}) + 2;
         }},
        {"t0 through .xyz and .xyw", kPs14, Rule::TextureRegister,
         [](Shader& s) {
             s.I(ps1::TexCoord, {D(R::Temp, 0, kRgb), S(kT, 0)});
             // The texcrd above read t0 as .xyz, and every use of a t# has to keep one selector.
             // The second use is the one reported.
             return s.I(O::Tex, {D(R::Temp, 1), S(kT, 0, kXywSelect)}) + 2;
         }},
        {"nine arithmetic slots in a phase", kPs14, Rule::Slots,
         [](Shader& s) {
             std::size_t last = 0;
             // A phase holds eight arithmetic slots, so the ninth mov, whose offset is left in
             // last, is the first one over.
             for (int i = 0; i < 9; ++i) last = s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
             return last;
         }},
        {"two bem", kPs14, Rule::InstructionCount,
         [](Shader& s) {
             s.I(ps1::TexCoord, {D(R::Temp, 0, kRgb), S(kT, 0)});
             s.I(ps1::Bem, {D(R::Temp, 1, 0x3), S(R::Temp, 0), S(R::Temp, 0)});
             const std::size_t at = s.I(ps1::Bem, {D(R::Temp, 2, 0x3), S(R::Temp, 0), S(R::Temp, 0)});
             s.I(ps1::Phase, {});
             return at;
         }},
    });
}

TEST(ShaderValidatorModels, Ps1xCoIssue) {
    ExpectCaught({
        {"co-issue first", kPs11, Rule::CoIssue,
         [](Shader& s) {
             // Nothing comes before it, so there is no instruction for it to pair with.
             return s.I(O::Mov, {D(R::Temp, 0, kAlpha), S(R::Const, 0)}, kCoIssue);
         }},
        {"both into colour", kPs11, Rule::CoIssue,
         [](Shader& s) {
             s.I(O::Mov, {D(R::Temp, 0, kRgb), S(R::Const, 0)});
             return s.I(O::Mov, {D(R::Temp, 1, kRgb), S(R::Const, 1)}, kCoIssue);
         }},
        {"a full write paired", kPs14, Rule::CoIssue,
         [](Shader& s) {
             s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
             // The mov above writes all four components and leaves no alpha half for a partner.
             return s.I(O::Mov, {D(R::Temp, 1, kAlpha), S(R::Const, 1)}, kCoIssue);
         }},
        {"dp4 paired", kPs13, Rule::CoIssue,
         [](Shader& s) {
             s.I(O::Mov, {D(R::Temp, 0, kAlpha), S(R::Const, 0)});
             // The masks would fit together, but dp4 needs both the colour and the alpha unit and
             // so cannot be paired.
             return s.I(O::Dp4, {D(R::Temp, 1, kRgb), S(R::Const, 1), S(R::Const, 2)}, kCoIssue);
         }},
        {"a texture instruction co-issued", kPs11, Rule::CoIssue, ThenColour([](Shader& s) {
             s.I(O::Tex, {D(kT, 0)});
             return s.I(O::Tex, {D(kT, 1)}, kCoIssue);
         })},
        {"co-issue in ps_2_0", kPs20, Rule::ReservedBits,
         [](Shader& s) {
             s.I(O::Mov, {D(R::Temp, 0, kRgb), S(R::Const, 0)});
             s.I(O::Mov, {D(R::Temp, 0, kAlpha), S(R::Const, 1)});
             // The two movs above split r0 into colour and alpha legally, as ordinary
             // instructions. ps_2_0 has no co-issue, so the flag is a reserved bit there.
             return s.I(O::Mov, {D(R::ColorOut, 0), S(R::Temp, 0)}, kCoIssue);
         }},
    });
}

TEST(ShaderValidatorModels, Ps2xOperandsAndOutputs) {
    // Gives a case the one output it needs, after the offset under test has been taken. Cases
    // about oC0 itself leave it out or place it on purpose.
    const auto out = [](Shader& s) { s.I(O::Mov, {D(R::ColorOut, 0), S(R::Const, 0)}); };
    ExpectCaught({
        {"ps_2_0 swizzle .xzyw", kPs20, Rule::Swizzle,
         [=](Shader& s) {
             // 0xD8 is 11 01 10 00, which reads .xzyw. ps_2_0 takes the plain order, replicates
             // and a few rotations such as .yzxw and .wzyx.
             const std::size_t at = s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0, 0xD8)}) + 2;
             out(s);
             return at;
         }},
        {"_abs in ps_2_x", kPs2x, Rule::Modifier,
         [=](Shader& s) {
             const std::size_t at = s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0, kXyzw, kAbs)}) + 2;
             out(s);
             return at;
         }},
        {"texld of a swizzled coordinate", kPs20, Rule::Swizzle,
         [=](Shader& s) {
             s.Dcl(kPlain, D(kT, 0));
             s.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 0));
             // ValidPs20 uses this same .wzyx in arithmetic, where it is allowed; texture
             // coordinates in ps_2_0 take no swizzle.
             const std::size_t at = s.I(O::Tex, {D(R::Temp, 0), S(kT, 0, 0x1B), S(R::Sampler, 0)}) + 2;
             out(s);
             return at;
         }},
        {"texld of a constant", kPs2x, Rule::RegisterType,
         [=](Shader& s) {
             s.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 0));
             const std::size_t at = s.I(O::Tex, {D(R::Temp, 0), S(R::Const, 0), S(R::Sampler, 0)}) + 2;
             out(s);
             return at;
         }},
        {"texld into .xy", kPs20, Rule::WriteMask,
         [=](Shader& s) {
             s.Dcl(kPlain, D(kT, 0));
             s.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 0));
             const std::size_t at = s.I(O::Tex, {D(R::Temp, 0, 0x3), S(kT, 0), S(R::Sampler, 0)}) + 1;
             out(s);
             return at;
         }},
        {"t0 read undeclared", kPs20, Rule::Declaration,
         [=](Shader& s) {
             const std::size_t at = s.I(O::Mov, {D(R::Temp, 0), S(kT, 0)}) + 2;
             out(s);
             return at;
         }},
        {"t8", kPs2x, Rule::RegisterNumber,
         [=](Shader& s) {
             // The register is the third token of a dcl, after the usage token. Inputs run from t0
             // to t7.
             const std::size_t at = s.Dcl(kPlain, D(kT, 8)) + 2;
             out(s);
             return at;
         }},
        {"c32", kPs20, Rule::RegisterNumber,
         [=](Shader& s) {
             const std::size_t at = s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 32)}) + 2;
             out(s);
             return at;
         }},
        {"no oC0", kPs20, Rule::Output,
         [](Shader& s) {
             s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
             return s.Next();
         }},
        {"oC0 by add", kPs20, Rule::Output,
         [](Shader& s) {
             return s.I(O::Add, {D(R::ColorOut, 0), S(R::Const, 0), S(R::Const, 1)}) + 1;
         }},
        {"oC0 twice", kPs2x, Rule::Output,
         [=](Shader& s) {
             out(s);
             return s.I(O::Mov, {D(R::ColorOut, 0), S(R::Const, 1)}) + 1;
         }},
        {"oC0.xyz", kPs20, Rule::Output,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::ColorOut, 0, kRgb), S(R::Const, 0)}) + 1;
         }},
        {"oC0 from a swizzle", kPs20, Rule::Output,
         [](Shader& s) {
             // The destination is written whole, so the swizzled source is what the offset points
             // at.
             return s.I(O::Mov, {D(R::ColorOut, 0), S(R::Const, 0, kX)}) + 2;
         }},
        {"oC1 without oC0", kPs20, Rule::Output,
         [](Shader& s) {
             s.I(O::Mov, {D(R::ColorOut, 1), S(R::Const, 0)});
             return s.Next();
         }},
        {"oC0 in dynamic flow control", kPs2x, Rule::Output,
         [](Shader& s) {
             // Comparison code 1 is greater-than. Comparing constants does not make it static: an
             // if on a comparison counts as dynamic whatever its operands are.
             s.I(O::IfC, {S(R::Const, 0, kX), S(R::Const, 1, kX)}, 1u << 16);
             const std::size_t at = s.I(O::Mov, {D(R::ColorOut, 0), S(R::Const, 0)}) + 1;
             s.I(O::EndIf, {});
             return at;
         }},
        {"oC0 under a predicate", kPs30, Rule::Output,
         [](Shader& s) {
             s.I(O::SetP, {D(R::Predicate, 0), S(R::Const, 0), S(R::Const, 1)}, 1u << 16);
             // The predicate token would be at offset 2, but the finding is about the output, so
             // it points at the destination.
             return s.I(O::Mov, {D(R::ColorOut, 0), kP0, S(R::Const, 0)}, kPredicated) + 1;
         }},
        {"texld in dynamic flow control", kPs30, Rule::FlowControl,
         [](Shader& s) {
             s.Dcl(UsageToken(Usage::TexCoord), D(R::Input, 0, 0x3));
             s.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 0));
             s.I(O::IfC, {S(R::Const, 0, kX), S(R::Const, 1, kX)}, 1u << 16);
             // A plain texld takes its level of detail from differences between neighbouring
             // pixels, and those may have gone the other way in a dynamic branch.
             const std::size_t at = s.I(O::Tex, {D(R::Temp, 0), S(R::Input, 0), S(R::Sampler, 0)});
             s.I(O::EndIf, {});
             return at;
         }},
        {"vFace computed with", kPs30, Rule::RegisterType,
         [](Shader& s) {
             s.Dcl(kPlain, D(R::MiscType, 1));
             // vFace carries only a sign, so it may be compared but not added. Writing oC0 with an
             // add is no error here: ps_3_0 drops the mov-only rule of ps_2_0.
             return s.I(O::Add, {D(R::ColorOut, 0), S(R::MiscType, 1, kX), S(R::Const, 0)}) + 2;
         }},
        {"vPos declared whole", kPs30, Rule::WriteMask,
         [](Shader& s) {
             const std::size_t at = s.Dcl(kPlain, D(R::MiscType, 0)) + 2;
             // Only .xy is read, so that the declaration is the sole error.
             s.I(O::Mov, {D(R::ColorOut, 0), S(R::MiscType, 0, 0x44)});  // .xyxy
             return at;
         }},
        {"predication in ps_2_0", kPs20, Rule::Opcode,
         [=](Shader& s) {
             const std::size_t at = s.I(O::Mov, {D(R::Temp, 0), kP0, S(R::Const, 0)}, kPredicated);
             out(s);
             return at;
         }},
    });
}

TEST(ShaderValidatorModels, Vs2x) {
    ExpectCaught({
        {"_abs in vs_2_x", kVs2x, Rule::Modifier,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::RastOut, 0), S(R::Const, 0, kXyzw, kAbs)}) + 2;
         }},
        {"_sat in vs_2_x", kVs2x, Rule::Modifier,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::RastOut, 0, 0xF, kSat), S(R::Const, 0)}) + 1;
         }},
        {"vs_2_x indexes v#", kVs2x, Rule::RelativeAddress,
         [](Shader& s) {
             s.Dcl(UsageToken(Usage::Position), D(R::Input, 0));
             s.I(O::MovA, {D(R::Addr, 0, 0x1), S(R::Const, 0, kX)});
             // Loading a0.x is legal and so is indexing c# with it; the finding is for v#, which
             // this model cannot index. The address token follows the source and does not move its
             // offset.
             return s.I(O::Mov, {D(R::RastOut, 0), S(R::Input, 0) | kRel, kA0x}) + 2;
         }},
        {"25 dynamic ifs", kVs2x, Rule::Nesting,
         [](Shader& s) {
             std::size_t deepest = 0;
             // The limit is 24 dynamic levels, so the 25th if, the last one assigned, is the one
             // reported. The loop below closes all of them, leaving no open block behind.
             for (int i = 0; i < 25; ++i) deepest = s.I(O::IfC, {S(R::Const, 0, kX), S(R::Const, 1, kX)}, 1u << 16);
             for (int i = 0; i < 25; ++i) s.I(O::EndIf, {});
             return deepest;
         }},
    });
}

}  // namespace
}  // namespace zeb9::bytecode
