// The program builder against the token format's verified encodings, whole programs, pieces
// spliced across models, and a program as large as the largest replacement program.
#include "assembly/builder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "reference_streams.hpp"

#ifdef ZEB9_HAVE_SHADER_TOOLS
#include "bytecode/disassembler.hpp"
#endif

// Inside the builder's namespace its names come first: the decoder's Program and the C
// library's abs and log stay out of the way.
namespace zeb9::assembly {
namespace {

using Tokens = std::vector<std::uint32_t>;

// Builds shader programs with the compile-time builder and compares their words with reference
// encodings. Single instructions come from a table of cases that drives a parameterised test,
// while whole programs are compared with reference streams and checked for size by static_assert.
// Further tests splice shared pieces into programs, put one piece into two models, and build a
// program of 3024 tokens. A program's token count is part of its type, so the helpers here copy
// the words into a vector, and comparisons go through hex text to make a failure readable.
template <std::size_t N>
Tokens all(const Program<N>& program) {
    return {program.tokens.begin(), program.tokens.end()};
}

// Between the version and the end token.
template <std::size_t N>
Tokens body(const Program<N>& program) {
    // Relies on a program holding at least its version and end tokens; one without instructions
    // gives an empty result.
    return {program.tokens.begin() + 1, program.tokens.end() - 1};
}

// Eight digits and a space for each word, in stream order, so that two strings are equal exactly
// when the streams are.
std::string hex(const Tokens& tokens) {
    std::string text;
    for (std::uint32_t token : tokens) {
        // Eight digits, a space and the terminating zero need ten bytes.
        char word[12];
        std::snprintf(word, sizeof word, "%08X ", static_cast<unsigned>(token));
        text += word;
    }
    return text;
}

// The high half of the version tells pixel from vertex programs, and the two low bytes are major
// and minor: 0xFFFE0101 gives vs_1_1 and 0xFFFF0300 gives ps_3_0.
std::string modelName(std::uint32_t version) {
    return std::string(version >> 16 == 0xFFFF ? "ps_" : "vs_") + std::to_string((version >> 8) & 0xFF) + "_" +
           std::to_string(version & 0xFF);
}

// An instruction or two in one model, and the tokens the reference gives for them.
struct Case {
    // Serves as the failure message and as the source of the test's name, so it must stay distinct
    // within a model once caseName has replaced the punctuation.
    std::string assembly;
    // The whole stream, version and end token included; caseName reads the model from its first
    // word.
    Tokens program;
    // The instruction words alone, without the version and end token that the test strips from the
    // program.
    Tokens expected;
};

// gtest names a failing case by its assembly rather than its bytes.
void PrintTo(const Case& tested, std::ostream* out) { *out << tested.assembly; }

// Programs of different lengths are different types, so each is flattened to a vector here to let
// all the cases share one table.
template <std::size_t N>
Case encodes(std::string assembly, const Program<N>& program, Tokens expected) {
    return {std::move(assembly), all(program), std::move(expected)};
}

// Built on the first call and kept, so neither the test instantiation nor the disassembly test
// depends on the order in which static objects are initialised.
const std::vector<Case>& referenceCases() {
    // To read or add a row: a destination's write mask is in bits 16 to 19, x lowest, so .xw is 9.
    // A source's swizzle is in bits 16 to 23, two bits per component with x lowest, so .wzyx is 3
    // + 2 * 4 + 1 * 16 + 0 = 0x1B and the plain .xyzw is 0xE4. Constants from c2048 on use another
    // register type and count from zero again, which makes c2100 number 52, or 0x34.
    static const std::vector<Case> cases = {
        // vs_1_1: no length fields; a0.x-relative addressing without a token of its own.
        encodes("add r0, r1, r2", Program(vs_1_1, add(r[0], r[1], r[2])),
                {0x00000002, 0x800F0000, 0x80E40001, 0x80E40002}),
        encodes("dp4 r0.xw, r1.wzyx, r2.xxww", Program(vs_1_1, dp4(r[0].xw, r[1].wzyx, r[2].xxww)),
                {0x00000009, 0x80090000, 0x801B0001, 0x80F00002}),
        encodes("add r0, -r0.x, -r1", Program(vs_1_1, add(r[0], -r[0].x, -r[1])),
                {0x00000002, 0x800F0000, 0x81000000, 0x81E40001}),
        encodes("mov oPos, c0", Program(vs_1_1, mov(oPos, c[0])), {0x00000001, 0xC00F0000, 0xA0E40000}),
        encodes("mov oT5, c0", Program(vs_1_1, mov(oT[5], c[0])), {0x00000001, 0xE00F0005, 0xA0E40000}),
        encodes("mov oD1, c0", Program(vs_1_1, mov(oD[1], c[0])), {0x00000001, 0xD00F0001, 0xA0E40000}),
        encodes("mov oFog, c0.x", Program(vs_1_1, mov(oFog, c[0].x)), {0x00000001, 0xC00F0001, 0xA0000000}),
        encodes("mov oPts, c0.x", Program(vs_1_1, mov(oPts, c[0].x)), {0x00000001, 0xC00F0002, 0xA0000000}),
        encodes("def c12, 0, -1, -0.5, 1024", Program(vs_1_1, def(c[12], 0.0f, -1.0f, -0.5f, 1024.0f)),
                {0x00000051, 0xA00F000C, 0x00000000, 0xBF800000, 0xBF000000, 0x44800000}),
        encodes("mov r0, c0[a0.x]", Program(vs_1_1, mov(r[0], c[a0.x])), {0x00000001, 0x800F0000, 0xA0E42000}),
        encodes("mov r0, c1[a0.x + 2]", Program(vs_1_1, mov(r[0], c[a0.x + 3])), {0x00000001, 0x800F0000, 0xA0E42003}),
        encodes("mov a0.x, c7.x", Program(vs_1_1, mov(a0.x, c[7].x)), {0x00000001, 0xB0010000, 0xA0000007}),
        encodes("mov oD0, c[a0.x + 3]", Program(vs_1_1, mov(oD[0], c[a0.x + 3])), {0x00000001, 0xD00F0000, 0xA0E42003}),
        encodes("m4x4 oPos, v0, c0", Program(vs_1_1, m4x4(oPos, v[0], c[0])),
                {0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000}),
        encodes("dcl_position v0", Program(vs_1_1, dcl_position(v[0])), {0x0000001F, 0x80000000, 0x900F0000}),

        // vs_2_0: length fields; a relative-address token after the source.
        encodes("dp4 oPos, v0, c0", Program(vs_2_0, dp4(oPos, v[0], c[0])),
                {0x03000009, 0xC00F0000, 0x90E40000, 0xA0E40000}),
        encodes("lrp r0, v0, c0, r1", Program(vs_2_0, lrp(r[0], v[0], c[0], r[1])),
                {0x04000012, 0x800F0000, 0x90E40000, 0xA0E40000, 0x80E40001}),
        encodes("mova a0.y, c0.z", Program(vs_2_0, mova(a0.y, c[0].z)), {0x0200002E, 0xB0020000, 0xA0AA0000}),
        encodes("mova a0.x, c7.x", Program(vs_2_0, mova(a0.x, c[7].x)), {0x0200002E, 0xB0010000, 0xA0000007}),
        encodes("sincos r0, r1, r2, r3", Program(vs_2_0, sincos(r[0], r[1], r[2], r[3])),
                {0x04000025, 0x800F0000, 0x80E40001, 0x80E40002, 0x80E40003}),
        encodes("mov r0, c0[a0.x]", Program(vs_2_0, mov(r[0], c[a0.x])),
                {0x03000001, 0x800F0000, 0xA0E42000, 0xB0000000}),
        encodes("mov r0, -c0[a0.w+5].x", Program(vs_2_0, mov(r[0], -c[a0.w + 5].x)),
                {0x03000001, 0x800F0000, 0xA1002005, 0xB0FF0000}),
        encodes("mov oD0, c[a0.x + 3]", Program(vs_2_0, mov(oD[0], c[3 + a0.x])),
                {0x03000001, 0xD00F0000, 0xA0E42003, 0xB0000000}),
        encodes("dcl_normal v1", Program(vs_2_0, dcl_normal(v[1])), {0x0200001F, 0x80000003, 0x900F0001}),
        encodes("if b0 / endif", Program(vs_2_0, if_(b[0]), endif), {0x01000028, 0xE0E40800, 0x0000002B}),
        encodes("if !b0 / endif", Program(vs_2_0, if_(!b[0]), endif), {0x01000028, 0xEDE40800, 0x0000002B}),
        encodes("callnz l0, b0", Program(vs_2_0, callnz(l[0], b[0])), {0x0200001A, 0xA0E41000, 0xE0E40800}),
        encodes("defb b0, true", Program(vs_2_0, defb(b[0], true)), {0x0200002F, 0xE00F0800, 0x00000001}),

        // vs_3_0
        encodes("sincos r0, r1", Program(vs_3_0, sincos(r[0], r[1])), {0x02000025, 0x800F0000, 0x80E40001}),
        encodes("texldl r0, v0, s0", Program(vs_3_0, texldl(r[0], v[0], s[0])),
                {0x0300005F, 0x800F0000, 0x90E40000, 0xA0E40800}),
        encodes("add_sat r0, r0, r1", Program(vs_3_0, sat(add)(r[0], r[0], r[1])),
                {0x03000002, 0x801F0000, 0x80E40000, 0x80E40001}),
        encodes("mova_sat a0.x, r1", Program(vs_3_0, sat(mova)(a0.x, r[1])), {0x0200002E, 0xB0110000, 0x80E40001}),
        encodes("mov r0, c0[aL]", Program(vs_3_0, mov(r[0], c[aL])), {0x03000001, 0x800F0000, 0xA0E42000, 0xF0E40800}),
        encodes("mov o[a0.x + 12], r0", Program(vs_3_0, mov(o[a0.x + 12], r[0])),
                {0x03000001, 0xE00F200C, 0xB0000000, 0x80E40000}),
        encodes("(p0.x) mov o[aL + 1], r0", Program(vs_3_0, pred(p0.x, mov(o[aL + 1], r[0]))),
                {0x14000001, 0xE00F2001, 0xF0E40800, 0xB0001000, 0x80E40000}),
        encodes("mov r0, r1_abs", Program(vs_3_0, mov(r[0], abs(r[1]))), {0x02000001, 0x800F0000, 0x8BE40001}),
        encodes("mov r0, -r1_abs", Program(vs_3_0, mov(r[0], -abs(r[1]))), {0x02000001, 0x800F0000, 0x8CE40001}),
        encodes("abs r0, r1", Program(vs_3_0, abs(r[0], r[1])), {0x02000023, 0x800F0000, 0x80E40001}),
        encodes("defi i0, 4, 0, 0, 0", Program(vs_3_0, defi(i[0], 4, 0, 0, 0)),
                {0x05000030, 0xF00F0000, 0x00000004, 0x00000000, 0x00000000, 0x00000000}),
        encodes("dcl_position o0", Program(vs_3_0, dcl_position(o[0])), {0x0200001F, 0x80000000, 0xE00F0000}),
        encodes("dcl_texcoord0 o1.xy", Program(vs_3_0, dcl_texcoord(0, o[1].xy)), {0x0200001F, 0x80000005, 0xE0030001}),
        encodes("dcl_texcoord12 o11", Program(vs_3_0, dcl_texcoord(12, o[11])), {0x0200001F, 0x800C0005, 0xE00F000B}),
        encodes("dcl_normal12 v0", Program(vs_3_0, dcl_normal(12, v[0])), {0x0200001F, 0x800C0003, 0x900F0000}),
        encodes("dcl_color1 v2", Program(vs_3_0, dcl_color(1, v[2])), {0x0200001F, 0x8001000A, 0x900F0002}),
        encodes("rep i0 / endrep", Program(vs_3_0, rep(i[0]), endrep), {0x01000026, 0xF0E40000, 0x00000027}),
        encodes("mov r0, c2100", Program(vs_3_0, mov(r[0], c[2100])), {0x02000001, 0x800F0000, 0xB0E40834}),

        // ps_3_0
        encodes("mov r0, vPos", Program(ps_3_0, mov(r[0], vPos)), {0x02000001, 0x800F0000, 0x90E41000}),
        encodes("mov r0, vFace", Program(ps_3_0, mov(r[0], vFace)), {0x02000001, 0x800F0000, 0x90E41001}),
        encodes("add_pp r0, r0, r1", Program(ps_3_0, pp(add)(r[0], r[0], r[1])),
                {0x03000002, 0x802F0000, 0x80E40000, 0x80E40001}),
        encodes("texldd_pp r0, r1, r2, r3, r4", Program(ps_3_0, pp(texldd)(r[0], r[1], r[2], r[3], r[4])),
                {0x0500005D, 0x802F0000, 0x80E40001, 0x80E40002, 0x80E40003, 0x80E40004}),
        encodes("add oC3, r0, r1", Program(ps_3_0, add(oC[3], r[0], r[1])),
                {0x03000002, 0x800F0803, 0x80E40000, 0x80E40001}),
        encodes("mov oDepth, c0.x", Program(ps_3_0, mov(oDepth, c[0].x)), {0x02000001, 0x900F0800, 0xA0000000}),
        encodes("mov r0, v[aL + 12]", Program(ps_3_0, mov(r[0], v[aL + 12])),
                {0x03000001, 0x800F0000, 0x90E4200C, 0xF0E40800}),
        encodes("(!p0) add r2, r2, r3", Program(ps_3_0, pred(!p0, add(r[2], r[2], r[3]))),
                {0x14000002, 0x800F0002, 0xBDE41000, 0x80E40002, 0x80E40003}),
        encodes("if_ge r0, r1", Program(ps_3_0, if_ge(r[0], r[1])), {0x02030029, 0x80E40000, 0x80E40001}),
        encodes("break_ne r0, r1", Program(ps_3_0, break_ne(r[0], r[1])), {0x0205002D, 0x80E40000, 0x80E40001}),
        encodes("setp_gt p0, r0, r1", Program(ps_3_0, setp_gt(p0, r[0], r[1])),
                {0x0301005E, 0xB00F1000, 0x80E40000, 0x80E40001}),
        encodes("texld r0, v0, s0", Program(ps_3_0, texld(r[0], v[0], s[0])),
                {0x03000042, 0x800F0000, 0x90E40000, 0xA0E40800}),
        encodes("texldp r0, v0, s0", Program(ps_3_0, texldp(r[0], v[0], s[0])),
                {0x03010042, 0x800F0000, 0x90E40000, 0xA0E40800}),
        encodes("texldb r0, v0, s0", Program(ps_3_0, texldb(r[0], v[0], s[0])),
                {0x03020042, 0x800F0000, 0x90E40000, 0xA0E40800}),
        encodes("texkill v0", Program(ps_3_0, texkill(v[0])), {0x01000041, 0x900F0000}),
        encodes("dcl_texcoord0 v0.xy", Program(ps_3_0, dcl_texcoord(0, v[0].xy)), {0x0200001F, 0x80000005, 0x90030000}),
        encodes("dcl_normal5 v0", Program(ps_3_0, dcl_normal(5, v[0])), {0x0200001F, 0x80050003, 0x900F0000}),
        encodes("dcl_texcoord0_centroid v0", Program(ps_3_0, centroid(dcl_texcoord)(0, v[0])),
                {0x0200001F, 0x80000005, 0x904F0000}),
        encodes("dcl vPos.xy", Program(ps_3_0, dcl(vPos.xy)), {0x0200001F, 0x80000000, 0x90031000}),
        encodes("dcl_2d s0", Program(ps_3_0, dcl_2d(s[0])), {0x0200001F, 0x90000000, 0xA00F0800}),
        encodes("dcl_cube s1", Program(ps_3_0, dcl_cube(s[1])), {0x0200001F, 0x98000000, 0xA00F0801}),
        encodes("dcl_volume s3", Program(ps_3_0, dcl_volume(s[3])), {0x0200001F, 0xA0000000, 0xA00F0803}),
        encodes("dcl_2d_centroid s0", Program(ps_3_0, centroid(dcl_2d)(s[0])), {0x0200001F, 0x90000000, 0xA04F0800}),
        encodes("def c0, 1.0, 0.0, 0.0, 1.0", Program(ps_3_0, def(c[0], 1.0f, 0.0f, 0.0f, 1.0f)),
                {0x05000051, 0xA00F0000, 0x3F800000, 0x00000000, 0x00000000, 0x3F800000}),
        encodes("defi i0, -1, 1, 10, 0", Program(ps_3_0, defi(i[0], -1, 1, 10, 0)),
                {0x05000030, 0xF00F0000, 0xFFFFFFFF, 0x00000001, 0x0000000A, 0x00000000}),
        encodes("loop aL, i0 / break / endloop", Program(ps_3_0, loop(aL, i[0]), break_, endloop),
                {0x0200001B, 0xF0E40800, 0xF0E40000, 0x0000002C, 0x0000001D}),
        encodes("if p0.x / else / endif", Program(ps_3_0, if_(p0.x), else_, endif),
                {0x01000028, 0xB0001000, 0x0000002A, 0x0000002B}),
        encodes("breakp p0.w", Program(ps_3_0, breakp(p0.w)), {0x01000060, 0xB0FF1000}),
        encodes("call l0 / ret / label l0 / ret", Program(ps_3_0, call(l[0]), ret, label(l[0]), ret),
                {0x01000019, 0xA0E41000, 0x0000001C, 0x0100001E, 0xA0E41000, 0x0000001C}),
        encodes("mov r0.xw, r1", Program(ps_3_0, mov(r[0].xw, r[1])), {0x02000001, 0x80090000, 0x80E40001}),
        encodes("mov r2.xyz, r0", Program(ps_3_0, mov(r[2].xyz, r[0])), {0x02000001, 0x80070002, 0x80E40000}),

        // Swizzles: fewer than four letters repeat the last.
        encodes("mov r0, r1.xyzw", Program(ps_3_0, mov(r[0], r[1].xyzw)), {0x02000001, 0x800F0000, 0x80E40001}),
        encodes("mov r0, r1.y", Program(ps_3_0, mov(r[0], r[1].y)), {0x02000001, 0x800F0000, 0x80550001}),
        encodes("mov r0, r1.z", Program(ps_3_0, mov(r[0], r[1].z)), {0x02000001, 0x800F0000, 0x80AA0001}),
        encodes("mov r0, r1.w", Program(ps_3_0, mov(r[0], r[1].w)), {0x02000001, 0x800F0000, 0x80FF0001}),
        encodes("mov r0, r1.xy", Program(ps_3_0, mov(r[0], r[1].xy)), {0x02000001, 0x800F0000, 0x80540001}),
        encodes("mov r0, r1.wzx", Program(ps_3_0, mov(r[0], r[1].wzx)), {0x02000001, 0x800F0000, 0x800B0001}),
        encodes("mov r0, r1.xyww", Program(ps_3_0, mov(r[0], r[1].xyww)), {0x02000001, 0x800F0000, 0x80F40001}),
        encodes("mov r0, r1.yzxw", Program(ps_3_0, mov(r[0], r[1].yzxw)), {0x02000001, 0x800F0000, 0x80C90001}),
    };
    return cases;
}

// gtest accepts only letters, digits and underscores in a parameterised name and needs each name
// to be unique. For example, vs_2_0 with "mov r0, -c0[a0.w+5].x" becomes
// vs_2_0_mov_r0_negc0_a0_wplus5_x.
std::string caseName(const testing::TestParamInfo<Case>& info) {
    // The model comes first because some assembly texts, such as "mov r0, c0[a0.x]", appear under
    // two models. Ending the prefix in an underscore also means name.back() has a character to
    // look at from the start.
    std::string name = modelName(info.param.program.front()) + "_";
    for (char ch : info.param.assembly) {
        const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        // Minus and exclamation mark are spelled out because they can be the only difference
        // between two cases: "if b0" and "if !b0" would otherwise share a name. Other punctuation
        // shrinks to a single underscore per run.
        if (alnum)
            name += ch;
        else if (ch == '-')
            name += "neg";
        else if (ch == '!')
            name += "not";
        else if (ch == '+')
            name += "plus";
        else if (name.back() != '_')
            name += '_';
    }
    while (name.back() == '_') name.pop_back();
    // Underscores left by closing punctuation, such as the bracket of "c[a0.x + 3]", are gone by
    // now.
    return name;
}

class BuilderEncoding : public testing::TestWithParam<Case> {};

// Checks the framing and the instruction words apart, so a wrong end token is not reported as a
// wrong encoding.
TEST_P(BuilderEncoding, MatchesTheVerifiedTokens) {
    const Case& tested = GetParam();
    // The iterators below step over the first and last words, which needs at least two of them;
    // hence an assertion that stops the test.
    ASSERT_GE(tested.program.size(), 2u);
    EXPECT_EQ(tested.program.back(), 0x0000FFFFu);
    EXPECT_EQ(hex(Tokens(tested.program.begin() + 1, tested.program.end() - 1)), hex(tested.expected));
}

// Every row of the table becomes a test of its own, named by caseName, so one wrong encoding does
// not hide the others.
INSTANTIATE_TEST_SUITE_P(Reference, BuilderEncoding, testing::ValuesIn(referenceCases()), caseName);

// With no instructions a program is just its version and end token, which shows each model's
// version word by itself.
TEST(BuilderProgram, VersionPerModelAndEndToken) {
    EXPECT_EQ(hex(all(Program(vs_1_1))), hex({0xFFFE0101, 0x0000FFFF}));
    EXPECT_EQ(hex(all(Program(vs_2_0))), hex({0xFFFE0200, 0x0000FFFF}));
    EXPECT_EQ(hex(all(Program(vs_3_0))), hex({0xFFFE0300, 0x0000FFFF}));
    EXPECT_EQ(hex(all(Program(ps_3_0))), hex({0xFFFF0300, 0x0000FFFF}));
}

// The worked examples, token for token, with their sizes known to the compiler.
constexpr Program kSampleTimesConstant(ps_3_0, def(c[0], 1.0f, 0.0f, 0.0f, 1.0f), dcl_texcoord(0, v[0].xy),
                                       dcl_2d(s[0]), texld(r[0], v[0], s[0]), mul(oC[0], r[0], c[0]));
// Version 1, def 6, two declarations of 3, texld 4, mul 4 and end 1 make 22 words, or 88 bytes.
static_assert(kSampleTimesConstant.tokens.size() == 22);
static_assert(sizeof(kSampleTimesConstant.tokens) == 88 && kSampleTimesConstant.sizeInBytes() == 88);

// In vs_1_1 the address register adds no word: c[a0.x + 4] is a single source token with the
// relative bit set and 4 as its number.
constexpr Program kTransformThroughA0(vs_1_1, dcl_position(v[0]), m4x4(oPos, v[0], c[0]), mov(a0.x, c[8].x),
                                      mov(oD[0], c[a0.x + 4]));
// Version 1, dcl 3, m4x4 4, two movs of 3 and end 1 make 15 words. In a later model the relative
// source would bring a sixteenth.
static_assert(kTransformThroughA0.tokens.size() == 15 && kTransformThroughA0.sizeInBytes() == 60);

// The repeat count is i0.x = 4, so r0 ends as c0 plus four times c1 before its xy go to o1.
constexpr Program kRepeatedAdd(vs_3_0, defi(i[0], 4, 0, 0, 0), dcl_position(v[0]), dcl_position(o[0]),
                               dcl_texcoord(0, o[1].xy), mov(r[0], c[0]), rep(i[0]), add(r[0], r[0], c[1]), endrep,
                               mov(o[0], v[0]), mov(o[1].xy, r[0]));
// Version 1, defi 6, three declarations of 3, three movs of 3, rep 2, add 4, endrep 1 and end 1
// make 33 words.
static_assert(kRepeatedAdd.tokens.size() == 33 && kRepeatedAdd.sizeInBytes() == 132);

// The static assertions above settle the sizes; here the contents are compared with the streams in
// reference_streams.hpp.
TEST(BuilderWorkedExamples, MatchTokenForToken) {
    EXPECT_EQ(hex(all(kSampleTimesConstant)), hex(bytecode::streams::kTexturedPixelShader));
    EXPECT_EQ(hex(all(kTransformThroughA0)), hex(bytecode::streams::kAddressedVertexShader));
    EXPECT_EQ(hex(all(kRepeatedAdd)), hex(bytecode::streams::kLoopingVertexShader));
}

// Variants of one program made of shared pieces.
constexpr Piece kPrologue(dcl_texcoord(0, v[0].xy), dcl_texcoord(1, v[1].xyz), dcl_2d(s[0]), texld(r[0], v[0], s[0]));
// Works on what the prologue leaves behind, v1 and the texel in r0, and changes r0 in place. That
// lets the epilogue move r0 to oC0 whether or not this block is present. It takes 17 words: nrm 3,
// dp3 4, mad 5 and the predicated mul 5, one of them the predicate.
constexpr Piece kLighting(nrm(r[1].xyz, v[1]), dp3(r[1].w, r[1], c[4]), sat(mad)(r[1].w, r[1].w, c[5].x, c[5].y),
                          pred(p0.x, mul(r[0].xyz, r[0], r[1].w)));
constexpr Piece kEpilogue(mov(oC[0], r[0]));

// Lit chooses at compile time whether the lighting block is part of the program; without it the
// block leaves no words behind.
template <bool Lit>
constexpr Program kVariant(ps_3_0, kPrologue, only_if<Lit>(kLighting), kEpilogue);

// Only the block's own words separate the two variants, 17 of them, so leaving it out costs no
// filler.
static_assert(kVariant<true>.size() == kVariant<false>.size() + kLighting.kTokens);

// Computes the expected stream without the builder's own joining: version, then each piece's words
// in argument order, then the end token. The words are copied as stored, which suits the ps_3_0
// programs compared here; a vs_1_1 program would hold the same piece in another form.
template <std::size_t... N>
Tokens spliced(std::uint32_t version, const std::array<std::uint32_t, N>&... pieces) {
    Tokens tokens{version};
    (tokens.insert(tokens.end(), pieces.begin(), pieces.end()), ...);
    tokens.push_back(0x0000FFFF);
    return tokens;
}

// Joining pieces must neither change their words nor put anything between them, whether the block
// is left out by hand or through only_if.
TEST(BuilderPieces, AProgramWithAndWithoutABlockIsTheConcatenation) {
    constexpr Program withLighting(ps_3_0, kPrologue, kLighting, kEpilogue);
    constexpr Program withoutLighting(ps_3_0, kPrologue, kEpilogue);
    EXPECT_EQ(hex(all(withLighting)), hex(spliced(0xFFFF0300, kPrologue.tokens, kLighting.tokens, kEpilogue.tokens)));
    EXPECT_EQ(hex(all(withoutLighting)), hex(spliced(0xFFFF0300, kPrologue.tokens, kEpilogue.tokens)));
    // The template variants must match the programs written out by hand, so only_if adds nothing
    // of its own in either setting.
    EXPECT_EQ(hex(all(kVariant<true>)), hex(all(withLighting)));
    EXPECT_EQ(hex(all(kVariant<false>)), hex(all(withoutLighting)));
    // Pieces nest: a piece of pieces is the same as its parts.
    EXPECT_EQ(hex(all(Program(ps_3_0, Piece(kPrologue, Piece(kLighting, kEpilogue))))), hex(all(withLighting)));
}

// One piece in both instruction forms. The def's second word has bit 13 set, as a relatively
// addressed parameter would: vs_1_1's form must keep it and drop only real address tokens.
constexpr Piece kTransform(def(c[9], 1.0f, 1.0009765625f, 0.0f, 0.0f), dcl_position(v[0]), m4x4(oPos, v[0], c[0]),
                           mov(oD[0], c[a0.x + 3]), add(oT[0], v[0], c[a0.x + 9]));

// The same piece goes into both models, and the form is settled only when a program takes it in.
// What differs is the length field in each instruction word and the separate address token after a
// relative source.
TEST(BuilderPieces, TakeTheFormOfTheirProgramsModel) {
    constexpr Program sm1(vs_1_1, kTransform);
    constexpr Program sm2(vs_2_0, kTransform);
    // The two extra words are the address tokens of the mov and the add, the two instructions that
    // read c[a0.x + n].
    static_assert(sm2.size() == sm1.size() + 2);
    // Twenty words: def 6, dcl 3, m4x4 4, mov 3, add 4. The instruction words carry no length, and
    // 0xA0E42003 is followed directly by the next instruction.
    EXPECT_EQ(hex(body(sm1)), hex({0x00000051, 0xA00F0009, 0x3F800000, 0x3F802000, 0x00000000, 0x00000000, 0x0000001F,
                                   0x80000000, 0x900F0000, 0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000, 0x00000001,
                                   0xD00F0000, 0xA0E42003, 0x00000002, 0xE00F0000, 0x90E40000, 0xA0E42009}));
    // Twenty-two words. Each instruction word now has its parameter count in bits 24 to 27, so the
    // mov with its address token counts 3 and the add 4. The def's 0x3F802000 is the same as in
    // the other form.
    EXPECT_EQ(hex(body(sm2)),
              hex({0x05000051, 0xA00F0009, 0x3F800000, 0x3F802000, 0x00000000, 0x00000000, 0x0200001F, 0x80000000,
                   0x900F0000, 0x03000014, 0xC00F0000, 0x90E40000, 0xA0E40000, 0x03000001, 0xD00F0000, 0xA0E42003,
                   0xB0000000, 0x04000002, 0xE00F0000, 0x90E40000, 0xA0E42009, 0xB0000000}));
}

// As large as the largest replacement program (3026 tokens): 99 lights of 30 tokens, each
// its own piece, so that every instruction is evaluated on its own as in a real program.
template <int Light>
constexpr Piece kPointLight(add(r[2].xyz, c[16 + 2 * (Light % 32)], -v[0]), dp3(r[2].w, r[2], r[2]),
                            rsq(r[3].w, r[2].w), mul(r[2].xyz, r[2], r[3].w), sat(dp3)(r[3].x, r[1], r[2]),
                            mad(r[4].xyz, c[17 + 2 * (Light % 32)], r[3].x, r[4]),
                            pred(!p0, add(r[5].xy, r[5], -abs(c[a0.x + Light % 8].zw))));
// Prepares what every light reads or adds to: the unit normal in r1, the sum in r4 starting from
// c0.x = 0, the address in a0.x and the predicate in p0.x. It therefore has to come before the
// lights. It is 41 words long, 24 of them the def and the declarations.
constexpr Piece kLightsHead(def(c[0], 0.0f, 0.5f, 1.0f, 2.0f), dcl_position(v[0]), dcl_normal(v[1]),
                            dcl_texcoord(0, v[2]), dcl_position(o[0]), dcl_color(o[1]), dcl_2d(s[0]),
                            m4x4(o[0], v[0], c[240]), nrm(r[1].xyz, v[1]), mov(r[4].xyz, c[0].x), mova(a0.x, v[2].z),
                            setp_ge(p0.x, r[1].z, c[0].x));
// Uses the sum in r4 once all lights have added to it, so it has to stay last. It is 11 words
// long.
constexpr Piece kLightsTail(texldl(r[0], v[2], s[0]), mul(o[1].xyz, r[0], r[4]), mov(o[1].w, r[0].w));

// Expands the index pack into one piece per light, in rising order between head and tail. The
// return type is deduced because the token count in it follows from the number of lights.
template <int... Light>
constexpr auto lights(std::integer_sequence<int, Light...>) {
    return Program(vs_3_0, kLightsHead, kPointLight<Light>..., kLightsTail);
}
// Lights 0 to 98. Their constants repeat, with the light's number taken modulo 32 for c16 to c79
// and modulo 8 for the relative read, so register numbers stay small however many lights there
// are.
constexpr auto kLargeProgram = lights(std::make_integer_sequence<int, 99>{});
// Version and end 2, head 41, 99 lights of 30 and tail 11: 2 + 41 + 2970 + 11 = 3024.
static_assert(kLargeProgram.size() == 3024);
// The same sum from the pieces' own counts, so if a piece is edited, this line tells a changed
// piece from a fault in joining: only the literal above then needs a new value.
static_assert(kLargeProgram.size() == 2 + kLightsHead.kTokens + 99 * kPointLight<0>.kTokens + kLightsTail.kTokens);

// The static assertions cover the size; this looks at both ends and at the last light, whose place
// depends on every piece before it.
TEST(BuilderLargeProgram, IsBuiltWholeAtCompileTime) {
    EXPECT_EQ(kLargeProgram.tokens.front(), 0xFFFE0300u);
    EXPECT_EQ(kLargeProgram.tokens.back(), 0x0000FFFFu);
    // One version word, the head's 41 and 98 lights of 30 words put the last light at word 2982.
    const auto lastLight = static_cast<std::ptrdiff_t>(1 + kLightsHead.kTokens + 98 * kPointLight<0>.kTokens);
    // Light 98 reads c20 and c21, since 98 % 32 is 2, so its words differ from those of its
    // neighbours, and a copy that is one light out would show.
    EXPECT_EQ(hex(Tokens(kLargeProgram.tokens.begin() + lastLight,
                         kLargeProgram.tokens.begin() + lastLight + std::ssize(kPointLight<98>.tokens))),
              hex(Tokens(kPointLight<98>.tokens.begin(), kPointLight<98>.tokens.end())));
}

#ifdef ZEB9_HAVE_SHADER_TOOLS
// Asks only that the stream can be decoded, not for a particular text. The expectation is not
// fatal, so the caller goes on to its other programs, and the given name tells which one failed.
void expectDisassembles(const Tokens& tokens, const std::string& what) {
    const auto text = bytecode::Disassemble(std::span<const std::uint32_t>(tokens));
    EXPECT_TRUE(text.ok()) << what << ": " << (text.ok() ? std::string() : text.error().message);
}

// Runs the builder's output through a separate reader of the format, in builds that have the
// shader tools. Decoding is all that is asked: a case such as break_ne outside any loop passes,
// although it is no complete program.
TEST(BuilderDisassembly, EveryProgramHereDecodes) {
    for (const Case& tested : referenceCases()) expectDisassembles(tested.program, tested.assembly);
    expectDisassembles(all(kSampleTimesConstant), "kSampleTimesConstant");
    expectDisassembles(all(kTransformThroughA0), "kTransformThroughA0");
    expectDisassembles(all(kRepeatedAdd), "kRepeatedAdd");
    expectDisassembles(all(kVariant<true>), "kVariant<true>");
    // Both forms of the shared piece are decoded, because the vs_1_1 stream has no length fields
    // to show where an instruction ends, and the vs_2_0 stream has the extra address tokens.
    expectDisassembles(all(Program(vs_1_1, kTransform)), "kTransform in vs_1_1");
    expectDisassembles(all(Program(vs_2_0, kTransform)), "kTransform in vs_2_0");
    expectDisassembles(all(kLargeProgram), "kLargeProgram");
}
#endif

}  // namespace
}  // namespace zeb9::assembly
