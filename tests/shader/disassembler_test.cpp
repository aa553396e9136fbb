// Assembly text for the reference encodings: what the conventional assembler
// turns back into the same tokens.
#include "bytecode/disassembler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "reference_streams.hpp"
#include "support/token_fixture.hpp"

namespace zeb9::bytecode {
namespace {

using namespace streams;

// Folds both outcomes of Disassemble into one string, so a stream that fails to decode shows up in
// a text comparison as "error: " and the decoder's message. The value is read only after the
// success check.
std::string Text(const Tokens& tokens) {
    const Result<std::string> text = Disassemble(tokens);
    if (!text) return "error: " + text.error().message;
    return text.value();
}

// One expected line of assembly. The body holds the instruction's tokens without the version token
// in front of it, which Stream receives separately.
struct LineCase {
    std::uint32_t version;
    Tokens body;
    const char* line;
};

// Disassembles each body as a program of its own and compares the whole text, model line included.
// The model line is rebuilt here from the version token, so a case names its model once.
void ExpectLines(const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases) {
        const Tokens tokens = Stream(c.version, c.body);
        Version version;
        // The high half of the version token tells the two kinds apart: 0xFFFF0200 is a pixel
        // shader, 0xFFFE0201 a vertex shader.
        version.kind = (c.version >> 16) == 0xFFFF ? ShaderKind::Pixel : ShaderKind::Vertex;
        // The narrowing cast drops the kind bits that the shift leaves behind: 0xFFFE0201 >> 8 is
        // 0xFFFE02, of which 0x02 stays as the major version. The line below keeps the low byte,
        // 0x01, in the same way.
        version.major = static_cast<std::uint8_t>(c.version >> 8);
        version.minor = static_cast<std::uint8_t>(c.version);
        // Equality, not a search: an extra line or a trailing note after the instruction fails the
        // case too.
        EXPECT_EQ(Text(tokens), ModelName(version) + "\n" + c.line + "\n");
    }
}

// In these vs_1_1 tokens the length bits of the instruction word stay zero, so the operand count
// follows from the opcode. A swizzle byte is read two bits at a time from the bottom: 0x1B is 3,
// 2, 1, 0, hence r1.wzyx, and 0xF0 is 0, 0, 3, 3, hence r2.xxww. A mask takes one bit per
// component from x up, so 0x9 is .xw.
TEST(ShaderDisassembler, Vs11Instructions) {
    // Bit 0x2000 marks relative addressing, and in this model it brings no extra token: 0xA0E42003
    // alone is c[a0.x + 3]. With offset 0 the text is c0[a0.x]. Full masks and identity swizzles
    // are left out of the text, and a replicated swizzle shrinks to one letter.
    ExpectLines({
        {kVs11, {0x00000002, 0x800F0000, 0x80E40001, 0x80E40002}, "add r0, r1, r2"},
        {kVs11, {0x00000009, 0x80090000, 0x801B0001, 0x80F00002}, "dp4 r0.xw, r1.wzyx, r2.xxww"},
        {kVs11, {0x00000002, 0x800F0000, 0x81000000, 0x81E40001}, "add r0, -r0.x, -r1"},
        {kVs11, {0x00000001, 0xC00F0000, 0xA0E40000}, "mov oPos, c0"},
        {kVs11, {0x00000001, 0xE00F0005, 0xA0E40000}, "mov oT5, c0"},
        {kVs11, {0x00000001, 0xD00F0001, 0xA0E40000}, "mov oD1, c0"},
        {kVs11, {0x00000001, 0xC00F0001, 0xA0000000}, "mov oFog, c0.x"},
        {kVs11, {0x00000001, 0xC0010002, 0xA0000001}, "mov oPts.x, c1.x"},
        {kVs11, {0x00000051, 0xA00F000C, 0x00000000, 0xBF800000, 0xBF000000, 0x44800000}, "def c12, 0, -1, -0.5, 1024"},
        {kVs11, {0x00000001, 0x800F0000, 0xA0E42000}, "mov r0, c0[a0.x]"},
        {kVs11, {0x00000001, 0x800F0000, 0xA0E42003}, "mov r0, c[a0.x + 3]"},
        {kVs11, {0x00000001, 0xD00F0000, 0xA0E4200C}, "mov oD0, c[a0.x + 12]"},
        {kVs11, {0x00000001, 0xB0010000, 0x80000000}, "mov a0.x, r0.x"},
        {kVs11, {0x0000001F, 0x80000000, 0x900F0000}, "dcl_position0 v0"},
        {kVs11, {0x0000001F, 0x800C0003, 0x900F0001}, "dcl_normal12 v1"},
        {kVs11, {0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000}, "m4x4 oPos, v0, c0"},
        {kVs11, {0x00000003, 0x80070001, 0x80C90002, 0xA0540003}, "sub r1.xyz, r2.yzxw, c3.xyyy"},
    });
}

// From this model on, bits 24 to 27 of the instruction word count the operand tokens. A relative
// operand therefore adds one: 0x03000001 covers the destination, the source and the address token.
// In 0xB0FF0000 the swizzle 0xFF selects a0.w.
TEST(ShaderDisassembler, Vs20Instructions) {
    // Register types above 7 are split over the token: three low bits at 28 and two high bits at
    // 11. So 0xE00F0800 is type 6 + 8 = 14, printed as b0, and 0xA0E41000 is type 2 + 16 = 18,
    // printed as l0.
    ExpectLines({
        {kVs20, {0x03000009, 0xC00F0000, 0x90E40000, 0xA0E40000}, "dp4 oPos, v0, c0"},
        {kVs20, {0x04000012, 0x800F0000, 0x90E40000, 0xA0E40000, 0x80E40001}, "lrp r0, v0, c0, r1"},
        {kVs20, {0x0200002E, 0xB0020000, 0xA0AA0000}, "mova a0.y, c0.z"},
        {kVs20, {0x04000025, 0x800F0000, 0x80E40001, 0x80E40002, 0x80E40003}, "sincos r0, r1, r2, r3"},
        {kVs20, {0x03000001, 0x800F0000, 0xA0E42000, 0xB0000000}, "mov r0, c0[a0.x]"},
        {kVs20, {0x03000001, 0x800F0000, 0xA1002005, 0xB0FF0000}, "mov r0, -c[a0.w + 5].x"},
        {kVs20, {0x0200001F, 0x80000003, 0x900F0001}, "dcl_normal0 v1"},
        {kVs20, {0x05000030, 0xF00F0000, 0xFFFFFFFF, 0x00000001, 0x0000000A, 0x00000000}, "defi i0, -1, 1, 10, 0"},
        {kVs20, {0x0200002F, 0xE00F0800, 0x00000001}, "defb b0, true"},
        {kVs20, {0x0200002F, 0xE00F0803, 0x00000000}, "defb b3, false"},
        {kVs20, {0x01000026, 0xF0E40001}, "rep i1"},
        {kVs20, {0x00000027}, "endrep"},
        {kVs20, {0x0200001B, 0xF0E40800, 0xF0E40000}, "loop aL, i0"},
        {kVs20, {0x0000001D}, "endloop"},
        {kVs20, {0x01000028, 0xE0E40800}, "if b0"},
        {kVs20, {0x01000028, 0xEDE40801}, "if !b1"},
        {kVs20, {0x0000002A}, "else"},
        {kVs20, {0x0000002B}, "endif"},
        {kVs20, {0x01000019, 0xA0E41000}, "call l0"},
        {kVs20, {0x0200001A, 0xA0E41002, 0xE0E40800}, "callnz l2, b0"},
        {kVs20, {0x0100001E, 0xA0E41007}, "label l7"},
        {kVs20, {0x0000001C}, "ret"},
        {kVs20, {0x00000000}, "nop"},
    });
}

// A relative destination has its address token directly behind it, before the sources: in the
// o[a0.x + 12] row, 0xB0000000 belongs to 0xE00F200C and 0x80E40000 is r0.
TEST(ShaderDisassembler, Vs30Instructions) {
    // Result modifiers start at bit 20, so 0x801F0000 is a full mask plus _sat. Source modifiers
    // start at bit 24: 11 prints as r1_abs and 12 as -r1_abs. A dcl's usage index starts at bit
    // 16, which makes 0x800C0005 texcoord12.
    ExpectLines({
        {kVs30, {0x02000025, 0x80030000, 0x80000001}, "sincos r0.xy, r1.x"},
        {kVs30, {0x0300005F, 0x800F0000, 0x90E40000, 0xA0E40800}, "texldl r0, v0, s0"},
        {kVs30, {0x03000002, 0x801F0000, 0x80E40000, 0x80E40001}, "add_sat r0, r0, r1"},
        {kVs30, {0x0200002E, 0xB0110000, 0x80E40001}, "mova_sat a0.x, r1"},
        {kVs30, {0x03000001, 0x800F0000, 0xA0E42000, 0xF0E40800}, "mov r0, c0[aL]"},
        {kVs30, {0x03000001, 0xE00F200C, 0xB0000000, 0x80E40000}, "mov o[a0.x + 12], r0"},
        {kVs30, {0x03000001, 0xE003200C, 0xF0E40800, 0x80E40000}, "mov o[aL + 12].xy, r0"},
        {kVs30, {0x02000001, 0xE0030003, 0x80E40000}, "mov o3.xy, r0"},
        {kVs30, {0x0200001F, 0x80000005, 0xE0030003}, "dcl_texcoord0 o3.xy"},
        {kVs30, {0x0200001F, 0x800C0005, 0xE00F000B}, "dcl_texcoord12 o11"},
        {kVs30, {0x0200001F, 0x80000000, 0xE00F0000}, "dcl_position0 o0"},
        {kVs30, {0x0200001F, 0x8001000A, 0xE00F0002}, "dcl_color1 o2"},
        {kVs30, {0x0200001F, 0xA0000000, 0xA00F0801}, "dcl_volume s1"},
        {kVs30, {0x0200001F, 0x98000000, 0xA00F0802}, "dcl_cube s2"},
        {kVs30, {0x02000023, 0x800F0000, 0x8BE40001}, "abs r0, r1_abs"},
        {kVs30, {0x02000001, 0x800F0000, 0x8C000001}, "mov r0, -r1_abs.x"},
    });
}

// Bits 16 and up of the instruction word choose a variant of one opcode: for 0x42, 0 is texld, 1
// texldp and 2 texldb; for comparisons, 0x02030029 is if_ge and 0x0205002D is break_ne.
TEST(ShaderDisassembler, Ps30Instructions) {
    // Bit 28 marks a predicated instruction, whose predicate token sits between destination and
    // sources and counts towards the length: 0x14000002 has four operand tokens, of which
    // 0xBDE41000 prints as (!p0) in front of the opcode.
    ExpectLines({
        {kPs30, {0x02000001, 0x800F0000, 0x90E41000}, "mov r0, vPos"},
        {kPs30, {0x02000001, 0x800F0000, 0x90E41001}, "mov r0, vFace"},
        {kPs30, {0x03000002, 0x802F0000, 0x80E40000, 0x80E40001}, "add_pp r0, r0, r1"},
        {kPs30,
         {0x0500005D, 0x802F0000, 0x80E40001, 0x80E40002, 0x80E40003, 0x80E40004},
         "texldd_pp r0, r1, r2, r3, r4"},
        {kPs30, {0x03000002, 0x800F0803, 0x80E40000, 0x80E40001}, "add oC3, r0, r1"},
        {kPs30, {0x02000001, 0x900F0800, 0xA0000000}, "mov oDepth, c0.x"},
        {kPs30, {0x0200001F, 0x90000000, 0xA04F0800}, "dcl_2d_centroid s0"},
        {kPs30, {0x0200001F, 0x90000000, 0xA00F0800}, "dcl_2d s0"},
        {kPs30, {0x0200001F, 0x80000005, 0x90030000}, "dcl_texcoord0 v0.xy"},
        {kPs30, {0x0200001F, 0x80050003, 0x900F0000}, "dcl_normal5 v0"},
        {kPs30, {0x0200001F, 0x80000005, 0x904F0000}, "dcl_texcoord0_centroid v0"},
        {kPs30, {0x0200001F, 0x80000000, 0x90031000}, "dcl vPos.xy"},
        {kPs30, {0x0200001F, 0x80000000, 0x90011001}, "dcl vFace.x"},
        {kPs30, {0x03000042, 0x800F0000, 0x90E40000, 0xA0E40800}, "texld r0, v0, s0"},
        {kPs30, {0x03010042, 0x800F0000, 0x90E40000, 0xA0E40801}, "texldp r0, v0, s1"},
        {kPs30, {0x03020042, 0x800F0000, 0x80E40002, 0xA0E40800}, "texldb r0, r2, s0"},
        {kPs30, {0x03000005, 0x80070000, 0x80E40000, 0xA0000001}, "mul r0.xyz, r0, c1.x"},
        {kPs30, {0x02000001, 0x800F0800, 0x80E40001}, "mov oC0, r1"},
        {kPs30, {0x02030029, 0x80000000, 0xA0550003}, "if_ge r0.x, c3.y"},
        {kPs30, {0x0205002D, 0x80E40000, 0x80E40001}, "break_ne r0, r1"},
        {kPs30, {0x0301005E, 0xB00F1000, 0x80E40000, 0x80E40001}, "setp_gt p0, r0, r1"},
        {kPs30, {0x01000060, 0xB0FF1000}, "breakp p0.w"},
        {kPs30, {0x01000028, 0xB0001000}, "if p0.x"},
        {kPs30, {0x14000002, 0x800F0002, 0xBDE41000, 0x80E40002, 0x80E40003}, "(!p0) add r2, r2, r3"},
        {kPs30, {0x13000001, 0x80010000, 0xB0551000, 0xA0000000}, "(p0.y) mov r0.x, c0.x"},
        {kPs30, {0x03000001, 0x800F0000, 0x90E4200C, 0xF0E40800}, "mov r0, v[aL + 12]"},
        {kPs30, {0x01000041, 0x900F0000}, "texkill v0"},
        {kPs30, {0x01000041, 0x80070001}, "texkill r1.xyz"},
        {kPs30, {0x04000058, 0x800F0000, 0x81E40001, 0xA0000000, 0xA0550000}, "cmp r0, -r1, c0.x, c0.y"},
        {kPs30, {0x0400005A, 0x80010000, 0x80540001, 0x80540002, 0xA0FF0000}, "dp2add r0.x, r1.xyyy, r2.xyyy, c0.w"},
        {kPs30, {0x0000002C}, "break"},
    });
}

// tex and texcoord below ps_1_4, texld and texcrd from it; the result shift before _sat; a
// co-issued instruction's +; the ps_1_x source modifiers.
TEST(ShaderDisassembler, Ps1xInstructions) {
    // The destination's shift is a signed four-bit field at bit 24: 1 gives _x2 and 3 gives _x8,
    // while 0xF is -1, hence _d2, and 0xD is -3, hence _d8. So 0x8D150001 reads as _d8, _sat, mask
    // .xz, r1. Bit 0x40000000 of the instruction word gives the leading +.
    ExpectLines({
        {kPs11, {0x00000042, 0xB00F0000}, "tex t0"},
        {kPs11, {0x00000040, 0xB00F0001}, "texcoord t1"},
        {kPs11, {0x00000043, 0xB00F0002, 0xB0E40000}, "texbem t2, t0"},
        {kPs12, {0x00000049, 0xB00F0002, 0xB4E40000}, "texm3x3pad t2, t0_bx2"},
        {kPs11, {0x00000041, 0xB00F0000}, "texkill t0"},
        {kPs11, {0x40000002, 0x80080000, 0xB2E40001, 0x96E40000}, "+add r0.w, t1_bias, 1-v0"},
        {kPs11, {0x00000004, 0x811F0001, 0xB4E40002, 0x95E40001, 0xA0FF0000}, "mad_x2_sat r1, t2_bx2, -v1_bx2, c0.w"},
        {kPs11, {0x00000050, 0x800F0000, 0x80FF0000, 0x80E40001, 0x90AA0000}, "cnd r0, r0.w, r1, v0.z"},
        {kPs13, {0x00000003, 0x8F0F0000, 0xB3E40000, 0xA0E40000}, "sub_d2 r0, -t0_bias, c0"},
        {kPs14, {0x00000040, 0x80070000, 0xB0A40000}, "texcrd r0.xyz, t0.xyzz"},
        {kPs14, {0x00000042, 0x800F0001, 0xBAF40001}, "texld r1, t1_dw.xyww"},
        {kPs14, {0x00000042, 0x800F0004, 0x89A40000}, "texld r4, r0_dz.xyzz"},
        {kPs14, {0x00000059, 0x80030003, 0x80E40001, 0x80E40002}, "bem r3.xy, r1, r2"},
        {kPs14, {0x0000FFFD}, "phase"},
        {kPs14, {0x00000001, 0x830F0000, 0x80550001}, "mov_x8 r0, r1.y"},
        {kPs14, {0x00000005, 0x8D150001, 0x87E40000, 0x88E40002}, "mul_d8_sat r1.xz, r0_x2, -r2_x2"},
        {kPs14, {0x00000057, 0x800F0005}, "texdepth r5"},
    });
}

// Here a dcl of t0 or v1 prints without a usage, whereas the ps_3_0 cases print one such as
// dcl_texcoord0. The sincos row takes three sources, unlike the single source of the vs_3_0 row
// with the same opcode.
TEST(ShaderDisassembler, Sm2PixelInstructions) {
    ExpectLines({
        {kPs20, {0x0200001F, 0x80000000, 0xB0030000}, "dcl t0.xy"},
        {kPs20, {0x0200001F, 0x80000000, 0x900F0001}, "dcl v1"},
        {kPs20, {0x0200001F, 0x98000000, 0xA00F0801}, "dcl_cube s1"},
        {kPs20, {0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800}, "texld r0, t0, s0"},
        {kPs20, {0x04000025, 0x80030004, 0x80000003, 0xA0E40001, 0xA0E40002}, "sincos r4.xy, r3.x, c1, c2"},
        {kPs2x, {0x01000026, 0xF0E40000}, "rep i0"},
        {kVs2x, {0x13000001, 0x80010014, 0xB0001000, 0xA0000000}, "(p0.x) mov r20.x, c0.x"},
        // A comparison spelled in a model without a length field: no note of reserved bits.
        {kVs11, {0x00010029, 0xA0000000, 0xA0000001}, "if_gt c0.x, c1.x"},
    });
}

// Covers what single-line cases cannot show: definitions, declarations and code in stream order,
// one per line, with no indentation inside rep.
TEST(ShaderDisassembler, WholePrograms) {
    const Tokens& textured = kTexturedPixelShader;
    EXPECT_EQ(Text(textured),
              "ps_3_0\n"
              "def c0, 1, 0, 0, 1\n"
              "dcl_texcoord0 v0.xy\n"
              "dcl_2d s0\n"
              "texld r0, v0, s0\n"
              "mul oC0, r0, c0\n");

    const Tokens& looping = kLoopingVertexShader;
    EXPECT_EQ(Text(looping),
              "vs_3_0\n"
              "defi i0, 4, 0, 0, 0\n"
              "dcl_position0 v0\n"
              "dcl_position0 o0\n"
              "dcl_texcoord0 o1.xy\n"
              "mov r0, c0\n"
              "rep i0\n"
              "add r0, r0, c1\n"
              "endrep\n"
              "mov o0, v0\n"
              "mov o1.xy, r0\n");

    // A program with nothing between version and end token still gives its model line. Minor
    // version 1 of model 2 prints as x, not as 1.
    EXPECT_EQ(Text({0xFFFE0201, 0x0000FFFF}), "vs_2_x\n");
    EXPECT_EQ(Text({0xFFFF0200, 0x0000FFFF}), "ps_2_0\n");
}

// Literals must assemble to the very same bits, whichever way the assembler
// reads decimal text (straight to float, or through double).
TEST(ShaderDisassembler, FloatLiteralsRoundTrip) {
    // The fixed patterns are the edges of the format: both zeros, the largest finite values, the
    // smallest normal (0x00800000), the largest subnormal (0x007FFFFF) and the smallest subnormals
    // of either sign.
    std::vector<std::uint32_t> patterns = {0x00000000, 0x80000000, 0x3F800000, 0xBF000000, 0x3DCCCCCD, 0x3EAAAAAB,
                                           0x7F7FFFFF, 0xFF7FFFFF, 0x00800000, 0x007FFFFF, 0x00000001, 0x80000001,
                                           0x4B000001, 0x4B7FFFFF, 0x33800001, 0x5F000000};
    // The seed must not be zero, because the shifts and xors below map zero to zero. Being fixed,
    // it gives the same patterns on each run, so a failure can be repeated.
    std::uint32_t state = 0x2545F491;
    for (int i = 0; i < 4000; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // An exponent of all ones means infinity or NaN, which has no decimal form and is left out
        // of the round trip. Fewer than 4000 patterns may therefore be added.
        if ((state & 0x7F800000u) != 0x7F800000u) patterns.push_back(state);
    }
    for (const std::uint32_t bits : patterns) {
        const std::string text = FormatFloat(bits);
        SCOPED_TRACE(text);
        // Plain decimal notation only: no exponent, no "inf" or "nan", no suffix. Together with
        // the check for at most one point, this leaves digits, signs and a single point.
        ASSERT_EQ(text.find_first_not_of("-0123456789."), std::string::npos);
        ASSERT_LE(std::count(text.begin(), text.end(), '.'), 1);
        // from_chars leaves its target untouched when it fails, so a text that cannot be read
        // stays 0 and then fails the bit comparison for any pattern other than +0.
        float narrow = 0;
        double wide = 0;
        std::from_chars(text.data(), text.data() + text.size(), narrow);
        std::from_chars(text.data(), text.data() + text.size(), wide);
        // Compares bits rather than values, since -0 == 0 would hide a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(narrow), bits);
        // Going through double rounds twice, once while parsing and once in the cast. The text
        // must carry enough digits for both steps to land on the same float.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(wide)), bits);
    }
    EXPECT_EQ(FormatFloat(0x3DCCCCCD), "0.1");
    EXPECT_EQ(FormatFloat(0x80000000), "-0");
    EXPECT_EQ(FormatFloat(0x3EAAAAAB), "0.33333334");
    // Whole numbers of magnitude 2^31 carry a ".0", on the negative side as well. The float just
    // below, 2^31 - 128, is printed without it.
    EXPECT_EQ(FormatFloat(0x4F000000), "2147483648.0");
    EXPECT_EQ(FormatFloat(0xCF000000), "-2147483648.0");
    EXPECT_EQ(FormatFloat(0x4EFFFFFF), "2147483520");
}

// What assembly cannot spell is named in a trailing comment, never dropped silently.
TEST(ShaderDisassembler, UnspellableFieldsAreNamed) {
    // The note is the text expected right behind the comment marker, not the whole line.
    struct Case {
        std::uint32_t version;
        Tokens body;
        const char* note;
    };
    // The same bits may be valid in one model and reserved in another: 0x01000001 is noted under
    // vs_1_1, which has no length field, and 0x42000001 under ps_3_0, where the bit that gives +
    // in ps_1_1 has no meaning.
    const Case cases[] = {
        {kPs30, {0x05000051, 0xA00F0000, 0x7FC00000, 0, 0, 0}, "literal 0x7FC00000 has no decimal form"},
        {kPs30, {0x02000029, 0x80000000, 0x80000001}, "comparison 0"},
        {kPs30, {0x03030042, 0x800F0000, 0x90E40000, 0xA0E40800}, "texld variant 3"},
        {kPs30, {0x02000001, 0x80000000, 0x80E40001}, "empty write mask"},
        {kPs30, {0x02000001, 0x800F0000, 0x8EE40001}, "source modifier 14"},
        {kPs30, {0x42000001, 0x800F0000, 0x80E40001}, "reserved bits in 0x42000001"},
        {kVs11, {0x01000001, 0x800F0000, 0x80E40001}, "reserved bits in 0x01000001"},
        {kVs20, {0x0200002F, 0xE00F0800, 0x00000002}, "boolean word 0x00000002"},
        {kPs30, {0x0200001F, 0x8000000E, 0x900F0000}, "usage 14"},
        {kPs30, {0x0200001F, 0x80000000, 0xA00F0800}, "texture type 0"},
    };
    for (const Case& c : cases) {
        const std::string text = Text(Stream(c.version, c.body));
        // Searching with " // " in front ties the note to the start of the comment. The full text
        // is added on failure, as the rest of the line is not checked.
        EXPECT_NE(text.find(std::string(" // ") + c.note), std::string::npos) << text;
    }
}

// Offsets count tokens from the version token at 0. A cut-off or unknown instruction is reported
// at its own first token, not where the data ran out: the short add gives 1, the unknown
// 0x00000077 gives 4. A missing end token gives the stream's size, here 4. The 0x7FFFFFFE comment
// claims 0x7FFF words that are not there, so it is reported at 1.
TEST(ShaderDisassembler, MalformedStreamsGiveTheDecoderError) {
    struct Case {
        Tokens tokens;
        std::size_t offset;
    };
    const Case cases[] = {
        {{0x12345678, kEnd}, 0},
        {{kPs30, 0x03000002, 0x800F0000}, 1},
        {{kPs30, 0x02000001, 0x800F0000, 0xA0E40000, 0x00000077, kEnd}, 4},
        {{kVs30, 0x02000001, 0x800F0000, 0xA0E40000}, 4},
        {{kVs30, 0x7FFFFFFE, kEnd}, 1},
    };
    for (const Case& c : cases) {
        const Result<std::string> text = Disassemble(c.tokens);
        // Must be fatal: the error is read on the next lines, and a successful result has none.
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().offset, c.offset) << text.error().message;
        // Disassemble has to pass on the offset that Decode gives for the same tokens, without
        // shifting it.
        EXPECT_EQ(text.error().offset, Decode(c.tokens).error().offset);
    }
}

// A made fixture disassembles to its model's line and its comment; a capture to its model's
// line and its code.
TEST(ShaderDisassembler, FixturesShowTheirCommentOrCode) {
    DisassemblyOptions options;
    // Needed for the exact comparison below; the last check of the loop shows that the default
    // options leave comments out.
    options.comments = true;
    for (const std::string& name : test::TokenFixtureNames()) {
        SCOPED_TRACE(name);
        const test::TokenFixture fixture = test::LoadTokenFixture(name);
        const Result<std::string> text = Disassemble(fixture.tokens, options);
        ASSERT_TRUE(text) << text.error().message;
        // The fixture's name must carry the model in four characters, after an optional "crc-": a
        // name starting with "crc-vs11" gives "vs11", and the next line turns that into "vs_1_1".
        const std::string model = name.substr(name.starts_with("crc-") ? 4 : 0, 4);  // ps30, vs11...
        const std::string modelLine = std::string(model[0] == 'v' ? "vs_" : "ps_") + model[2] + "_" + model[3] + "\n";
        if (fixture.kind == test::FixtureKind::Capture) {
            // A capture's code is not known here, so the test asks only for the right first line
            // and for something after it, then skips the exact comparison.
            EXPECT_TRUE(text.value().starts_with(modelLine)) << text.value();
            EXPECT_GT(text.value().size(), modelLine.size());
            continue;
        }
        // In a fixture of one comment, the version is token 0, the comment's header token 1 and
        // its words begin at 2. An end token at offset 7 therefore means 7 - 2 = 5 words.
        const std::string words = std::to_string(Decode(fixture.tokens)->endOffset - 2);
        const std::string expected = modelLine + "// comment of " + words + " words\n";
        EXPECT_EQ(text.value(), expected);
        EXPECT_EQ(Disassemble(fixture.tokens).value(), modelLine);
    }
}

}  // namespace
}  // namespace zeb9::bytecode
