// The shader tools' one opcode table: one row per opcode, and rows that agree with
// themselves, so that a row written wrong fails here rather than in whichever tool reads it.
#include "bytecode/opcodes.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace zeb9::bytecode {
namespace {

TEST(ShaderOpcodes, EachOpcodeHasOneRowThatFindsItself) {
    std::set<Opcode> seen;
    for (const OpcodeInfo& row : Opcodes()) {
        EXPECT_TRUE(seen.insert(row.opcode).second) << row.mnemonic << " has two rows";
        EXPECT_EQ(FindOpcode(static_cast<std::uint16_t>(row.opcode)), &row) << row.mnemonic;
        EXPECT_EQ(&InfoOf(row.opcode), &row) << row.mnemonic;
    }
    EXPECT_EQ(FindOpcode(0x0031), nullptr);  // a ps_1_x opcode
}

TEST(ShaderOpcodes, RowsAgreeWithTheirLayoutModelsAndSlots) {
    for (const OpcodeInfo& row : Opcodes()) {
        SCOPED_TRACE(std::string(row.mnemonic));
        ASSERT_FALSE(row.mnemonic.empty());
        for (const char ch : row.mnemonic) EXPECT_TRUE(std::islower(ch) || std::isdigit(ch)) << ch;
        // The library lays out its own opcodes; the ps_1_x rows only the tools know.
        if (row.opcode != ps1::Phase) {
            EXPECT_EQ(row.layout, assembly::LayoutOf(row.opcode));
        }
        if (row.layout == OperandLayout::None || row.layout == OperandLayout::Dcl || row.layout == OperandLayout::Def) {
            EXPECT_EQ(row.sources, 0);
        }
        EXPECT_EQ(row.literals != 0, row.layout == OperandLayout::Def);
        EXPECT_GE(row.sourcesBelowSm3, row.sources);  // sincos and sgn take more, never fewer
        EXPECT_LE(row.sourcesPs1x, row.sourcesPs14);  // tex and texcoord gained operands with ps_1_4
        EXPECT_FALSE(row.models.Empty()) << "no model has it";
        for (const Model model : kModels) {
            if (!row.In(model)) continue;
            const std::uint32_t slots = row.SlotsIn(model).Total();
            // ps_1_x counts nop in no slot.
            const bool free = row.opcode == Opcode::Nop && models::ps_1_x.Has(model);
            if (row.executes && !free) {
                EXPECT_GT(slots, 0u) << "takes no slot in model " << static_cast<int>(model);
            } else {
                EXPECT_EQ(slots, 0u) << "takes a slot in model " << static_cast<int>(model);
            }
        }
    }
}

TEST(ShaderOpcodes, HowRowsReadTheirSourcesFitTheSourcesTheyHave) {
    for (const OpcodeInfo& row : Opcodes()) {
        SCOPED_TRACE(std::string(row.mnemonic));
        for (std::size_t source = row.sourcesBelowSm3; source < 8; ++source) EXPECT_FALSE(row.ReadsScalar(source));
        if (row.matrix.rows > 0 || row.samples) {
            EXPECT_EQ(row.layout, OperandLayout::DstSrc);
            EXPECT_GE(row.sources, 2);  // the matrix or the sampler is source 1
        }
        EXPECT_EQ(row.matrix.rows == 0, row.matrix.columns == 0);
    }
}

}  // namespace
}  // namespace zeb9::bytecode
