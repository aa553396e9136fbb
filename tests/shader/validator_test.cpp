// The validator: one valid program per model, then one mutation per rule.
#include "bytecode/validator.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "reference_streams.hpp"
#include "shader_writer.hpp"
#include "support/token_fixture.hpp"
#include "validator_cases.hpp"

namespace zeb9::bytecode {
namespace {

using namespace streams;
using namespace writer;

// --- valid programs ---

std::vector<std::uint32_t> ValidVs11() {
    // The steps below depend on each other: r0, r1, r2 and r3 are written before they are read, so
    // reordering them would trade a valid program for a read of an unwritten register. No
    // instruction names two different c# or two different v#, the limit that the read-port cases
    // test for this model.
    Shader s(kVs11);
    s.Dcl(UsageToken(Usage::Position), D(R::Input, 0));
    s.Dcl(UsageToken(Usage::Normal), D(R::Input, 1));
    s.I(O::M4x4, {D(R::RastOut, 0), S(R::Input, 0), S(R::Const, 0)});
    // vs_1_1 loads a0 with a plain mov into .x; later models need mova for this. It has to come
    // before the mul below that indexes c90.
    s.I(O::Mov, {D(R::Addr, 0, 0x1), S(R::Const, 8, kX)});
    s.I(O::Dp3, {D(R::Temp, 0, 0x1), S(R::Input, 1), S(R::Const, 4)});
    s.I(O::Add, {D(R::Temp, 0, 0x2), S(R::Const, 5, kX), S(R::Const, 5, kY, kNeg)});  // one c# twice
    // In this model kRel takes no extra token after the operand, because a0.x is the implied
    // index. The vs_2_0 program below has to append one.
    s.I(O::Mul, {D(R::AttrOut, 0), S(R::Temp, 0, kX), S(R::Const, 90) | kRel});
    s.I(O::Rcp, {D(R::Temp, 1, 0x8), S(R::Temp, 0, kY)});
    // The mask stays at .xy because vs_1_1 rejects frc into .xyzw. The mad below also writes .xy,
    // so the unwritten r2.z and r2.w are not needed.
    s.I(O::Frc, {D(R::Temp, 2, 0x3), S(R::Input, 1)});
    s.I(O::Exp, {D(R::Temp, 3), S(R::Temp, 1, kW)});
    s.I(O::Mad, {D(R::Output, 0, 0x3), S(R::Temp, 2), S(R::Temp, 3), S(R::Temp, 1, kW)});
    s.I(O::Mov, {D(R::RastOut, 1, 0x1), S(R::Temp, 0, kX)});
    s.I(O::Mov, {D(R::Output, 7), S(R::Const, 95)});
    return s.Tokens();
}

// Covers what vs_2_0 adds: integer and boolean constants, rep, if, mova and a subroutine. The main
// program ends at the first ret, and l0 follows it.
std::vector<std::uint32_t> ValidVs20() {
    Shader s(kVs20);
    // Three iterations, well inside the 0 to 255 range that a literal loop count must keep.
    s.DefI(0, 3);
    s.I(O::DefB, {D(R::ConstBool, 0), 1});
    s.Dcl(UsageToken(Usage::Position), D(R::Input, 0));
    s.Dcl(UsageToken(Usage::Normal), D(R::Input, 1));
    s.I(O::Mov, {D(R::Temp, 0), S(R::Input, 0)});
    s.I(O::MovA, {D(R::Addr, 0, 0x1), S(R::Const, 4, kX)});
    s.I(O::Rep, {S(R::ConstInt, 0)});
    // r0 is both source and destination, so it must already be written when the loop starts; the
    // mov above does that. The kA0x token is the explicit index that follows a relative operand
    // from vs_2_0 on.
    s.I(O::Add, {D(R::Temp, 0), S(R::Temp, 0), S(R::Const, 5) | kRel, kA0x});
    s.I(O::EndRep, {});
    s.I(O::If, {S(R::ConstBool, 0)});
    // Both branches write all of r1. Were one of them to skip a component, r1 would count as
    // unwritten after endif, and the read of it in l0 would be reported.
    s.I(O::Mov, {D(R::Temp, 1), S(R::Input, 1)});
    s.I(O::Else, {});
    s.I(O::Mov, {D(R::Temp, 1), S(R::Const, 1, kXyzw, kNeg)});
    s.I(O::EndIf, {});
    // In shader model 2 sincos takes two extra operands, and they must be float constants, here c6
    // and c7. The shader model 3 form has the angle alone.
    s.I(O::SinCos, {D(R::Temp, 3, 0x3), S(R::Temp, 0, kX), S(R::Const, 6), S(R::Const, 7)});
    // The call has to sit after r1 is complete, since l0 reads it, and before the mov that reads
    // r2, since l0 writes it. The validator must follow values through the call in both directions
    // to accept this.
    s.I(O::Call, {S(R::Label, 0)});
    s.I(O::Dp4, {D(R::RastOut, 0), S(R::Temp, 0), S(R::Const, 0)});
    s.I(O::Mov, {D(R::AttrOut, 0), S(R::Temp, 2)});  // written by l0
    s.I(O::Mov, {D(R::Output, 0, 0x3), S(R::Temp, 3)});
    s.I(O::Ret, {});
    s.I(O::Label, {S(R::Label, 0)});
    s.I(O::Mul, {D(R::Temp, 2), S(R::Temp, 1), S(R::Const, 2)});  // r1 comes from the caller
    s.I(O::Ret, {});
    return s.Tokens();
}

// Covers the vs_3_0 features: declared outputs, aL indexing, conditional break, predication, a
// texture lookup in the vertex stage and dynamic branches.
std::vector<std::uint32_t> ValidVs30() {
    Shader s(kVs30);
    // The values are count 4, start 0 and step 1, so aL runs through 0, 1, 2, 3 and the add in the
    // loop reaches c10 to c13.
    s.DefI(0, 4, 0, 1);
    s.Dcl(UsageToken(Usage::Position), D(R::Input, 0));
    s.Dcl(UsageToken(Usage::TexCoord), D(R::Input, 1));
    s.Dcl(UsageToken(Usage::Position), D(R::Output, 0));
    // Two semantics may share o1 because their masks, 0x3 and 0xC, do not overlap. Writes to o1
    // later in the program stay inside the union of the two.
    s.Dcl(UsageToken(Usage::TexCoord, 0), D(R::Output, 1, 0x3));
    s.Dcl(UsageToken(Usage::TexCoord, 1), D(R::Output, 1, 0xC));  // packed into o1.zw
    s.Dcl(UsageToken(Usage::Color), D(R::Output, 2));
    s.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 0));
    s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
    s.I(O::Loop, {S(R::Loop, 0), S(R::ConstInt, 0)});
    s.I(O::Add, {D(R::Temp, 0), S(R::Temp, 0), S(R::Const, 10) | kRel, kAL});
    // The comparison code sits in the instruction token from bit 16 up. A value of 0 there is
    // rejected, so a comparing instruction must pass one.
    s.I(O::BreakC, {S(R::Temp, 0, kX), S(R::Const, 1, kX)}, 1u << 16);  // break_gt
    s.I(O::EndLoop, {});
    s.I(O::SetP, {D(R::Predicate, 0, 0x1), S(R::Temp, 0, kX), S(R::Const, 1, kY)}, 4u << 16);  // setp_lt
    // With kPredicated set, the predicate operand comes between the destination and the first
    // source. It reads p0.x, the one component the setp above wrote. r0.y already holds a value
    // from before, so the conditional write leaves nothing undefined.
    s.I(O::Mov, {D(R::Temp, 0, 0x2), S(R::Predicate, 0, kX), S(R::Const, 2, kX)}, kPredicated);
    s.I(O::TexLdl, {D(R::Temp, 1), S(R::Input, 1), S(R::Sampler, 0)});
    s.I(O::IfC, {S(R::Temp, 1, kX), S(R::Const, 2, kY)}, 5u << 16);  // if_ne
    s.I(O::Mov, {D(R::Output, 1, 0xC), S(R::Temp, 1)});
    s.I(O::Else, {});
    // The absolute value is allowed here because c3 is the sole constant in the instruction.
    // Mixing a c# that has _abs with one that does not is a Modifier finding.
    s.I(O::Mov, {D(R::Output, 1, 0xC), S(R::Const, 3, kXyzw, kAbs)});
    s.I(O::EndIf, {});
    s.I(O::Mov, {D(R::Output, 0), S(R::Input, 0)});
    s.I(O::Mov, {D(R::Output, 1, 0x3, kResultSaturate), S(R::Temp, 0)});
    s.I(O::Nrm, {D(R::Temp, 2), S(R::Input, 1)});
    s.I(O::Mov, {D(R::Output, 2), S(R::Temp, 2)});
    return s.Tokens();
}

// Covers the ps_3_0 features: partial and centroid inputs, vFace, 2D and cube samplers, indexed
// inputs, several colour outputs and depth.
std::vector<std::uint32_t> ValidPs30() {
    Shader s(kPs30);
    s.Def(0, 1.0f, 0.0f, 0.5f, -1.0f);
    s.DefI(0, 2, 0, 1);
    // Declaring just .xy is enough, since v0 is used once, as the coordinate of a 2D lookup. A
    // cube lookup through it would need .z too.
    s.Dcl(UsageToken(Usage::TexCoord), D(R::Input, 0, 0x3));
    s.Dcl(UsageToken(Usage::Color), D(R::Input, 1));
    s.Dcl(UsageToken(Usage::TexCoord, 1), D(R::Input, 2, 0xF, kResultCentroid));
    s.Dcl(0x80000000, D(R::MiscType, 1));  // vFace
    s.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 0));
    s.Dcl(SamplerToken(TextureType::Cube), D(R::Sampler, 1));
    s.I(O::Tex, {D(R::Temp, 0), S(R::Input, 0), S(R::Sampler, 0)});
    s.I(O::IfC, {S(R::MiscType, 1, kX), S(R::Const, 0, kY)}, 4u << 16);  // if_lt
    s.I(O::Mov, {D(R::Temp, 0), S(R::Temp, 0, kXyzw, kNeg)});
    s.I(O::EndIf, {});
    // texkill encodes the register it tests in the destination slot, so this operand is a read:
    // r0.xyz must be written before it.
    s.I(O::TexKill, {D(R::Temp, 0, 0x7)});
    s.I(O::Cmp, {D(R::Temp, 1), S(R::Temp, 0), S(R::Const, 0, kX), S(R::Const, 0, kY)});
    // The two-component dot product needs r0.xy and r1.xy, and the result goes to r2.x alone. The
    // depth write below reads r2 through .x, which keeps the other components out of play.
    s.I(O::Dp2Add, {D(R::Temp, 2, 0x1), S(R::Temp, 0), S(R::Temp, 1), S(R::Const, 0, kW)});
    s.I(O::Tex, {D(R::Temp, 3), S(R::Temp, 0), S(R::Sampler, 1)});
    // r4 accumulates in the loop below, so it needs a value first. c0.y is 0.0 from the def at the
    // top.
    s.I(O::Mov, {D(R::Temp, 4), S(R::Const, 0, kY)});
    s.I(O::Loop, {S(R::Loop, 0), S(R::ConstInt, 0)});
    // aL takes the values 0 and 1 (count 2, start 0, step 1), so this reads v1 and then v2, both
    // declared in full. Pixel shaders may index v# this way but not c#.
    s.I(O::Add, {D(R::Temp, 4), S(R::Temp, 4), S(R::Input, 1) | kRel, kAL});
    s.I(O::EndLoop, {});
    s.I(O::Mad, {D(R::ColorOut, 0, 0xF, kResultPartialPrecision), S(R::Temp, 3), S(R::Input, 1), S(R::Temp, 4)});
    s.I(O::Mov, {D(R::DepthOut, 0), S(R::Temp, 2, kX)});
    s.I(O::Mov, {D(R::ColorOut, 1), S(R::Input, 2, kXyzw, kAbs)});
    return s.Tokens();
}

// This is the counterweight to the mutation tests: a rule that is too strict shows up here as an
// unexpected finding. Describe puts the findings in the failure message.
TEST(ShaderValidator, ValidProgramsHaveNoFindings) {
    const std::vector<std::uint32_t> examples[] = {
        // The reference's worked examples.
        kTexturedPixelShader, kAddressedVertexShader, kLoopingVertexShader, ValidVs11(), ValidVs20(), ValidVs30(),
        ValidPs30(),
    };
    for (const auto& tokens : examples) {
        const std::vector<Finding> findings = Validate(tokens);
        EXPECT_TRUE(findings.empty()) << Describe(findings);
    }
}

// Runs the validator over stored token streams. Those with "-plus4" in their name carry one token
// beyond the end token and must give exactly that one finding; the others must give none.
TEST(ShaderValidator, FixturesAreValidUpToTheirEndToken) {
    for (const std::string& name : test::TokenFixtureNames()) {
        SCOPED_TRACE(name);
        const test::TokenFixture fixture = test::LoadTokenFixture(name);
        // The length comes from the recorded byte size at 4 bytes per token, not from the size of
        // the token vector.
        const std::span<const std::uint32_t> stream(fixture.tokens.data(), fixture.sizeInBytes / 4);
        const std::vector<Finding> findings = Validate(stream);
        if (name.find("-plus4") == std::string::npos) {
            EXPECT_TRUE(findings.empty()) << Describe(findings);
        } else {
            // The count is asserted first because the next lines index findings[0]. A failed
            // ASSERT leaves the whole test, so the fixtures after this one are not looked at.
            ASSERT_EQ(findings.size(), 1u) << Describe(findings);
            EXPECT_EQ(findings[0].rule, Rule::TrailingTokens);
            // The surplus is a single token, so the first one past the end token is also the last
            // in the stream.
            EXPECT_EQ(findings[0].offset, stream.size() - 1);
        }
    }
}

// --- one mutation per rule ---

// vs_1_1 with v0 declared; the body follows.
void Vs11Inputs(Shader& s) { s.Dcl(UsageToken(Usage::Position), D(R::Input, 0)); }
// Declares v0.xy and a 2D s0, no more. Cases that read v0.z or sample s1 rely on those being left
// undeclared, so widening this helper would break them.
void Ps30Inputs(Shader& s) {
    s.Dcl(UsageToken(Usage::TexCoord), D(R::Input, 0, 0x3));
    s.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 0));
}

// These streams are raw tokens rather than writer output, because the faults lie in the version,
// the instruction lengths or the end token.
TEST(ShaderValidator, StreamLevelFindings) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> tokens;
        Rule rule;
        // Index of a token in the stream, with the version token at 0.
        std::size_t offset;
    };
    // A known shader stage with an unsupported model gives Version, while a first token that names
    // no stage gives Decode. Without an end token, the offset is one past the last token: 4 for a
    // stream of four. The wrong length field claims three operand tokens where mov has two, and is
    // reported at the instruction itself, token 1.
    const Case cases[] = {
        {"vs_1_2 is unsupported", {0xFFFE0102, kEnd}, Rule::Version, 0},
        {"ps_1_0 is unsupported", {0xFFFF0100, kEnd}, Rule::Version, 0},
        {"vs_4_0 is unsupported", {0xFFFE0400, kEnd}, Rule::Version, 0},
        {"bad version", {0x00000300, kEnd}, Rule::Decode, 0},
        {"missing end", {kPs30, 0x02000001, 0x800F0800, 0xA0E40000}, Rule::Decode, 4},
        {"length field wrong", {kPs30, 0x03000001, 0x800F0800, 0xA0E40000, 0xA0E40000, kEnd}, Rule::Decode, 1},
        {"tokens after the end", {kPs30, kEnd, 0}, Rule::TrailingTokens, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Finding> findings = Validate(c.tokens);
        // Exactly one finding is expected, so a fault at this level must not set off further
        // reports about the rest of the stream.
        ASSERT_EQ(findings.size(), 1u) << Describe(findings);
        EXPECT_EQ(findings[0].rule, c.rule);
        EXPECT_EQ(findings[0].offset, c.offset);
    }
}

// Each case gives a name, a version, the expected rule and a function that writes the body and
// returns the token index where the finding belongs. s.I returns the index of the instruction
// token, so + 1 is its first operand and + 2 the second.
TEST(ShaderValidator, InstructionTokens) {
    ExpectCaught({
        {"vs_1_1 has no length field", kVs11, Rule::ReservedBits,
         [](Shader& s) {
             // The value is the correct length, 2 in bits 24 to 27, yet shader model 1
             // instructions must leave that field zero.
             return s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)}, 0x02000000);
         }},
        {"co-issue", kPs30, Rule::ReservedBits,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::ColorOut, 0), S(R::Const, 0)}, 0x40000000);
         }},
        {"controls on add", kPs30, Rule::ReservedBits,
         [](Shader& s) {
             // The same bits that hold a comparison on if_comp or setp must be zero on an opcode
             // that has no use for them.
             return s.I(O::Add, {D(R::ColorOut, 0), S(R::Const, 0), S(R::Const, 1)}, 1u << 16);
         }},
        {"comparison 0", kPs30, Rule::ReservedBits,
         [](Shader& s) {
             // No control bits are passed, so the comparison is 0. The position is saved before
             // endif is added; endif is there so that an open block does not add a second finding.
             const std::size_t at = s.I(O::IfC, {S(R::Const, 0, kX), S(R::Const, 1, kX)});
             s.I(O::EndIf, {});
             return at;
         }},
        {"reserved source bits", kPs30, Rule::ReservedBits,
         [](Shader& s) {
             // Bit 14 of a source token is set. The + 2 skips the instruction and destination
             // tokens, as the finding is on the operand and not on the mov.
             return s.I(O::Mov, {D(R::ColorOut, 0), S(R::Const, 0) | 0x4000}) + 2;
         }},
    });
}

// An opcode that the model lacks is reported at the instruction token. The operands are kept legal
// otherwise, so no other rule has a reason to fire.
TEST(ShaderValidator, OpcodesOfTheModel) {
    ExpectCaught({
        {"lrp in vs_1_1", kVs11, Rule::Opcode,
         [](Shader& s) {
             // c0 is used three times on purpose: three different constants would also break the
             // vs_1_1 limit of one c# per instruction.
             return s.I(O::Lrp, {D(R::RastOut, 0), S(R::Const, 0), S(R::Const, 0), S(R::Const, 0)});
         }},
        {"if_comp in vs_2_0", kVs20, Rule::Opcode,
         [](Shader& s) {
             const std::size_t at = s.I(O::IfC, {S(R::Const, 0, kX), S(R::Const, 1, kX)}, 3u << 16);
             s.I(O::EndIf, {});
             return at;
         }},
        {"predication in vs_2_0", kVs20, Rule::Opcode,
         [](Shader& s) {
             // The raw token is the predicate operand, placed after the destination as kPredicated
             // requires. The model has no predication, so the finding goes to the mov rather than
             // to that operand.
             return s.I(O::Mov, {D(R::RastOut, 0), 0xB0E41000, S(R::Const, 0)}, kPredicated);
         }},
        {"texld in vs_3_0", kVs30, Rule::Opcode,
         [](Shader& s) {
             s.Dcl(UsageToken(Usage::TexCoord), D(R::Input, 0));
             s.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 0));
             // The coordinate and the sampler are both declared, which leaves the opcode as the
             // one thing to object to. The valid vs_3_0 program samples with texldl instead.
             return s.I(O::Tex, {D(R::Temp, 0), S(R::Input, 0), S(R::Sampler, 0)});
         }},
        {"mova in ps_3_0", kPs30, Rule::Opcode,
         [](Shader& s) {
             return s.I(O::MovA, {D(R::Addr, 0, 0x1), S(R::Const, 0, kX)});
         }},
        {"lit in ps_3_0", kPs30, Rule::Opcode,
         [](Shader& s) {
             return s.I(O::Lit, {D(R::ColorOut, 0), S(R::Const, 0)});
         }},
    });
}

// The offsets here point at the operand whose register is not allowed in that position, counted
// from the instruction token.
TEST(ShaderValidator, RegisterTypes) {
    ExpectCaught({
        {"vs_3_0 writes oPos", kVs30, Rule::RegisterType,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::RastOut, 0), S(R::Const, 0)}) + 1;
         }},
        {"vs_2_0 writes a0 with mov", kVs20, Rule::RegisterType,
         [](Shader& s) {
             // The reverse of vs_1_1, where this very mov is the way to load a0. From vs_2_0 on it
             // takes mova.
             return s.I(O::Mov, {D(R::Addr, 0, 0x1), S(R::Const, 0, kX)}) + 1;
         }},
        {"vs_1_1 reads a0", kVs11, Rule::RegisterType,
         [](Shader& s) {
             // a0 is loaded first, so the read below is refused for being a read of a0 and not for
             // being uninitialized.
             s.I(O::Mov, {D(R::Addr, 0, 0x1), S(R::Const, 0, kX)});
             return s.I(O::Mov, {D(R::RastOut, 0), S(R::Addr, 0)}) + 2;
         }},
        {"ps_3_0 samples a constant", kPs30, Rule::RegisterType,
         [](Shader& s) {
             Ps30Inputs(s);
             // The + 3 lands on the sampler slot: destination at 1, coordinate at 2, sampler at 3.
             return s.I(O::Tex, {D(R::Temp, 0), S(R::Input, 0), S(R::Const, 0)}) + 3;
         }},
        {"rep over a float constant", kVs20, Rule::RegisterType,
         [](Shader& s) {
             const std::size_t at = s.I(O::Rep, {S(R::Const, 0)});
             s.I(O::EndRep, {});
             return at + 1;
         }},
        {"vs_2_0 declares an output", kVs20, Rule::RegisterType,
         [](Shader& s) { return s.Dcl(UsageToken(Usage::Position), D(R::Output, 0)) + 2; }},
        {"def of a temporary", kPs30, Rule::RegisterType,
         [](Shader& s) {
             return s.I(O::Def, {D(R::Temp, 0), 0, 0, 0, 0}) + 1;
         }},
        {"SM2 sincos constants in r#", kVs20, Rule::RegisterType,
         [](Shader& s) {
             // r1 is written beforehand so that its reads are initialized. The angle in r1.x is
             // legal; the finding belongs to the next operand, where a constant is required.
             s.I(O::Mov, {D(R::Temp, 1), S(R::Const, 0)});
             return s.I(O::SinCos, {D(R::Temp, 0, 0x3), S(R::Temp, 1, kX), S(R::Temp, 1), S(R::Const, 7)}) + 3;
         }},
        {"setp into r0", kPs30, Rule::RegisterType,
         [](Shader& s) {
             return s.I(O::SetP, {D(R::Temp, 0), S(R::Const, 0), S(R::Const, 1)}, 1u << 16) + 1;
         }},
    });
}

TEST(ShaderValidator, RegisterNumbers) {
    ValidatorOptions smallConstantFile;
    // Shrinks the constant file for one case and for the message check at the end of the test. The
    // case passes these options as its last member.
    smallConstantFile.floatConstants = 96;
    ExpectCaught({
        {"r12 in vs_1_1", kVs11, Rule::RegisterNumber,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::Temp, 12), S(R::Const, 0)}) + 1;
         }},
        {"r32 in vs_3_0", kVs30, Rule::RegisterNumber,
         [](Shader& s) {
             // r31 is the highest legal number and must pass, which pins the limit from both
             // sides. The constant cases below do the same with c255 and c95.
             s.I(O::Mov, {D(R::Temp, 31), S(R::Const, 0)});
             return s.I(O::Mov, {D(R::Temp, 32), S(R::Const, 0)}) + 1;
         }},
        {"c256 in vs_1_1", kVs11, Rule::RegisterNumber,
         [](Shader& s) {
             s.I(O::Mov, {D(R::RastOut, 0), S(R::Const, 255)});
             return s.I(O::Mov, {D(R::AttrOut, 0), S(R::Const, 256)}) + 2;
         }},
        {"c96 with a file of 96", kVs11, Rule::RegisterNumber,
         [](Shader& s) {
             s.I(O::Mov, {D(R::RastOut, 0), S(R::Const, 95)});
             return s.I(O::Mov, {D(R::AttrOut, 0), S(R::Const, 96)}) + 2;
         },
         smallConstantFile},
        {"m4x4 rows past the file", kVs11, Rule::RegisterNumber,
         [](Shader& s) {
             Vs11Inputs(s);
             // The matrix takes four consecutive registers from the one named. c253 itself is in
             // range, but the rows are c253, c254, c255 and c256, and the last is outside the file
             // of 256.
             return s.I(O::M4x4, {D(R::RastOut, 0), S(R::Input, 0), S(R::Const, 253)}) + 3;
         }},
        {"c224 in ps_3_0", kPs30, Rule::RegisterNumber,
         [](Shader& s) {
             // The pixel shader file is smaller than the vertex one: ps_3_0 has c0 to c223.
             return s.I(O::Mov, {D(R::ColorOut, 0), S(R::Const, 224)}) + 2;
         }},
        {"v10 in ps_3_0", kPs30, Rule::RegisterNumber,
         [](Shader& s) { return s.Dcl(UsageToken(Usage::TexCoord), D(R::Input, 10)) + 2; }},
        {"s4 in vs_3_0", kVs30, Rule::RegisterNumber,
         [](Shader& s) { return s.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 4)) + 2; }},
        {"o12 in vs_3_0", kVs30, Rule::RegisterNumber,
         [](Shader& s) { return s.Dcl(UsageToken(Usage::TexCoord), D(R::Output, 12)) + 2; }},
        {"oT8 in vs_1_1", kVs11, Rule::RegisterNumber,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::Output, 8), S(R::Const, 0)}) + 1;
         }},
        {"oC4 in ps_3_0", kPs30, Rule::RegisterNumber,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::ColorOut, 4), S(R::Const, 0)}) + 1;
         }},
        {"i16 in vs_2_0", kVs20, Rule::RegisterNumber,
         [](Shader& s) {
             // Integer constants run from i0 to i15. The index is saved so that closing the rep
             // does not disturb the offset returned.
             const std::size_t at = s.I(O::Rep, {S(R::ConstInt, 16)});
             s.I(O::EndRep, {});
             return at + 1;
         }},
    });
    // A shader-model-3 device's file, whose size the message names.
    Shader s(kVs11);
    s.I(O::Mov, {D(R::RastOut, 0), S(R::Const, 255)});
    EXPECT_TRUE(Validate(s.Tokens()).empty());
    // Added to the same shader, so the stream now reads c255 and then c256. With the default file
    // just the second is out of range.
    s.I(O::Mov, {D(R::RastOut, 0), S(R::Const, 256)});
    ASSERT_EQ(Validate(s.Tokens()).size(), 1u);
    EXPECT_EQ(Validate(s.Tokens())[0].message,
              "c256 is out of range: vs_1_1 has 256 of them (MaxVertexShaderConst, a shader-model-3 device's value)");
    // With 96 constants both reads are out of range. Findings[0] is about c255 because that mov
    // comes first, and the wording now names the given file as the source of the limit.
    EXPECT_EQ(Validate(s.Tokens(), smallConstantFile)[0].message,
              "c255 is out of range: vs_1_1 has 96 of them (the given constant file)");
}

// The finding is on the destination operand, hence + 1 throughout.
TEST(ShaderValidator, WriteMasks) {
    ExpectCaught({
        {"a0.xy in vs_1_1", kVs11, Rule::WriteMask,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::Addr, 0, 0x3), S(R::Const, 0)}) + 1;
         }},
        {"sincos into .xyz", kVs30, Rule::WriteMask,
         [](Shader& s) {
             // sincos yields a cosine in .x and a sine in .y, so a mask of 0x7 asks for a
             // component it does not produce.
             return s.I(O::SinCos, {D(R::Temp, 0, 0x7), S(R::Const, 0, kX)}) + 1;
         }},
        {"m3x3 into the full mask", kVs20, Rule::WriteMask,
         [](Shader& s) {
             s.Dcl(UsageToken(Usage::Position), D(R::Input, 0));
             // The mask has to match the number of rows: m3x3 produces .xyz, so the default full
             // mask has one component too many. By the same rule m3x2 below may write .xy but not
             // .xyz.
             return s.I(O::M3x3, {D(R::Temp, 0), S(R::Input, 0), S(R::Const, 0)}) + 1;
         }},
        {"m3x2 into .xyz", kVs20, Rule::WriteMask,
         [](Shader& s) {
             s.Dcl(UsageToken(Usage::Position), D(R::Input, 0));
             return s.I(O::M3x2, {D(R::Temp, 0, 0x7), S(R::Input, 0), S(R::Const, 0)}) + 1;
         }},
        {"frc into .xyzw in vs_1_1", kVs11, Rule::WriteMask,
         [](Shader& s) {
             return s.I(O::Frc, {D(R::Temp, 0), S(R::Const, 0)}) + 1;
         }},
        {"crs into .w", kVs20, Rule::WriteMask,
         [](Shader& s) {
             // A cross product has three components, which leaves nothing to put in .w.
             return s.I(O::Crs, {D(R::Temp, 0, 0xF), S(R::Const, 0), S(R::Const, 1)}) + 1;
         }},
        {"oFog.y", kVs11, Rule::WriteMask,
         [](Shader& s) {
             // Fog is a single value held in .x; the valid vs_1_1 program writes it with mask 0x1.
             return s.I(O::Mov, {D(R::RastOut, 1, 0x2), S(R::Const, 0)}) + 1;
         }},
        {"empty mask", kPs30, Rule::WriteMask,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::ColorOut, 0, 0x0), S(R::Const, 0)}) + 1;
         }},
    });
}

TEST(ShaderValidator, Swizzles) {
    ExpectCaught({
        {"rcp of a vector", kVs11, Rule::Swizzle,
         [](Shader& s) {
             // Scalar instructions need a source that repeats one component, such as .x. The
             // default .xyzw swizzle does not say which one to use.
             return s.I(O::Rcp, {D(R::RastOut, 0), S(R::Const, 0)}) + 2;
         }},
        {"pow exponent", kPs30, Rule::Swizzle,
         [](Shader& s) {
             // The base is a proper scalar, so the finding falls on the exponent at + 3. The
             // swizzle 0x54 holds two bits per component from the low end: 0, 1, 1, 1, which is
             // .xyyy and not a single repeated component.
             return s.I(O::Pow, {D(R::ColorOut, 0), S(R::Const, 0, kX), S(R::Const, 1, 0x54)}) + 3;
         }},
        {"matrix operand swizzled", kVs11, Rule::Swizzle,
         [](Shader& s) {
             Vs11Inputs(s);
             // 0x39 reads as 1, 2, 3, 0 from the low bits, or .yzwx. A matrix operand names a run
             // of registers and must keep the plain .xyzw order.
             return s.I(O::M4x4, {D(R::RastOut, 0), S(R::Input, 0), S(R::Const, 0, 0x39)}) + 3;
         }},
        {"if_comp of vectors", kPs30, Rule::Swizzle,
         [](Shader& s) {
             const std::size_t at = s.I(O::IfC, {S(R::Const, 0), S(R::Const, 1, kX)}, 3u << 16);
             s.I(O::EndIf, {});
             return at + 1;
         }},
        {"sampler swizzled below SM3", kPs20, Rule::Swizzle,
         [](Shader& s) {
             s.Dcl(0x80000000, D(kT, 0));
             s.Dcl(SamplerToken(TextureType::Tex2D), D(R::Sampler, 0));
             // The + 3 is added here because more code follows. The mov then uses r0 and writes
             // the colour output.
             const std::size_t at = s.I(O::Tex, {D(R::Temp, 0), S(kT, 0), S(R::Sampler, 0, kX)}) + 3;
             s.I(O::Mov, {D(R::ColorOut, 0), S(R::Temp, 0)});
             return at;
         }},
        {"sincos of a vector", kVs30, Rule::Swizzle,
         [](Shader& s) {
             return s.I(O::SinCos, {D(R::Temp, 0, 0x3), S(R::Const, 0)}) + 2;
         }},
    });
}

TEST(ShaderValidator, Modifiers) {
    ExpectCaught({
        {"_abs in vs_2_0", kVs20, Rule::Modifier,
         [](Shader& s) {
             // _abs on a source needs shader model 3; the valid vs_3_0 and ps_3_0 programs both
             // use it.
             return s.I(O::Mov, {D(R::RastOut, 0), S(R::Const, 0, kXyzw, kAbs)}) + 2;
         }},
        {"_sat in vs_1_1", kVs11, Rule::Modifier,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::RastOut, 0, 0xF, kResultSaturate), S(R::Const, 0)}) + 1;
         }},
        {"_pp in a vertex shader", kVs30, Rule::Modifier,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::Temp, 0, 0xF, kResultPartialPrecision), S(R::Const, 0)}) + 1;
         }},
        {"_centroid on arithmetic", kPs30, Rule::Modifier,
         [](Shader& s) {
             // Centroid describes how an input is interpolated, so it belongs on a dcl, as on v2
             // in the valid ps_3_0 program.
             return s.I(O::Mov, {D(R::ColorOut, 0, 0xF, kResultCentroid), S(R::Const, 0)}) + 1;
         }},
        {"_abs on some c# only", kVs30, Rule::Modifier,
         [](Shader& s) {
             // Either every c# in an instruction has _abs or none does. Neither operand is wrong
             // alone, so the finding is on the instruction token, with no offset added.
             return s.I(O::Add, {D(R::Temp, 0), S(R::Const, 0, kXyzw, kAbs), S(R::Const, 1)});
         }},
        {"negated matrix", kVs11, Rule::Modifier,
         [](Shader& s) {
             Vs11Inputs(s);
             return s.I(O::M4x4, {D(R::RastOut, 0), S(R::Input, 0), S(R::Const, 0, kXyzw, kNeg)}) + 3;
         }},
        {"_bx2 in ps_3_0", kPs30, Rule::Modifier,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::ColorOut, 0), S(R::Const, 0, kXyzw, 4)}) + 2;
         }},
        {"! on a float", kPs30, Rule::Modifier,
         [](Shader& s) {
             // Negation by ! is for boolean and predicate operands, and arithmetic minus is for
             // numbers. The next case tests the opposite mix, minus on a b#.
             return s.I(O::Mov, {D(R::ColorOut, 0), S(R::Const, 0, kXyzw, kNot)}) + 2;
         }},
        {"- on a boolean", kVs20, Rule::Modifier,
         [](Shader& s) {
             const std::size_t at = s.I(O::If, {S(R::ConstBool, 0, kXyzw, kNeg)});
             s.I(O::EndIf, {});
             return at + 1;
         }},
        {"shift scale", kPs30, Rule::Modifier,
         [](Shader& s) {
             // Sets the scale field in bits 24 to 27 of the destination token, which must be zero
             // in this model.
             return s.I(O::Mov, {D(R::ColorOut, 0) | 0x01000000, S(R::Const, 0)}) + 1;
         }},
    });
}

TEST(ShaderValidator, RelativeAddressing) {
    ExpectCaught({
        {"ps_3_0 indexes c#", kPs30, Rule::RelativeAddress,
         [](Shader& s) {
             // The loop gives aL a valid scope, so what remains to report is that a pixel shader
             // may not index c#.
             s.I(O::Loop, {S(R::Loop, 0), S(R::ConstInt, 0)});
             const std::size_t at = s.I(O::Mov, {D(R::ColorOut, 0), S(R::Const, 0) | kRel, kAL});
             s.I(O::EndLoop, {});
             return at + 2;
         }},
        {"vs_2_0 indexes v#", kVs20, Rule::RelativeAddress,
         [](Shader& s) {
             s.Dcl(UsageToken(Usage::Position), D(R::Input, 0));
             // a0.x is loaded first; otherwise the index would also be an uninitialized read.
             s.I(O::MovA, {D(R::Addr, 0, 0x1), S(R::Const, 0, kX)});
             return s.I(O::Mov, {D(R::RastOut, 0), S(R::Input, 0) | kRel, kA0x}) + 2;
         }},
        {"vs_1_1 indexes r#", kVs11, Rule::RelativeAddress,
         [](Shader& s) {
             s.I(O::Mov, {D(R::Addr, 0, 0x1), S(R::Const, 0, kX)});
             s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
             return s.I(O::Mov, {D(R::RastOut, 0), S(R::Temp, 0) | kRel}) + 2;
         }},
        {"o# indexed by a0", kVs30, Rule::RelativeAddress,
         [](Shader& s) {
             s.Dcl(UsageToken(Usage::TexCoord), D(R::Output, 1));
             s.I(O::MovA, {D(R::Addr, 0, 0x1), S(R::Const, 0, kX)});
             // The index token follows the destination, so it sits at + 2 and pushes the source to
             // + 3. Indexing o# is fine in vs_3_0, but not through a0, so the finding points at
             // the index and not at o1.
             return s.I(O::Mov, {D(R::Output, 1) | kRel, kA0x, S(R::Const, 0)}) + 2;
         }},
        {"index register r0", kVs20, Rule::RelativeAddress,
         [](Shader& s) {
             s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
             // c0 may be indexed here, and r0 is initialized; the index token at + 3 is at fault
             // because a temporary cannot serve as an index register.
             return s.I(O::Mov, {D(R::RastOut, 0), S(R::Const, 0) | kRel, S(R::Temp, 0, kX)}) + 3;
         }},
    });
}

// vs_1_1 can read one distinct c# and one distinct v# per instruction. The clash is between
// operands, so the finding goes on the instruction token.
TEST(ShaderValidator, Vs11ReadPorts) {
    ExpectCaught({
        {"two constants", kVs11, Rule::ReadPort,
         [](Shader& s) {
             Vs11Inputs(s);
             return s.I(O::Mad, {D(R::RastOut, 0), S(R::Input, 0), S(R::Const, 0), S(R::Const, 1)});
         }},
        {"two inputs", kVs11, Rule::ReadPort,
         [](Shader& s) {
             Vs11Inputs(s);
             s.Dcl(UsageToken(Usage::Normal), D(R::Input, 1));
             return s.I(O::Add, {D(R::RastOut, 0), S(R::Input, 0), S(R::Input, 1)});
         }},
        {"a constant and an indexed constant", kVs11, Rule::ReadPort,
         [](Shader& s) {
             s.I(O::Mov, {D(R::Addr, 0, 0x1), S(R::Const, 0, kX)});
             // Both operands say c4, yet the second is c[a0.x + 4] and may be another register, so
             // they count as two. Reading plain c5 twice, as the valid program does, counts as
             // one.
             return s.I(O::Add, {D(R::RastOut, 0), S(R::Const, 4), S(R::Const, 4) | kRel});
         }},
    });
}

TEST(ShaderValidator, Declarations) {
    ExpectCaught({
        {"vs_1_1 reads an undeclared input", kVs11, Rule::Declaration,
         [](Shader& s) {
             Vs11Inputs(s);
             // v0 is declared and v2 is not, so having some declaration is not enough.
             return s.I(O::Mov, {D(R::RastOut, 0), S(R::Input, 2)}) + 2;
         }},
        {"ps_3_0 reads v0.z of v0.xy", kPs30, Rule::Declaration,
         [](Shader& s) {
             Ps30Inputs(s);
             // 0xA4 selects .xyzz, and .z lies outside the declared .xy. The destination mask is
             // full, so all four selected components count as read.
             return s.I(O::Mov, {D(R::ColorOut, 0), S(R::Input, 0, 0xA4)}) + 2;
         }},
        {"cube lookup through v0.xy", kPs30, Rule::Declaration,
         [](Shader& s) {
             s.Dcl(UsageToken(Usage::TexCoord), D(R::Input, 0, 0x3));
             s.Dcl(SamplerToken(TextureType::Cube), D(R::Sampler, 0));
             // A cube lookup needs a three-component direction, so the type on the sampler's dcl
             // decides how much of v0 is read. The finding is on the coordinate at + 2, not on the
             // sampler.
             return s.I(O::Tex, {D(R::Temp, 0), S(R::Input, 0), S(R::Sampler, 0)}) + 2;
         }},
        {"vs_3_0 writes an undeclared output", kVs30, Rule::Declaration,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::Output, 2), S(R::Const, 0)}) + 1;
         }},
        {"vs_3_0 writes o1.z of o1.xy", kVs30, Rule::Declaration,
         [](Shader& s) {
             s.Dcl(UsageToken(Usage::TexCoord), D(R::Output, 1, 0x3));
             // The mask 0x7 contains .z, while o1 was declared with 0x3. The output is known, but
             // one component of it is not.
             return s.I(O::Mov, {D(R::Output, 1, 0x7), S(R::Const, 0)}) + 1;
         }},
        {"undeclared sampler", kPs30, Rule::Declaration,
         [](Shader& s) {
             Ps30Inputs(s);
             return s.I(O::Tex, {D(R::Temp, 0), S(R::Input, 0), S(R::Sampler, 1)}) + 3;
         }},
        {"undeclared vPos", kPs30, Rule::Declaration,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::ColorOut, 0), S(R::MiscType, 0)}) + 2;
         }},
        {"v0 declared twice", kVs20, Rule::Declaration,
         [](Shader& s) {
             s.Dcl(UsageToken(Usage::Position), D(R::Input, 0));
             // The second dcl is the one reported, even though its semantic differs from the
             // first.
             return s.Dcl(UsageToken(Usage::Normal), D(R::Input, 0));
         }},
        {"one semantic on two registers", kVs30, Rule::Declaration,
         [](Shader& s) {
             s.Dcl(UsageToken(Usage::TexCoord, 3), D(R::Output, 0));
             // TexCoord 3 goes to o0 and then to o1. The opposite arrangement, two semantics in
             // one register with separate masks, is legal and appears in the valid vs_3_0 program.
             return s.Dcl(UsageToken(Usage::TexCoord, 3), D(R::Output, 1));
         }},
        {"sampler without a texture type", kPs30, Rule::Declaration,
         [](Shader& s) { return s.Dcl(SamplerToken(TextureType::Unknown), D(R::Sampler, 0)) + 1; }},
        {"unknown usage", kVs20, Rule::Declaration, [](Shader& s) { return s.Dcl(0x8000000E, D(R::Input, 0)) + 1; }},
    });
}

TEST(ShaderValidator, DeclarationsComeFirst) {
    ExpectCaught({
        {"def after mov", kPs30, Rule::Order,
         [](Shader& s) {
             // Reads c1 while the def sets c0, so the position of the def is the one thing wrong.
             s.I(O::Mov, {D(R::ColorOut, 0), S(R::Const, 1)});
             return s.Def(0, 1, 1, 1, 1);
         }},
        {"dcl after mov", kVs11, Rule::Order,
         [](Shader& s) {
             s.I(O::Mov, {D(R::RastOut, 0), S(R::Const, 0)});
             return s.Dcl(UsageToken(Usage::Position), D(R::Input, 0));
         }},
    });
}

TEST(ShaderValidator, FlowControlStructure) {
    // Filler for bodies that need some instruction. Returning its index lets a case use it as the
    // expected position; the lambdas that call it capture it by value.
    const auto mov = [](Shader& s) { return s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)}); };
    // Blocks must nest, close with their own end instruction, and keep to one part of the program.
    // An if that is still open at the end is reported at the if, not at the end token.
    ExpectCaught({
        {"else without if", kVs20, Rule::FlowControl, [](Shader& s) { return s.I(O::Else, {}); }},
        {"if not closed", kVs20, Rule::FlowControl, [](Shader& s) { return s.I(O::If, {S(R::ConstBool, 0)}); }},
        {"two elses", kVs20, Rule::FlowControl,
         [](Shader& s) {
             s.I(O::If, {S(R::ConstBool, 0)});
             s.I(O::Else, {});
             const std::size_t at = s.I(O::Else, {});
             s.I(O::EndIf, {});
             return at;
         }},
        {"loop closed by endrep", kVs20, Rule::FlowControl,
         [](Shader& s) {
             s.I(O::Loop, {S(R::Loop, 0), S(R::ConstInt, 0)});
             // The endrep does not match the open loop. The endloop after it still closes that
             // loop, so the mismatch stays a single finding.
             const std::size_t at = s.I(O::EndRep, {});
             s.I(O::EndLoop, {});
             return at;
         }},
        {"straddling blocks", kVs20, Rule::FlowControl,
         [](Shader& s) {
             s.I(O::Rep, {S(R::ConstInt, 0)});
             s.I(O::If, {S(R::ConstBool, 0)});
             // The if opened inside the rep is still open here, so the endrep arrives too early
             // even though a rep does exist.
             const std::size_t at = s.I(O::EndRep, {});
             s.I(O::EndIf, {});
             return at;
         }},
        {"break outside a loop", kVs30, Rule::FlowControl, [](Shader& s) { return s.I(O::Break, {}); }},
        {"call of an undefined label", kVs20, Rule::FlowControl,
         [](Shader& s) {
             // l0 is defined and l1 is not, which shows that the number is looked up and not
             // merely the presence of some label.
             const std::size_t at = s.I(O::Call, {S(R::Label, 1)});
             s.I(O::Ret, {});
             s.I(O::Label, {S(R::Label, 0)});
             s.I(O::Ret, {});
             return at;
         }},
        {"label before the main ret", kVs20, Rule::FlowControl,
         [=](Shader& s) {
             mov(s);
             // A label may start only after the main program has ended with ret. Here it follows
             // the mov directly.
             const std::size_t at = s.I(O::Label, {S(R::Label, 0)});
             s.I(O::Ret, {});
             return at;
         }},
        {"subroutine without ret", kVs20, Rule::FlowControl,
         [=](Shader& s) {
             s.I(O::Call, {S(R::Label, 0)});
             s.I(O::Ret, {});
             s.I(O::Label, {S(R::Label, 0)});
             // With no closing ret to point at, the expected position is the last instruction of
             // the subroutine.
             return mov(s);
         }},
        {"ret inside if", kVs20, Rule::FlowControl,
         [](Shader& s) {
             s.I(O::If, {S(R::ConstBool, 0)});
             const std::size_t at = s.I(O::Ret, {});
             s.I(O::EndIf, {});
             return at;
         }},
        {"label defined twice", kVs20, Rule::FlowControl,
         [](Shader& s) {
             s.I(O::Call, {S(R::Label, 0)});
             s.I(O::Ret, {});
             s.I(O::Label, {S(R::Label, 0)});
             s.I(O::Ret, {});
             const std::size_t at = s.I(O::Label, {S(R::Label, 0)});
             s.I(O::Ret, {});
             return at;
         }},
        {"code after the main ret", kVs20, Rule::FlowControl,
         [=](Shader& s) {
             s.I(O::Ret, {});
             // After the main ret the next thing must be a label, so a bare mov belongs to no
             // routine.
             return mov(s);
         }},
        {"aL outside loop", kVs30, Rule::FlowControl,
         [](Shader& s) {
             // rep repeats without a counter register, so aL has no value inside it. vs_3_0 may
             // index c# by aL within a loop, as its valid program does.
             s.I(O::Rep, {S(R::ConstInt, 0)});
             const std::size_t at = s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0) | kRel, kAL});
             s.I(O::EndRep, {});
             return at;
         }},
        {"recursion", kVs30, Rule::FlowControl,
         [](Shader& s) {
             // l0 calls itself, but the expected position is the call in the main program, where
             // the chain starts, and not the inner one.
             const std::size_t at = s.I(O::Call, {S(R::Label, 0)});
             s.I(O::Ret, {});
             s.I(O::Label, {S(R::Label, 0)});
             s.I(O::Call, {S(R::Label, 0)});
             s.I(O::Ret, {});
             return at;
         }},
    });
}

TEST(ShaderValidator, NestingLimits) {
    // Opens depth blocks inside one another and then closes them all, so that nesting depth is the
    // one rule at stake. open holds the opcode followed by its operands. The result is the index
    // of the innermost opening, the first to pass the limit when depth is one over it.
    const auto nested = [](Shader& s, std::vector<std::uint32_t> open, Opcode close, int depth) {
        std::size_t deepest = 0;
        for (int i = 0; i < depth; ++i) {
            const std::vector<std::uint32_t> operands(open.begin() + 1, open.end());
            deepest = s.I(static_cast<Opcode>(open[0]), operands);
        }
        for (int i = 0; i < depth; ++i) s.I(close, {});
        return deepest;
    };
    const std::vector<std::uint32_t> rep = {static_cast<std::uint32_t>(O::Rep), S(R::ConstInt, 0)};
    const std::vector<std::uint32_t> ifb = {static_cast<std::uint32_t>(O::If), S(R::ConstBool, 0)};
    // The limits differ by model and by kind of block: one loop in vs_2_0 and four in vs_3_0, 16
    // static ifs in vs_2_0 and 24 in ps_3_0. Dynamic ifs in ps_3_0 also stop at 24.
    ExpectCaught({
        {"vs_2_0 rep in rep", kVs20, Rule::Nesting, [=](Shader& s) { return nested(s, rep, O::EndRep, 2); }},
        {"vs_3_0 five loops", kVs30, Rule::Nesting, [=](Shader& s) { return nested(s, rep, O::EndRep, 5); }},
        {"vs_2_0 17 static ifs", kVs20, Rule::Nesting, [=](Shader& s) { return nested(s, ifb, O::EndIf, 17); }},
        {"ps_3_0 25 static ifs", kPs30, Rule::Nesting, [=](Shader& s) { return nested(s, ifb, O::EndIf, 25); }},
        {"ps_3_0 25 dynamic ifs", kPs30, Rule::Nesting,
         [](Shader& s) {
             std::size_t deepest = 0;
             for (int i = 0; i < 25; ++i) deepest = s.I(O::IfC, {S(R::Const, 0, kX), S(R::Const, 1, kX)}, 1u << 16);
             for (int i = 0; i < 25; ++i) s.I(O::EndIf, {});
             return deepest;
         }},
        {"vs_2_0 calls two deep", kVs20, Rule::Nesting,
         [](Shader& s) {
             // The main program calls l0 and l0 calls l1, a depth of two where vs_2_0 allows one.
             // The finding is on the outer call, from which the chain begins.
             const std::size_t at = s.I(O::Call, {S(R::Label, 0)});
             s.I(O::Ret, {});
             s.I(O::Label, {S(R::Label, 0)});
             s.I(O::Call, {S(R::Label, 1)});
             s.I(O::Ret, {});
             s.I(O::Label, {S(R::Label, 1)});
             s.I(O::Ret, {});
             return at;
         }},
    });
    // At the limit: fine.
    for (const auto& [version, open, close, depth] :
         {std::tuple{kVs20, rep, O::EndRep, 1}, std::tuple{kVs30, rep, O::EndRep, 4},
          std::tuple{kVs20, ifb, O::EndIf, 16}, std::tuple{kPs30, ifb, O::EndIf, 24}}) {
        // Each depth is one less than in the failing case of the same kind, so together they fix
        // the limit exactly: 1 against 2, 4 against 5, 16 against 17 and 24 against 25.
        Shader s(version);
        nested(s, open, close, depth);
        EXPECT_TRUE(Validate(s.Tokens()).empty()) << Describe(Validate(s.Tokens()));
    }
}

// Writes are tracked by component along each path, and a component counts as written when it is
// certain to have been.
TEST(ShaderValidator, ReadBeforeWrite) {
    ExpectCaught({
        {"never written", kPs30, Rule::Uninitialized,
         [](Shader& s) {
             return s.I(O::Mov, {D(R::ColorOut, 0), S(R::Temp, 0)}) + 2;
         }},
        {"y of a written x", kPs30, Rule::Uninitialized,
         [](Shader& s) {
             s.I(O::Mov, {D(R::Temp, 0, 0x1), S(R::Const, 0)});
             return s.I(O::Mov, {D(R::ColorOut, 0), S(R::Temp, 0, 0x54)}) + 2;  // .xyyy
         }},
        {"written in one branch only", kPs30, Rule::Uninitialized,
         [](Shader& s) {
             s.I(O::If, {S(R::ConstBool, 0)});
             s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
             s.I(O::Else, {});
             // Leaves out .w. After endif just the components written in both branches remain: 0xF
             // and 0x7 have 0x7 in common, so the full read below lacks r0.w.
             s.I(O::Mov, {D(R::Temp, 0, 0x7), S(R::Const, 0)});
             s.I(O::EndIf, {});
             return s.I(O::Mov, {D(R::ColorOut, 0), S(R::Temp, 0)}) + 2;
         }},
        {"written in a loop that may not run", kVs30, Rule::Uninitialized,
         [](Shader& s) {
             s.I(O::Rep, {S(R::ConstInt, 0)});
             s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
             s.I(O::EndRep, {});
             // The loop count may be zero, so a write in the body cannot be relied on after
             // endrep.
             return s.I(O::Mov, {D(R::Temp, 1), S(R::Temp, 0)}) + 2;
         }},
        {"read earlier in the loop than written", kVs30, Rule::Uninitialized,
         [](Shader& s) {
             s.I(O::Rep, {S(R::ConstInt, 0)});
             // In the first iteration r0 has no value yet; the mov below helps from the second one
             // on. The finding is on r0, the first source, at + 2.
             const std::size_t at = s.I(O::Add, {D(R::Temp, 1), S(R::Temp, 0), S(R::Const, 0)});
             s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
             s.I(O::EndRep, {});
             return at + 2;
         }},
        {"predicated write", kPs30, Rule::Uninitialized,
         [](Shader& s) {
             s.I(O::SetP, {D(R::Predicate, 0), S(R::Const, 0), S(R::Const, 1)}, 1u << 16);
             // The setp above gives p0 a value, so the predicate is fine. The write itself may be
             // skipped for any component, so r0 still counts as unwritten.
             s.I(O::Mov, {D(R::Temp, 0), 0xB0E41000, S(R::Const, 0)}, kPredicated);
             return s.I(O::Mov, {D(R::ColorOut, 0), S(R::Temp, 0)}) + 2;
         }},
        {"written by a conditional call", kVs20, Rule::Uninitialized,
         [](Shader& s) {
             s.I(O::CallNz, {S(R::Label, 0), S(R::ConstBool, 0)});
             // Uses r0 after a callnz that may not be taken. The index is kept because the
             // subroutine has to follow the main ret.
             const std::size_t at = s.I(O::Mov, {D(R::RastOut, 0), S(R::Temp, 0)});
             s.I(O::Ret, {});
             s.I(O::Label, {S(R::Label, 0)});
             s.I(O::Mov, {D(R::Temp, 0), S(R::Const, 0)});
             s.I(O::Ret, {});
             return at + 2;
         }},
        {"subroutine reads what no caller wrote", kVs20, Rule::Uninitialized,
         [](Shader& s) {
             s.I(O::Call, {S(R::Label, 0)});
             s.I(O::Ret, {});
             s.I(O::Label, {S(R::Label, 0)});
             const std::size_t at = s.I(O::Mov, {D(R::RastOut, 0), S(R::Temp, 5)});
             s.I(O::Ret, {});
             return at + 2;
         }},
        {"a0 before mov a0", kVs11, Rule::Uninitialized,
         [](Shader& s) {
             // There is no index token in vs_1_1, so the missing a0 is reported at the constant
             // operand that depends on it.
             return s.I(O::Mov, {D(R::RastOut, 0), S(R::Const, 3) | kRel}) + 2;
         }},
        {"a0.y after mova a0.x", kVs20, Rule::Uninitialized,
         [](Shader& s) {
             s.I(O::MovA, {D(R::Addr, 0, 0x1), S(R::Const, 0, kX)});
             // The index token at + 3 selects a0.y, while the mova wrote .x alone. Address
             // components are tracked one by one like those of r#.
             return s.I(O::Mov, {D(R::RastOut, 0), S(R::Const, 3) | kRel, 0xB0550000}) + 3;
         }},
        {"p0 before setp", kPs30, Rule::Uninitialized,
         [](Shader& s) {
             // The predicate comes right after the destination, so + 2 is p0 and the constant is
             // at + 3.
             return s.I(O::Mov, {D(R::Temp, 0), 0xB0E41000, S(R::Const, 0)}, kPredicated) + 2;
         }},
        {"texkill of an unwritten register", kPs30, Rule::Uninitialized,
         [](Shader& s) { return s.I(O::TexKill, {D(R::Temp, 2)}) + 1; }},
        {"last matrix row unwritten", kVs20, Rule::Uninitialized,
         [](Shader& s) {
             s.Dcl(UsageToken(Usage::Position), D(R::Input, 0));
             // Fills r4, r5 and r6. The m4x4 also reads r7 as its fourth row, and the finding
             // lands on the operand that names the first row.
             for (std::uint32_t r = 4; r < 7; ++r) s.I(O::Mov, {D(R::Temp, r), S(R::Const, r)});
             return s.I(O::M4x4, {D(R::RastOut, 0), S(R::Input, 0), S(R::Temp, 4)}) + 3;
         }},
    });
    // Only the components a dp3 and a masked write read are needed.
    Shader s(kPs30);
    // r0.w stays unwritten on purpose. The dp3 reads .xyz, the write to oC0.x needs just r1.x, and
    // the last mov selects r0.z, so no missing component is touched.
    s.I(O::Mov, {D(R::Temp, 0, 0x7), S(R::Const, 0)});
    s.I(O::Dp3, {D(R::Temp, 1, 0x1), S(R::Temp, 0), S(R::Temp, 0)});
    s.I(O::Mov, {D(R::ColorOut, 0, 0x1), S(R::Temp, 1)});
    s.I(O::Mov, {D(R::ColorOut, 1), S(R::Temp, 0, kZ)});
    EXPECT_TRUE(Validate(s.Tokens()).empty()) << Describe(Validate(s.Tokens()));
}

TEST(ShaderValidator, InstructionSlots) {
    // Returns the index of the last mov. With a count one above the limit, that is the instruction
    // that crosses it and the place where the finding is expected.
    const auto movs = [](Shader& s, int count) {
        std::size_t last = 0;
        for (int i = 0; i < count; ++i) last = s.I(O::Mov, {D(R::RastOut, 0), S(R::Const, 0)});
        return last;
    };
    ValidatorOptions roomy;
    roomy.instructionSlots = 200;
    ExpectCaught({
        {"129 in vs_1_1", kVs11, Rule::Slots, [=](Shader& s) { return movs(s, 129); }},
        {"exp costs 10 in vs_1_1", kVs11, Rule::Slots,
         [](Shader& s) {
             std::size_t last = 0;
             // At 10 slots each, 12 of them take 120 of the 128 and fit; the 13th brings the total
             // to 130. The limit counts slots and not instructions.
             for (int i = 0; i < 13; ++i) last = s.I(O::Exp, {D(R::RastOut, 0), S(R::Const, 0, kW)});
             return last;
         }},
        {"257 in vs_2_0", kVs20, Rule::Slots, [=](Shader& s) { return movs(s, 257); }},
    });
    // Exactly 128 slots must pass, the other side of the 129 case above.
    Shader full(kVs11);
    movs(full, 128);
    EXPECT_TRUE(Validate(full.Tokens()).empty());
    Shader wider(kVs11);
    // 200 would be far over the model's own limit, so passing shows that the given option replaces
    // it, and that its value is inclusive.
    movs(wider, 200);
    EXPECT_TRUE(Validate(wider.Tokens(), roomy).empty());
}

TEST(ShaderValidator, ReservedConstants) {
    ValidatorOptions options;
    options.reservedConstants = {4, 5, 6, 7};
    ExpectCaught({{"def of a reserved c#", kPs30, Rule::ReservedConstant,
                   [](Shader& s) {
                       // c3 and c8 lie just outside the reserved c4 to c7, so a finding for either
                       // would show a range that is too wide. The one expected is on the
                       // destination of the c5 def.
                       s.Def(3, 0, 0, 0, 0);
                       const std::size_t at = s.Def(5, 0, 0, 0, 0);
                       s.Def(8, 0, 0, 0, 0);
                       return at + 1;
                   },
                   options}});
    // Reading a reserved constant is what the application expects.
    Shader s(kPs30);
    s.Def(8, 0, 0, 0, 0);
    s.I(O::Add, {D(R::ColorOut, 0), S(R::Const, 5), S(R::Const, 8)});
    EXPECT_TRUE(Validate(s.Tokens(), options).empty());
}

TEST(ShaderValidator, LoopCounts) {
    // A literal count must be from 0 to 255 and a step from -128 to 127, so 256 and 128 are the
    // first values too high. The finding is on the rep or loop that uses the constant, not on its
    // defi.
    ExpectCaught({
        {"rep 256 times", kVs20, Rule::Literal,
         [](Shader& s) {
             s.DefI(0, 256);
             const std::size_t at = s.I(O::Rep, {S(R::ConstInt, 0)});
             s.I(O::EndRep, {});
             return at;
         }},
        {"loop step 128", kPs30, Rule::Literal,
         [](Shader& s) {
             // Count 4 and start 0 are both fine, leaving the step as the one bad value.
             s.DefI(1, 4, 0, 128);
             const std::size_t at = s.I(O::Loop, {S(R::Loop, 0), S(R::ConstInt, 1)});
             s.I(O::EndLoop, {});
             return at;
         }},
    });
    // A bad count leaves the rest of the checks running.
    Shader s(kVs20);
    s.DefI(0, 300);
    s.I(O::Rep, {S(R::ConstInt, 0)});
    s.I(O::EndRep, {});
    // r0 is never written. This second, unrelated fault proves that checking goes on after the
    // literal one, and it comes second because it is later in the stream.
    s.I(O::Mov, {D(R::RastOut, 0), S(R::Temp, 0)});
    const std::vector<Finding> findings = Validate(s.Tokens());
    ASSERT_EQ(findings.size(), 2u) << Describe(findings);
    EXPECT_EQ(findings[1].rule, Rule::Uninitialized);
}

TEST(ShaderValidator, FindingsAreReadable) {
    Shader s(kPs30);
    s.I(O::Mov, {D(R::ColorOut, 0), S(R::Temp, 3, kY)});
    const std::vector<Finding> findings = Validate(s.Tokens());
    ASSERT_EQ(findings.size(), 1u);
    // Token 3 counts from the version at 0: mov is 1, the destination 2 and r3 is 3. The .y
    // swizzle repeats one component four times, but the message names it once.
    EXPECT_EQ(FormatFinding(findings[0]), "token 3: r3.y is read before it is written [uninitialized]");
}

}  // namespace
}  // namespace zeb9::bytecode
