// The assembler: the syntax the disassembler prints and the spellings other assemblers take
// back to the same tokens, errors by line and column, and the library's programs round trip.
#include "bytecode/assembler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/replacement_programs.hpp"
#include "bytecode/disassembler.hpp"
#include "reference_streams.hpp"

namespace zeb9::bytecode {
namespace {

using Tokens = std::vector<std::uint32_t>;

// A failure is recorded without ending the test, so loops over many texts still try the rest. The
// first error is shown with the text it came from, and the empty vector returned then differs from
// the real token streams that callers compare with. A successful Assemble is passed on unchanged.
Tokens AssembleOrFail(const std::string& text) {
    const Assembly assembly = Assemble(text);
    if (!assembly.ok()) {
        ADD_FAILURE() << FormatAssemblyError("text", assembly.errors.front()) << "\n" << text;
        return {};
    }
    return assembly.tokens;
}

// Counterpart of AssembleOrFail for the other direction: a failed Disassemble adds a test failure
// with its message and returns an empty string, which differs from the texts compared with it, so
// the caller's comparison fails too.
std::string DisassembleOrFail(const Tokens& tokens) {
    const Result<std::string> text = Disassemble(tokens);
    if (!text.ok()) {
        ADD_FAILURE() << text.error().message;
        return {};
    }
    return text.value();
}

// Another spelling and the disassembler's, which both assemble to the same tokens.
struct Spelling {
    const char* text;
    const char* canonical;
};

TEST(ShaderAssembler, OtherSpellingsAssembleAsTheDisassemblersDo) {
    // In each pair the second text is exactly what the disassembler prints. Reading .abgr as r=x,
    // g=y, b=z, a=w gives .wzyx, and the full mask .rgba is dropped. A short source swizzle
    // repeats its last component, so .xyz becomes .xyzz, and a dcl usage without an index gets 0.
    const Spelling spellings[] = {
        {"VS.1.1 ; the older version line\ndcl_position v0 // a comment\nmov oPos, v0\n",
         "vs_1_1\ndcl_position0 v0\nmov oPos, v0\n"},
        {"vs_2_x\nmov r0.rgba, c0.abgr\nmov oPos.xy, c1.y\n", "vs_2_x\nmov r0, c0.wzyx\nmov oPos.xy, c1.y\n"},
        {"ps_1_4\ntexcrd r0.rgb, t0_dz.xyz\n", "ps_1_4\ntexcrd r0.xyz, t0_dz.xyzz\n"},
        {"  ps_2_0  \n\n  dcl t0.xy  \n  texld r0, t0, s0  \n", "ps_2_0\ndcl t0.xy\ntexld r0, t0, s0\n"},
        {"vs_3_0\ndcl_position o0\nmov o0, c[2 + aL]\n", "vs_3_0\ndcl_position0 o0\nmov o0, c[aL + 2]\n"},
    };
    for (const Spelling& s : spellings) {
        SCOPED_TRACE(s.text);
        const Tokens tokens = AssembleOrFail(s.text);
        EXPECT_EQ(DisassembleOrFail(tokens), s.canonical);
        // Printing the canonical text is not enough by itself: this also requires that the
        // canonical text assembles to the same tokens as the looser one.
        EXPECT_EQ(AssembleOrFail(s.canonical), tokens);
    }
}

// Every construct of the syntax, in the disassembler's own text, round trips.
TEST(ShaderAssembler, TheDisassemblersTextRoundTrips) {
    // The result is compared with the text itself, so each entry must match the disassembler's
    // output to the character: usage indices written out, full masks left off, spacing as printed.
    // In the last shader -0 has to keep its sign and 10000000000.0 its form, or the texts differ.
    const char* texts[] = {
        "vs_1_1\ndcl_position0 v0\ndcl_texcoord3 v1\nmov a0.x, c0.x\nmov oPos, c[a0.x + 3]\nm4x4 r0, v0, c4\n"
        "mov oD0, r0.wzyx\nmov oT0.xy, v1.y\nexpp r1, c2.x\nmov oFog, r1.z\nmov oPts, c2.w\n",
        "vs_2_0\ndefi i0, 3, 0, 1, 0\ndefb b1, false\ndcl_normal0 v0\nmova a0.yw, v0\nrep i0\n"
        "mad r0, v0, c[a0.y + 10], -r0\nendrep\nif b1\nsincos r1.xy, r0.x, c0, c1\nelse\ncall l2\nendif\n"
        "mov oPos, r0\nret\nlabel l2\nret\n",
        "vs_2_x\ndcl_position0 v0\nsetp_ne p0, v0, c0\n(!p0.y) mov r0, v0\nif_gt r0.x, c0.y\nbreakp p0.x\nendif\n"
        "callnz l0, !p0.w\nmov oPos, r0\nret\nlabel l0\nret\n",
        "vs_3_0\ndcl_position0 v0\ndcl_position0 o0\ndcl_texcoord2 o3.xy\ndcl_2d s1\nloop aL, i0\n"
        "mov o[aL + 3].xy, v0\nbreak_le r0.x, c0.x\nendloop\ntexldl r1, v0, s1.yzwx\nmov_sat o0, r1_abs\n",
        "ps_1_1\ndef c0, 1, 0.5, 0, -1\ntex t0\ntexcoord t1\ntexbem t2, t0\ntexm3x2pad t3, t1_bx2\n"
        "mul_x2 r0.xyz, t0, c0\n+add_d2 r0.w, t1_bias, 1-v0\nmad_sat r1, -t0_bx2, v1.w, c0.z\n"
        "cnd r0, r0.w, r1, -v0\n",
        "ps_1_3\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3spec t3, t0_bx2, c0\n"
        "texkill t0\ncmp r0, t3, c1, c2\nmul_x4 r0.xyz, r0, v0\n+mov r0.w, v1.z\n",
        "ps_1_4\ndef c0, 0.5, 0.5, 0.5, 1\ntexcrd r0.xyz, t0\ntexld r1, t1_dw.xyww\nbem r2.xy, r1, r0\nphase\n"
        "texld r3, r0_dz.xyzz\ntexdepth r5\nmul_x8 r0.xyz, r3, c0_bx2\n+mov_sat r0.w, -r1_x2.z\n",
        "ps_2_x\ndcl t0.xy\ndcl_pp v1\ndcl_cube s2\ntexldb_pp r0, t0, s2\ndsx r1, r0\n"
        "texldd r2, t0, s2, r1, r1\nsetp_eq p0.xz, r0, c0\n(p0.z) mov oC1, r2\nmov oC0, r0\n",
        "ps_3_0\ndef c0, 0.5, -0.00125, 10000000000.0, -0\ndcl_texcoord0_centroid v0.xy\ndcl vPos.xy\n"
        "dcl vFace\ndcl_volume s0\ntexldp r0, v0, s0.wzyx\nif_lt vFace, c0.x\nmov r0.xy, vPos\nendif\n"
        "texkill r0\nmov oDepth, r0.x\nmov oC0, r0_abs\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const Tokens tokens = AssembleOrFail(text);
        EXPECT_EQ(DisassembleOrFail(tokens), text);
    }
}

// Literal tokens pin the encoding itself. An encoding mistake shared by the assembler and the
// disassembler would still survive a round trip, but not a comparison with these numbers.
TEST(ShaderAssembler, TokensOfEachForm) {
    using namespace streams;
    // vs_1_1 indexes by a0.x without a token of its own; vs_2_0 gives it one.
    EXPECT_EQ(AssembleOrFail("vs_1_1\nmov oPos, c[a0.x + 3]\n"),
              (Tokens{kVs11, 0x00000001, 0xC00F0000, 0xA0E42003, kEnd}));
    // The source token 0xA0E42003 is the same in both models: 3 is the register number and 0x2000
    // marks relative addressing. Only vs_2_0 has a length in its instruction token, here 3 in
    // 0x03000001, and it counts the destination, the source and the address token 0xB0000000.
    EXPECT_EQ(AssembleOrFail("vs_2_0\nmov oPos, c[a0.x + 3]\n"),
              (Tokens{kVs20, 0x03000001, 0xC00F0000, 0xA0E42003, 0xB0000000, kEnd}));
    // A co-issued ps_1_x instruction sets bit 30; a ps_1_4 phase is its own opcode.
    EXPECT_EQ(
        AssembleOrFail("ps_1_4\nmov r0.xyz, v0\n+mov r0.w, v1\nphase\n"),
        (Tokens{kPs14, 0x00000001, 0x80070000, 0x90E40000, 0x40000001, 0x80080000, 0x90E40001, 0x0000FFFD, kEnd}));
    EXPECT_EQ(AssembleOrFail("vs_2_x\n").front(), kVs2x);
    // The version token holds the major version in bits 8 to 15 and the minor in the low byte, so
    // ps_2_sw is major 2 with minor 0xFF.
    EXPECT_EQ(AssembleOrFail("ps_2_sw\n").front(), 0xFFFF02FFu);
    // What the text says, valid for the model or not: judging is the validator's work.
    EXPECT_EQ(AssembleOrFail("ps_1_1\nmov r0, c9[a0.x]\n").size(), 5u);
}

// The first error expected for a text. Line and column count from 1, and the message leaves out
// the position, which the test puts in front of it.
struct Mistake {
    const char* text;
    std::size_t line;
    std::size_t column;
    const char* message;
};

TEST(ShaderAssembler, ErrorsNameLineAndColumn) {
    const Mistake mistakes[] = {
        {"", 1, 1, "the text names no model"},
        {"mov r0, r1\n", 1, 1, "the first line names the model, as vs_2_0 or ps_1_4, not 'mov r0, r1'"},
        {"vs_4_z\n", 1, 6, "unknown minor version 'z'"},
        {"vs_2_0\n\nmvo r0, r1\n", 3, 1, "unknown instruction 'mvo'"},
        {"vs_2_0\nmov r0\n", 2, 1, "mov takes 2 operands in vs_2_0, not 1"},
        {"vs_2_0\nmov r0, q1\n", 2, 9, "'q1' is not a register"},
        {"vs_2_0\nmov r0.yx, r1\n", 2, 8, "a write mask names x, y, z, w in that order, not .yx"},
        {"vs_2_0\nmov r0, r1.xq\n", 2, 13, "'q' is not a component"},
        {"vs_2_0\nmov r0, c[a0.x + 1\n", 2, 10, "the index has no closing ]"},
        {"vs_1_1\nmov r0, c[a0.y]\n", 2, 11, "below vs_2_0 a register is indexed by a0.x only"},
        {"vs_2_0\nif_xx r0.x, c0.x\n", 2, 4, "unknown suffix 'xx' of 'if'"},
        {"vs_2_0\nsetp p0, r0, c0\n", 2, 1, "setp needs a comparison: _gt, _eq, _ge, _lt, _ne or _le"},
        {"vs_2_0\ndef c0, 1, 2, x, 4\n", 2, 15, "'x' is not a number"},
        {"vs_2_0\ndcl_texcoord16 v0\n", 2, 5, "usage index 16 is over 15"},
        {"vs_1_1\n(p0) mov r0, r1\n", 2, 1, "vs_1_1 has no predication"},
        {"ps_2_0\nmov r0_bx2, r1\n", 2, 5, "a destination takes no source modifier '_bx2'"},
    };
    for (const Mistake& m : mistakes) {
        SCOPED_TRACE(m.text);
        const Assembly assembly = Assemble(m.text);
        // This must stop the test, because errors.front() below needs at least one error.
        ASSERT_FALSE(assembly.ok());
        // A failed assembly hands out no partial token stream.
        EXPECT_TRUE(assembly.tokens.empty());
        EXPECT_EQ(FormatAssemblyError("shader.asm", assembly.errors.front()),
                  "shader.asm:" + std::to_string(m.line) + ":" + std::to_string(m.column) + ": " + m.message);
    }
    // One error a line, every line that has one.
    const Assembly several = Assemble("vs_2_0\nmvo r0, r1\nmov r0, r1\nmov r0, q1, q2\n");
    ASSERT_EQ(several.errors.size(), 2u);
    EXPECT_EQ(several.errors[0].line, 2u);
    EXPECT_EQ(several.errors[1].line, 4u);
}

// The library's replacement programs, disassembled, assemble back to their tokens.
TEST(ShaderAssembler, LibraryProgramsRoundTrip) {
    for (const CataloguedProgram& catalogued : kReplacementPrograms) {
        SCOPED_TRACE(catalogued.program.name);
        // The copy gives the vector that DisassembleOrFail takes and that the result is compared
        // with. Here the tokens come first and the text is only the middle step, so a program
        // holding a comment block would fail, as the text drops those.
        const Tokens tokens(catalogued.program.tokens.begin(), catalogued.program.tokens.end());
        EXPECT_EQ(AssembleOrFail(DisassembleOrFail(tokens)), tokens);
    }
}

}  // namespace
}  // namespace zeb9::bytecode
