// The shader tools' one opcode table: one row per opcode, and rows that agree with
// themselves, so that a row written wrong fails here rather than in whichever tool reads it.
#include "bytecode/opcodes.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace zeb9::bytecode {
namespace {

constexpr Model kModels[] = {Model::Vs11, Model::Vs20, Model::Vs30, Model::Ps30};

bool Executes(Opcode op) {
    return op != Opcode::Dcl && op != Opcode::Def && op != Opcode::DefI && op != Opcode::DefB && op != Opcode::Label;
}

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
        EXPECT_EQ(row.layout, assembly::LayoutOf(row.opcode));
        if (row.layout == OperandLayout::None || row.layout == OperandLayout::Dcl || row.layout == OperandLayout::Def) {
            EXPECT_EQ(row.sources, 0);
        }
        EXPECT_EQ(row.literals != 0, row.layout == OperandLayout::Def);
        EXPECT_GE(row.sourcesBelowSm3, row.sources);  // sincos and sgn take more, never fewer
        EXPECT_NE(row.models, 0) << "no model has it";
        for (const Model model : kModels) {
            if (!row.In(model)) continue;
            if (Executes(row.opcode)) {
                EXPECT_GT(row.SlotsIn(model), 0) << "takes no slot in model " << static_cast<int>(model);
            } else {
                EXPECT_EQ(row.SlotsIn(model), 0) << "takes a slot in model " << static_cast<int>(model);
            }
        }
    }
}

}  // namespace
}  // namespace zeb9::bytecode
