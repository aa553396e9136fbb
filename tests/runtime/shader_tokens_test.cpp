// The token rewrites that the render harness relies on, each checked against
// what Wine's assembler makes of the rewritten program written out as text.
#include "runtime/harness/shader_tokens.hpp"

#include <gtest/gtest.h>

#include "runtime/harness/shader_oracle.hpp"

namespace zeb9::runtime {
namespace {

// Checks the comparison of token streams first, then the two rewrites, since the later tests trust
// DescribeDifference to return an empty string only for equal programs. Each rewrite is given an
// assembled program, and its result is compared with the assembled text of the program it should
// have produced.
TEST(TokenCompare, FindsRealDifferencesOnly) {
    const Tokens base =
        AssembleOrThrow("vs_2_0\ndef c4, 1, -2, 0.5, 0\ndcl_position v0\nmad r0, v0, c4, c5\nmov oPos, r0\n");
    Tokens swizzled = base;
    Tokens literal = base;
    for (std::size_t n = 0; n < base.size(); ++n) {
        if (base[n] == 0x90E40000) swizzled[n] = 0x90E50000;  // v0 -> v0.yyzw
        if (base[n] == 0xC0000000) literal[n] = 0xBF800000;   // -2 -> -1
    }
    // Guards against a search that matched nothing, which would leave the copies equal to the base
    // and the checks below without meaning.
    ASSERT_NE(swizzled, base);
    ASSERT_NE(literal, base);
    EXPECT_EQ(DescribeDifference(base, base), "");
    EXPECT_NE(DescribeDifference(base, swizzled).find("0x90E50000"), std::string::npos);
    EXPECT_NE(DescribeDifference(base, literal).find("0xBF800000"), std::string::npos);
    // Dropping the last word removes the end token: the comparison must report it and the decoder
    // must refuse the stream.
    Tokens truncated(base.begin(), base.end() - 1);
    EXPECT_NE(DescribeDifference(base, truncated), "");
    EXPECT_THROW(DecodeOrThrow(truncated), std::invalid_argument);
}

TEST(TrailingEmptySubroutine, IsTheCallAndLabelWrittenOut) {
    const Tokens withSubroutines = AssembleOrThrow(
        "vs_2_0\ndcl_position v0\nmov oPos, v0\ncall l3\nmov oT0, r0\nret\n"
        "label l0\nmov r0, c1\nret\nlabel l3\ncall l0\nret\n");
    // The new label is one above the highest in use, l4 after l3, although l1 and l2 are free. Its
    // call goes before the main program's ret and its body at the very end.
    EXPECT_EQ(DescribeDifference(AssembleOrThrow("vs_2_0\ndcl_position v0\nmov oPos, v0\ncall l3\nmov oT0, r0\n"
                                                 "call l4\nret\nlabel l0\nmov r0, c1\nret\nlabel l3\ncall l0\n"
                                                 "ret\nlabel l4\nret\n"),
                                 WithTrailingEmptySubroutine(withSubroutines)),
              "");
    EXPECT_TRUE(HasSubroutines(withSubroutines));

    // This program has no ret, so the rewrite must add one after the call to keep the main part
    // from running into the label.
    const Tokens plain = AssembleOrThrow("ps_3_0\ndef c0, 1, 2, 3, 4\nmov oC0, c0\n");
    EXPECT_FALSE(HasSubroutines(plain));
    EXPECT_EQ(DescribeDifference(AssembleOrThrow("ps_3_0\ndef c0, 1, 2, 3, 4\nmov oC0, c0\ncall l0\nret\n"
                                                 "label l0\nret\n"),
                                 WithTrailingEmptySubroutine(plain)),
              "");
}

TEST(OutputCopy, RepeatsEveryWriteIntoTheSpare) {
    // Before vs_3_0: the first oT# the program leaves alone.
    const CopiedOutput position =
        WithOutputCopied(AssembleOrThrow("vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oT0, v0\nmov oPos.w, c4.x\n"),
                         RegisterType::RastOut, 0);
    // oT0 is written by the program, so the copy goes to oT1. A partial write is repeated with its
    // own mask, as oPos.w shows.
    EXPECT_EQ(position.spare, 1u);
    EXPECT_EQ(DescribeDifference(AssembleOrThrow("vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\nm4x4 oT1, v0, c0\n"
                                                 "mov oT0, v0\nmov oPos.w, c4.x\nmov oT1.w, c4.x\n"),
                                 position.tokens),
              "");

    // vs_3_0: a new o# declared as an unused texcoord, beside the copied register's dcl.
    const CopiedOutput output = WithOutputCopied(
        AssembleOrThrow("vs_3_0\ndcl_position v0\ndcl_texcoord0 o0\ndcl_position o1\ndcl_texcoord2 o3.xy\n"
                        "mov o1, v0\nmov o0, c0\nmov o3.xy, c1\n"),
        RegisterType::Output, 1);
    // o0, o1 and o3 are declared, so o2 is the first free register; texcoord 0 and 2 are taken, so
    // the copy is declared as texcoord 1.
    EXPECT_EQ(output.spare, 2u);
    EXPECT_EQ(output.usageIndex, 1u);
    EXPECT_EQ(DescribeDifference(
                  AssembleOrThrow("vs_3_0\ndcl_position v0\ndcl_texcoord0 o0\ndcl_position o1\ndcl_texcoord1 o2\n"
                                  "dcl_texcoord2 o3.xy\nmov o1, v0\nmov o2, v0\nmov o0, c0\nmov o3.xy, c1\n"),
                  output.tokens),
              "");
}

}  // namespace
}  // namespace zeb9::runtime
