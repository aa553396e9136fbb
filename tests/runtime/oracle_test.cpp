// Wine's assembler and disassembler against hand encodings that follow the
// token reference, so that later tests can trust both as oracles.
#include <gtest/gtest.h>

#include "runtime/harness/shader_oracle.hpp"

namespace zeb9::runtime {
namespace {

// One program in two forms: the assembler test turns the text into tokens and compares them with
// the hand encoding, and the disassembler test starts from the tokens. The name labels failures.
struct Example {
    const char* name;
    const char* text;
    // The whole stream, from version token to end token 0x0000FFFF, with def and defi straight
    // after the version. A new example must keep that order even where its text does not, or the
    // direct comparison in the assembler test fails.
    Tokens tokens;
};

// From shader model 2 on, bits 24 to 27 of an instruction count the tokens after it; in vs_1_1
// they are zero, so mov is 0x02000001 or 0x00000001. A relative constant in vs_1_1 is one token,
// 0xA0E42004, while in vs_2_0 the address register follows as 0xB0000000 and raises that mov's
// count to 3.
const Example kExamples[] = {
    {"ps_3_0 texld and mul",
     "ps_3_0\n"
     "def c0, 1.0, 0.0, 0.0, 1.0\n"
     "dcl_texcoord0 v0.xy\n"
     "dcl_2d s0\n"
     "texld r0, v0, s0\n"
     "mul oC0, r0, c0\n",
     {0xFFFF0300, 0x05000051, 0xA00F0000, 0x3F800000, 0x00000000, 0x00000000, 0x3F800000, 0x0200001F,
      0x80000005, 0x90030000, 0x0200001F, 0x90000000, 0xA00F0800, 0x03000042, 0x800F0000, 0x90E40000,
      0xA0E40800, 0x03000005, 0x800F0800, 0x80E40000, 0xA0E40000, 0x0000FFFF}},
    {"vs_1_1 a0.x relative constant",
     "vs_1_1\n"
     "dcl_position v0\n"
     "m4x4 oPos, v0, c0\n"
     "mov a0.x, c8.x\n"
     "mov oD0, c[a0.x + 4]\n",
     {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000, 0x00000001,
      0xB0010000, 0xA0000008, 0x00000001, 0xD00F0000, 0xA0E42004, 0x0000FFFF}},
    // Negative literals: def immediates with bit 31 set, which no SM1 length rule may take for parameters.
    {"vs_1_1 def with negative literals",
     "vs_1_1\n"
     "def c12, 0, -1, -0.5, 1024\n"
     "dcl_position v0\n"
     "add oPos, v0, -c12\n",
     {0xFFFE0101, 0x00000051, 0xA00F000C, 0x00000000, 0xBF800000, 0xBF000000, 0x44800000, 0x0000001F, 0x80000000,
      0x900F0000, 0x00000002, 0xC00F0000, 0x90E40000, 0xA1E4000C, 0x0000FFFF}},
    {"vs_2_0 mova, relative constant, sincos",
     "vs_2_0\n"
     "dcl_position v0\n"
     "m4x4 oPos, v0, c0\n"
     "mova a0.x, c7.x\n"
     "mov oD0, c[a0.x + 3]\n"
     "sincos r1.xy, c8.x, c9, c10\n"
     "mov oT0, r1\n",
     {0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000, 0x03000014, 0xC00F0000, 0x90E40000, 0xA0E40000,
      0x0200002E, 0xB0010000, 0xA0000007, 0x03000001, 0xD00F0000, 0xA0E42003, 0xB0000000, 0x04000025,
      0x80030001, 0xA0000008, 0xA0E40009, 0xA0E4000A, 0x02000001, 0xE00F0000, 0x80E40001, 0x0000FFFF}},
    {"vs_3_0 outputs and rep",
     "vs_3_0\n"
     "defi i0, 4, 0, 0, 0\n"
     "dcl_position v0\n"
     "dcl_position o0\n"
     "dcl_texcoord0 o1.xy\n"
     "mov r0, c0\n"
     "rep i0\n"
     "  add r0, r0, c1\n"
     "endrep\n"
     "mov o0, v0\n"
     "mov o1.xy, r0\n",
     {0xFFFE0300, 0x05000030, 0xF00F0000, 0x00000004, 0x00000000, 0x00000000, 0x00000000, 0x0200001F, 0x80000000,
      0x900F0000, 0x0200001F, 0x80000000, 0xE00F0000, 0x0200001F, 0x80000005, 0xE0030001, 0x02000001, 0x800F0000,
      0xA0E40000, 0x01000026, 0xF0E40000, 0x03000002, 0x800F0000, 0x80E40000, 0xA0E40001, 0x00000027, 0x02000001,
      0xE00F0000, 0x90E40000, 0x02000001, 0xE0030001, 0x80E40000, 0x0000FFFF}},
};

TEST(Oracle, AssemblesTheHandEncodingsUpToDefinitionOrder) {
    for (const Example& example : kExamples) {
        SCOPED_TRACE(example.name);
        const Assembled assembled = Assemble(example.text);
        ASSERT_TRUE(assembled.ok()) << assembled.messages;
        // Definitions are moved in both streams here, so a mismatch is a difference in the
        // instructions themselves, reported in hex.
        EXPECT_EQ(DescribeDifference(example.tokens, assembled.tokens), "");
        // The hand encodings put their definitions first: exactly that order.
        EXPECT_EQ(WithDefinitionsFirst(assembled.tokens), example.tokens) << HexDump(assembled.tokens);
    }
}

TEST(Oracle, DisassemblesTheHandEncodings) {
    // Only acceptance and the version line: Wine's text ("def c0 = ...", "dcl_texture0 v0"
    // without the mask) does not assemble back.
    for (const Example& example : kExamples) {
        SCOPED_TRACE(example.name);
        const Disassembled disassembled = Disassemble(example.tokens);
        ASSERT_TRUE(disassembled.ok());
        const std::string_view text = example.text;
        // The + 1 takes in the line break, so the version must fill its line on both sides. A text
        // without a line break would pass unchecked: npos + 1 wraps to 0 and two empty strings
        // compare equal.
        EXPECT_EQ(disassembled.text.substr(0, text.find('\n') + 1), text.substr(0, text.find('\n') + 1))
            << disassembled.text;
    }
}

TEST(Oracle, ReportsWhyTextDoesNotAssemble) {
    // oPos is a vertex shader output, so ps_3_0 has to refuse it and the message has to name it.
    const Assembled assembled = Assemble("ps_3_0\nmov oPos, c0\n");
    EXPECT_FALSE(assembled.ok());
    EXPECT_NE(assembled.messages.find("oPos"), std::string::npos) << assembled.messages;
    EXPECT_THROW(AssembleOrThrow("vs_2_0\nfrobnicate r0\n"), std::runtime_error);
}

}  // namespace
}  // namespace zeb9::runtime
