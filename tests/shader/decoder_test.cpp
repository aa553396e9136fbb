// The decoder on the reference encodings and on streams broken in each way it reports.
#include "bytecode/decoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reference_streams.hpp"
#include "support/token_fixture.hpp"

namespace zeb9::bytecode {
namespace {

using namespace streams;

// On an error this records a failure and returns an empty Program, so a test must assert the
// instruction count before it indexes into the list.
Program MustDecode(const Tokens& tokens) {
    Result<Program> result = Decode(tokens);
    if (!result) {
        ADD_FAILURE() << result.error().message;
        return {};
    }
    return result.value();
}

TEST(ShaderDecoder, TexturedPixelShader) {
    const Program p = MustDecode(kTexturedPixelShader);
    EXPECT_EQ(p.version.kind, ShaderKind::Pixel);
    EXPECT_EQ(p.version.major, 3);
    EXPECT_EQ(p.version.minor, 0);
    ASSERT_EQ(p.instructions.size(), 5u);
    // Offsets count tokens from the version token at 0. The instructions take 6, 3, 3, 4 and 4
    // tokens from offset 1, which puts the end token at 1 + 20 = 21.
    EXPECT_EQ(p.endOffset, 21u);

    const Instruction& def = p.instructions[0];
    EXPECT_EQ(def.opcode, Opcode::Def);
    // The count includes the instruction token: one for it, one for the destination and four
    // literals.
    EXPECT_EQ(def.tokenCount, 6u);
    ASSERT_EQ(def.literalCount, 4);
    // Literals are kept as raw bits, not converted: 0x3F800000 is the float 1.0.
    EXPECT_EQ(def.literal[0], 0x3F800000u);
    EXPECT_EQ(def.literal[3], 0x3F800000u);

    const Instruction& input = p.instructions[1];
    EXPECT_EQ(input.offset, 7u);
    // Both are optional and are read through -> below, so the test stops here if either is absent.
    ASSERT_TRUE(input.dcl && input.dst);
    EXPECT_EQ(input.dcl->usage, static_cast<std::uint8_t>(Usage::TexCoord));
    EXPECT_EQ(input.dcl->usageIndex, 0);
    EXPECT_EQ(input.dst->type, RegisterType::Input);
    // Bit 0 of a write mask is x and bit 3 is w, so 0x3 is .xy.
    EXPECT_EQ(input.dst->writeMask, 0x3);

    const Instruction& sampler = p.instructions[2];
    ASSERT_TRUE(sampler.dcl && sampler.dst);
    EXPECT_EQ(sampler.dcl->textureType, static_cast<std::uint8_t>(TextureType::Tex2D));
    EXPECT_EQ(sampler.dst->type, RegisterType::Sampler);

    const Instruction& texld = p.instructions[3];
    EXPECT_EQ(texld.opcode, Opcode::Tex);
    EXPECT_EQ(texld.texldVariant(), TexldVariant::Plain);
    ASSERT_EQ(texld.src.size(), 2u);
    EXPECT_EQ(texld.src[0].type, RegisterType::Input);
    EXPECT_EQ(texld.src[1].type, RegisterType::Sampler);
    // The texld starts at 13, its destination is at 14 and its first source at 15, so the sampler
    // is at 16. An operand's offset counts from the start of the stream, not of the instruction.
    EXPECT_EQ(texld.src[1].offset, 16u);

    const Instruction& mul = p.instructions[4];
    ASSERT_TRUE(mul.dst);
    EXPECT_EQ(mul.dst->type, RegisterType::ColorOut);
    EXPECT_EQ(mul.src[1].type, RegisterType::Const);
    // Each entry is the index of the component read, so 0, 1, 2, 3 is .xyzw, the swizzle that
    // changes nothing.
    EXPECT_EQ(mul.src[1].swizzle, (std::array<std::uint8_t, 4>{0, 1, 2, 3}));
}

TEST(ShaderDecoder, Vs11RelativeAddressingTakesNoToken) {
    const Program p = MustDecode(kAddressedVertexShader);
    ASSERT_EQ(p.instructions.size(), 4u);
    EXPECT_EQ(p.instructions[1].opcode, Opcode::M4x4);
    EXPECT_EQ(p.instructions[1].tokenCount, 4u);

    const Instruction& setAddress = p.instructions[2];
    ASSERT_TRUE(setAddress.dst);
    EXPECT_EQ(setAddress.dst->type, RegisterType::Addr);
    EXPECT_EQ(setAddress.dst->writeMask, 0x1);
    // A single-component source such as .x is stored with that component repeated in the four
    // places.
    EXPECT_EQ(setAddress.src[0].swizzle, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

    const Instruction& read = p.instructions[3];
    // Instruction, destination and source make 3. Were an address token expected, as from vs_2_0
    // on, the decoder would take the end token that follows for an operand.
    EXPECT_EQ(read.tokenCount, 3u);
    ASSERT_TRUE(read.src[0].relative);
    // With no token to read, the decoder fills in the address register and component 0 itself, and
    // implicit tells this apart from an address that was read from the stream.
    EXPECT_TRUE(read.src[0].relative->implicit);
    EXPECT_EQ(read.src[0].relative->type, RegisterType::Addr);
    EXPECT_EQ(read.src[0].relative->component, 0);
    // The number stays the constant part of the index, which the address register's value is added
    // to.
    EXPECT_EQ(read.src[0].number, 4u);
    EXPECT_EQ(p.endOffset, 14u);
}

TEST(ShaderDecoder, LoopingVertexShader) {
    const Program p = MustDecode(kLoopingVertexShader);
    ASSERT_EQ(p.instructions.size(), 10u);
    const Instruction& defi = p.instructions[0];
    EXPECT_EQ(defi.opcode, Opcode::DefI);
    EXPECT_EQ(defi.dst->type, RegisterType::ConstInt);
    // The literals of a defi are integers, so the raw word is the value itself, unlike the float
    // bits of a def.
    EXPECT_EQ(defi.literal[0], 4u);
    EXPECT_EQ(p.instructions[2].dst->type, RegisterType::Output);
    EXPECT_EQ(p.instructions[3].dst->writeMask, 0x3);
    EXPECT_EQ(p.instructions[5].opcode, Opcode::Rep);
    EXPECT_EQ(p.instructions[5].src[0].type, RegisterType::ConstInt);
    EXPECT_EQ(p.instructions[7].opcode, Opcode::EndRep);
    EXPECT_EQ(p.instructions[7].offset, 25u);
}

// ps_1_x has no length field: tex and texcoord take no source below ps_1_4 and one from it,
// and the co-issue bit marks the second of a pair.
TEST(ShaderDecoder, Ps1xOperandsAndCoIssue) {
    // Without a length the decoder must know the operand count from opcode and model. One operand
    // too many for tex would take the instruction token 0x00000040 for a parameter. The last
    // instruction, 0x40000001, is opcode 1 with the co-issue bit 30 set.
    const Program ps11 =
        MustDecode(Stream(kPs11, {0x00000042, 0xB00F0000, 0x00000040, 0xB00F0001, 0x00000005, 0x80070000, 0xB0E40000,
                                  0xA0E40000, 0x40000001, 0x80080000, 0xB0E40001}));
    ASSERT_EQ(ps11.instructions.size(), 4u);
    EXPECT_EQ(ps11.instructions[0].opcode, Opcode::Tex);
    EXPECT_TRUE(ps11.instructions[0].src.empty());
    EXPECT_EQ(ps11.instructions[1].opcode, ps1::TexCoord);
    EXPECT_EQ(ps11.instructions[1].tokenCount, 2u);
    EXPECT_FALSE(ps11.instructions[2].coIssue);
    EXPECT_TRUE(ps11.instructions[3].coIssue);
    EXPECT_EQ(ps11.instructions[3].dst->writeMask, 0x8);

    // The same opcode 0x42 now takes a source. In parameter tokens bits 24 to 27 hold the source
    // modifier or the destination's shift: the A of 0xBAF40001 is Dw, and the 3 of 0x830F0000 is
    // the shift checked below, a scale by 2^3 = 8.
    const Program ps14 =
        MustDecode(Stream(kPs14, {0x00000042, 0x800F0001, 0xBAF40001, 0x0000FFFD, 0x00000001, 0x830F0000, 0x80550001}));
    ASSERT_EQ(ps14.instructions.size(), 3u);
    ASSERT_EQ(ps14.instructions[0].src.size(), 1u);
    EXPECT_EQ(ps14.instructions[0].src[0].modifier, SourceModifier::Dw);
    EXPECT_EQ(ps14.instructions[1].opcode, ps1::Phase);
    // A phase has neither destination nor sources, so the next instruction starts right after it.
    EXPECT_EQ(ps14.instructions[1].tokenCount, 1u);
    EXPECT_EQ(ps14.instructions[2].dst->shift, 3);
}

TEST(ShaderDecoder, RelativeAddressTokens) {
    // One mov with a relative operand. inDestination says which operand carries the address,
    // indexType and component describe the address token, and number is the constant part of the
    // index.
    struct Case {
        const char* name;
        std::uint32_t version;
        Tokens body;
        bool inDestination;
        RegisterType indexType;
        std::uint8_t component;
        std::uint32_t number;
    };
    // In the first case 0xA1002005 has modifier 1 for the minus, 0x2000 for relative and 5 as its
    // number, and the FF swizzle of 0xB0FF0000 selects w, component 3. A register type is split
    // over bits 28 to 30 and 11 to 12: for 0xF0E40800 that is 7 + 8 = 15, the loop register.
    const Case cases[] = {
        {"vs_2_0 -c0[a0.w+5].x",
         kVs20,
         {0x03000001, 0x800F0000, 0xA1002005, 0xB0FF0000},
         false,
         RegisterType::Addr,
         3,
         5},
        {"vs_3_0 c0[aL]", kVs30, {0x03000001, 0x800F0000, 0xA0E42000, 0xF0E40800}, false, RegisterType::Loop, 0, 0},
        {"vs_3_0 o[a0.x + 12]",
         kVs30,
         {0x03000001, 0xE00F200C, 0xB0000000, 0x80E40000},
         true,
         RegisterType::Addr,
         0,
         12},
        {"ps_3_0 v[aL + 12]",
         kPs30,
         {0x03000001, 0x800F0000, 0x90E4200C, 0xF0E40800},
         false,
         RegisterType::Loop,
         0,
         12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Program p = MustDecode(Stream(c.version, c.body));
        ASSERT_EQ(p.instructions.size(), 1u);
        const Instruction& mov = p.instructions[0];
        EXPECT_EQ(mov.tokenCount, 4u);
        const std::optional<RelativeAddress>& rel = c.inDestination ? mov.dst->relative : mov.src[0].relative;
        const std::uint32_t number = c.inDestination ? mov.dst->number : mov.src[0].number;
        ASSERT_TRUE(rel);
        EXPECT_FALSE(rel->implicit);
        EXPECT_EQ(rel->type, c.indexType);
        EXPECT_EQ(rel->component, c.component);
        // The address token directly follows the operand it belongs to. With the mov at 1 and its
        // destination at 2, it is at 3 for the destination, or at 4 after a source at 3.
        EXPECT_EQ(rel->offset, c.inDestination ? 3u : 4u);
        EXPECT_EQ(number, c.number);
        // The source after a relative destination still decodes.
        if (c.inDestination) {
            EXPECT_EQ(mov.src[0].type, RegisterType::Temp);
        }
    }
}

TEST(ShaderDecoder, PredicateTokenSitsBetweenDestinationAndSources) {
    // In 0x14000002 bit 28 marks the instruction as predicated and the length 4 counts the
    // predicate token. The D in 0xBDE41000 is the modifier Not.
    const Program p = MustDecode(Stream(kPs30, {0x14000002, 0x800F0002, 0xBDE41000, 0x80E40002, 0x80E40003}));
    ASSERT_EQ(p.instructions.size(), 1u);
    const Instruction& add = p.instructions[0];
    EXPECT_TRUE(add.predicated);
    ASSERT_TRUE(add.predicate);
    EXPECT_EQ(add.predicate->type, RegisterType::Predicate);
    EXPECT_EQ(add.predicate->modifier, SourceModifier::Not);
    // The predicate has a field of its own, so src holds just the two operands of the add, r2 and
    // r3. Left among the sources, it would shift their indices by one.
    ASSERT_EQ(add.src.size(), 2u);
    EXPECT_EQ(add.src[0].number, 2u);
    EXPECT_EQ(add.src[1].number, 3u);
}

TEST(ShaderDecoder, Controls) {
    struct Case {
        std::uint32_t instruction;
        Tokens operands;
        Opcode opcode;
        std::uint8_t controls;
    };
    // The controls are bits 16 to 23 of the instruction token: 0x02030029 is length 2, controls 3,
    // opcode 0x29. They mean a comparison for if, break and setp, but choose the variant for
    // texld.
    const Case cases[] = {
        {0x02030029, {0x80E40000, 0x80E40001}, Opcode::IfC, 3},               // if_ge
        {0x0205002D, {0x80E40000, 0x80E40001}, Opcode::BreakC, 5},            // break_ne
        {0x0301005E, {0xB00F1000, 0x80E40000, 0x80E40001}, Opcode::SetP, 1},  // setp_gt
        {0x03010042, {0x800F0000, 0x90E40000, 0xA0E40800}, Opcode::Tex, 1},   // texldp
        {0x03020042, {0x800F0000, 0x90E40000, 0xA0E40800}, Opcode::Tex, 2},   // texldb
    };
    for (const Case& c : cases) {
        Tokens body = c.operands;
        // The instruction token goes in front of its operands, whose count already equals its
        // length field.
        body.insert(body.begin(), c.instruction);
        const Program p = MustDecode(Stream(kPs30, body));
        ASSERT_EQ(p.instructions.size(), 1u);
        EXPECT_EQ(p.instructions[0].opcode, c.opcode);
        EXPECT_EQ(p.instructions[0].controls, c.controls);
    }
    const Program setp = MustDecode(Stream(kPs30, {0x0301005E, 0xB00F1000, 0x80E40000, 0x80E40001}));
    EXPECT_EQ(setp.instructions[0].comparison(), Comparison::Gt);
}

TEST(ShaderDecoder, SinCosSourceCountFollowsTheModel) {
    // In shader model 2 sincos takes two more sources after the angle, so its length is 4 with the
    // destination; in model 3 it is 2.
    const Program sm2 = MustDecode(Stream(kVs20, {0x04000025, 0x800F0000, 0x80E40001, 0x80E40002, 0x80E40003}));
    // If decoding failed the program is empty, and at(0) then throws, which the test framework
    // reports as a failure, where plain indexing would be undefined.
    EXPECT_EQ(sm2.instructions.at(0).src.size(), 3u);
    const Program sm3 = MustDecode(Stream(kVs30, {0x02000025, 0x800F0000, 0x80E40001}));
    EXPECT_EQ(sm3.instructions.at(0).src.size(), 1u);
}

TEST(ShaderDecoder, FlowControlOperands) {
    // loop aL, i0; label l3 via call; callnz l0, !b0; endloop; ret
    const Program p = MustDecode(Stream(kVs30, {0x0200001B, 0xF0E40800, 0xF0E40000, 0x01000019, 0xA0E41003, 0x0200001A,
                                                0xA0E41000, 0xEDE40800, 0x0000001D, 0x0000001C}));
    ASSERT_EQ(p.instructions.size(), 5u);
    // The loop register comes first in the text, yet it is decoded as a source, since loop has no
    // destination; the integer constant is then src[1].
    EXPECT_EQ(p.instructions[0].src[0].type, RegisterType::Loop);
    EXPECT_EQ(p.instructions[0].src[1].type, RegisterType::ConstInt);
    EXPECT_EQ(p.instructions[1].labelNumber(), 3u);
    // The condition of callnz follows the label, so it is the second source, and its negation is
    // an ordinary source modifier, the D in 0xEDE40800.
    EXPECT_EQ(p.instructions[2].src[1].modifier, SourceModifier::Not);
    EXPECT_FALSE(p.instructions[3].dst);
    EXPECT_TRUE(p.instructions[4].src.empty());
}

TEST(ShaderDecoder, CommentsAreKeptAndSkipped) {
    const Program p =
        MustDecode(Stream(kVs20, {0x0002FFFE, 0x42415443, 0x0000FFFF, 0x02000001, 0x800F0000, 0xA0E40000, 0x0000FFFE}));
    // The comment's word count sits above the 0xFFFE: 0x0002FFFE at 1 covers words 2 and 3, so the
    // mov begins at 4, and the empty comment after its three tokens is at 7.
    ASSERT_EQ(p.comments.size(), 2u);
    EXPECT_EQ(p.comments[0].offset, 1u);
    // A comment word may look like an end token.
    EXPECT_EQ(p.comments[0].words, (Tokens{0x42415443, 0x0000FFFF}));
    EXPECT_EQ(p.comments[1].offset, 7u);
    EXPECT_TRUE(p.comments[1].words.empty());
    ASSERT_EQ(p.instructions.size(), 1u);
    EXPECT_EQ(p.instructions[0].offset, 4u);
}

TEST(ShaderDecoder, StopsAtTheEndToken) {
    // An empty body leaves the version at 0 and the end token at 1. The two words added behind it
    // are counted but not decoded, so 0xDEADBEEF raises no error.
    Tokens tokens = Stream(kPs30, {});
    tokens.push_back(0);
    tokens.push_back(0xDEADBEEF);
    const Program p = MustDecode(tokens);
    EXPECT_EQ(p.endOffset, 1u);
    EXPECT_EQ(p.trailingTokens, 2u);
}

TEST(ShaderDecoder, Malformed) {
    // The expected offset is that of the instruction for a truncated or mismatched one, that of
    // the parameter for a bad parameter, and the size of the stream when the end token is missing.
    struct Case {
        const char* name;
        Tokens tokens;
        DecodeErrorKind kind;
        std::size_t offset;
        std::string message;  // checked when not empty
    };
    // Running into the end token counts as truncation even if the buffer goes on: a length of 3 at
    // token 1 reaches token 4, which is the end. In "comment eats the end token" the two words are
    // tokens 2 and 3, so the end token is taken as comment data and the search fails at 4. The
    // uncounted predicate gives length 3 against four operand tokens.
    const Case cases[] = {
        {"empty", {}, DecodeErrorKind::BadVersion, 0, ""},
        {"not a version",
         {0x12340300, kEnd},
         DecodeErrorKind::BadVersion,
         0,
         "bad version token 0x12340300 at token 0: not a vertex or pixel shader version"},
        {"vs_4_0",
         {0xFFFE0400, kEnd},
         DecodeErrorKind::UnsupportedVersion,
         0,
         "unsupported version vs_4_0 (0xFFFE0400) at token 0"},
        {"ps_0_9", {0xFFFF0009, kEnd}, DecodeErrorKind::UnsupportedVersion, 0, ""},
        {"sm2 truncated",
         {kPs30, 0x03000002, 0x800F0000, 0x80E40000},
         DecodeErrorKind::Truncated,
         1,
         "instruction runs past the end at token 1"},
        {"sm2 length over the end token",
         {kPs30, 0x03000002, 0x800F0000, 0x80E40000, kEnd},
         DecodeErrorKind::Truncated,
         1,
         ""},
        {"vs_1_1 truncated",
         {kVs11, 0x00000001, 0x800F0000, 0xA0E40000, 0x00000002, 0x800F0000, 0x80E40001},
         DecodeErrorKind::Truncated,
         4,
         "instruction runs past the end at token 4"},
        {"vs_1_1 operand is the end token",
         {kVs11, 0x00000002, 0x800F0000, 0x80E40001, kEnd},
         DecodeErrorKind::Truncated,
         1,
         ""},
        {"vs_1_1 def cut short", {kVs11, 0x00000051, 0xA00F0000, 0, 0, kEnd}, DecodeErrorKind::Truncated, 1, ""},
        {"unknown opcode",
         {kPs30, 0x00000031, kEnd},
         DecodeErrorKind::UnknownOpcode,
         1,
         "unknown opcode 0x0031 at token 1"},
        {"unknown opcode past a known one",
         {kVs20, 0x02000001, 0x800F0000, 0xA0E40000, 0x01000039, 0x800F0000, kEnd},
         DecodeErrorKind::UnknownOpcode,
         4,
         ""},
        {"no end token", {kPs30, 0x02000001, 0x800F0000, 0xA0E40000}, DecodeErrorKind::MissingEnd, 4, ""},
        {"version only", {kVs30}, DecodeErrorKind::MissingEnd, 1, ""},
        {"oversized comment",
         {kPs30, 0x0004FFFE, 1, 2, kEnd},
         DecodeErrorKind::CommentPastEnd,
         1,
         "comment of 4 words at token 1 runs past the end"},
        {"comment eats the end token", {kPs30, 0x0002FFFE, 1, kEnd}, DecodeErrorKind::MissingEnd, 4, ""},
        {"length short of a relative token",
         {kVs20, 0x02000001, 0x800F0000, 0xA0E42000, 0xB0000000, kEnd},
         DecodeErrorKind::LengthMismatch,
         1,
         ""},
        {"length past the operands",
         {kPs30, 0x03000001, 0x800F0000, 0xA0E40000, 0x80E40000, kEnd},
         DecodeErrorKind::LengthMismatch,
         1,
         "instruction length field does not match its operands at token 1: length 3, operands 2"},
        {"predicate token not counted",
         {kPs30, 0x13000002, 0x800F0002, 0xBDE41000, 0x80E40002, 0x80E40003, kEnd},
         DecodeErrorKind::LengthMismatch,
         1,
         ""},
        {"sincos with SM3 length in vs_2_0",
         {kVs20, 0x02000025, 0x800F0000, 0x80E40001, kEnd},
         DecodeErrorKind::LengthMismatch,
         1,
         ""},
        {"parameter without bit 31",
         {kPs30, 0x02000001, 0x000F0000, 0xA0E40000, kEnd},
         DecodeErrorKind::BadParameter,
         2,
         ""},
        {"vs_1_1 instruction read as a source",
         {kVs11, 0x00000002, 0x800F0000, 0x00000001, 0x80E40000, kEnd},
         DecodeErrorKind::BadParameter,
         3,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<Program> result = Decode(c.tokens);
        // There is no error to read from a result that succeeded, so the test stops here first.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(result.error().offset, c.offset);
        if (!c.message.empty()) {
            EXPECT_EQ(result.error().message, c.message);
        }
    }
}

// Every proper prefix of a good stream is an error located inside the prefix,
// read from a buffer of exactly that size.
TEST(ShaderDecoder, EveryPrefixFailsWithinItself) {
    for (const Tokens* whole : {&kTexturedPixelShader, &kAddressedVertexShader, &kLoopingVertexShader}) {
        // Size 0 is included, which fails on the version, and the whole stream is left out, as it
        // decodes.
        for (std::size_t size = 0; size < whole->size(); ++size) {
            const Tokens prefix(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(size));
            const Result<Program> result = Decode(prefix);
            ASSERT_FALSE(result) << "prefix of " << size;
            // The bound is inclusive because a missing end token is reported at the first position
            // past the data: a stream of the version alone fails at offset 1 with size 1.
            EXPECT_LE(result.error().offset, size);
        }
    }
}

// The made fixtures are one comment before the end token; a capture is a whole shader,
// which ends at its size.
TEST(ShaderDecoder, FixturesAreCommentOnlyButCaptures) {
    for (const std::string& name : test::TokenFixtureNames()) {
        SCOPED_TRACE(name);
        const test::TokenFixture fixture = test::LoadTokenFixture(name);
        const Result<Program> result = Decode(fixture.tokens);
        ASSERT_TRUE(result) << result.error().message;
        if (fixture.kind == test::FixtureKind::Capture) {
            EXPECT_FALSE(result->instructions.empty());
            EXPECT_EQ(result->trailingTokens, 0u);
            // endOffset is an index, so one more gives the token count, and four bytes a token
            // make the size. A capture thus ends exactly at its end token.
            EXPECT_EQ(result->endOffset + 1, fixture.sizeInBytes / 4);
            // The checks below describe a stream with one comment and no instructions, which a
            // real shader does not meet.
            continue;
        }
        EXPECT_TRUE(result->instructions.empty());
        ASSERT_EQ(result->comments.size(), 1u);
        // The version token and the comment's own token come before the words, so with the end
        // token at 10 the comment holds 8 words. This also shows that nothing lies between the
        // comment and the end.
        EXPECT_EQ(result->comments[0].words.size(), result->endOffset - 2);
        // Words after the end token (the "-plus4" fixtures) are not read.
        EXPECT_EQ(result->endOffset + 1 + result->trailingTokens, fixture.tokens.size());
        EXPECT_EQ(result->trailingTokens, name.find("-plus4") != std::string::npos ? 1u : 0u);
    }
}

}  // namespace
}  // namespace zeb9::bytecode
