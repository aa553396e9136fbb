// What a program holds as a whole: its instruction slots within the model's budgets, how
// ps_2_0 and later write their colour and depth outputs, and how deep ps_2_0's texture reads
// depend on one another.
#include <algorithm>
#include <array>
#include <string>

#include "bytecode/validator_checks.hpp"

namespace zeb9::bytecode::validation {
namespace {

using namespace models;

bool IsPixelOutput(RegisterType type) { return type == RegisterType::ColorOut || type == RegisterType::DepthOut; }

}  // namespace

// ps_1_x and ps_2_0 count arithmetic and texture slots apart, ps_1_4 in each phase; the
// others count them together.
void Validator::CheckSlots() {
    const auto& code = program_.instructions;
    if (code.empty()) return;
    auto check = [&](std::uint32_t used, const Limit& budget, std::string_view what, std::size_t at) {
        if (used > budget.count) {
            Report(at, Rule::Slots,
                   "the program takes " + std::to_string(used) + " " + std::string(what) + ", " +
                       Allows(budget, std::string(what)));
        }
    };
    if (limits_.textureSlots == 0) {
        check(SlotsOf(program_, model_).Total(), slotBudget_, "instruction slots", code.back().offset);
        return;
    }
    const std::string_view arithmetic = In(ps_1_4) ? "arithmetic slots in a phase" : "arithmetic slots";
    const std::string_view texture = In(ps_1_4) ? "texture slots in a phase" : "texture slots";
    Slots phase;
    auto closePhase = [&](std::size_t at) {
        check(phase.arithmetic, slotBudget_, arithmetic, at);
        check(phase.texture, {limits_.textureSlots}, texture, at);
        phase = {};
    };
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i].opcode == ps1::Phase && In(ps_1_4)) {
            closePhase(code[i].offset);
            continue;
        }
        if (code[i].coIssue) continue;
        const Slots one = InfoOf(code[i].opcode).SlotsIn(model_);
        phase.arithmetic += one.arithmetic;
        phase.texture += one.texture;
    }
    closePhase(code.back().offset);
}

// ps_2_0 and ps_2_x write each oC# once, with a plain mov of a whole register, oC0 always
// and no oC# past one not written; oDepth once, with mov. ps_2_x and ps_3_0 write neither
// inside dynamic flow control or under a predicate (the flow-control scan checks that).
void Validator::CheckPixelOutputs() {
    if (!In(ps_2_0 | ps_2_x)) return;
    std::map<std::pair<RegisterType, std::uint32_t>, std::size_t> writes;
    for (const Instruction& inst : program_.instructions) {
        if (!inst.dst || !IsExecutable(inst.opcode) || !IsPixelOutput(inst.dst->type)) continue;
        const Destination& dst = *inst.dst;
        const std::string name = Name(dst.type, dst.number);
        if (inst.opcode != Opcode::Mov) {
            Report(dst.offset, Rule::Output, ModelText() + " writes " + name + " with mov only");
        } else if (dst.type == RegisterType::ColorOut) {
            const Source& src = inst.src[0];
            if (SwizzleValue(src.swizzle) != fields::kIdentitySwizzle || src.modifier != SourceModifier::None) {
                Report(src.offset, Rule::Output,
                       ModelText() + " moves a register to " + name + " unswizzled, unmodified");
            }
            if (dst.writeMask != 0xF || dst.resultModifiers != 0) {
                Report(dst.offset, Rule::Output, ModelText() + " writes all of " + name + ", with no mask or modifier");
            }
        }
        const auto [it, fresh] = writes.try_emplace(std::make_pair(dst.type, dst.number), inst.offset);
        if (!fresh) {
            Report(dst.offset, Rule::Output,
                   ModelText() + " writes " + name + " once; it is written at token " + std::to_string(it->second));
        }
    }
    const std::size_t end = program_.endOffset;
    if (writes.count(std::make_pair(RegisterType::ColorOut, 0u)) == 0) {
        Report(end, Rule::Output, ModelText() + " must write oC0");
    }
    for (const auto& [key, offset] : writes) {
        if (key.first != RegisterType::ColorOut) continue;
        for (std::uint32_t below = 0; below < key.second; ++below) {
            if (writes.count(std::make_pair(RegisterType::ColorOut, below)) == 0) {
                Report(offset, Rule::Output,
                       ModelText() + " writes oC" + std::to_string(key.second) + " only with oC0 to oC" +
                           std::to_string(key.second - 1) + ": oC" + std::to_string(below) + " is not written");
                break;
            }
        }
    }
}

// A texture read is of level 1 when it takes its coordinates from a t# into a register not
// written before; otherwise (a dependent read) one more than the deepest read that its
// coordinates or its destination depend on, and at least 2. Level n is the runtime's
// dependent read of order n - 1.
void Validator::CheckTextureReadLevels() {
    const std::uint32_t levels = limits_.textureReadLevels;
    if (levels == 0) return;
    constexpr std::size_t kTemps = 32;
    // Per component of each r#: the level of the deepest read its value depends on, 0 for none.
    std::array<std::array<std::uint32_t, 4>, kTemps> depth{};
    std::array<bool, kTemps> written{};
    auto deepest = [&](std::uint32_t number, std::uint8_t components) {
        std::uint32_t d = 0;
        if (number >= kTemps) return d;
        for (unsigned c = 0; c < 4; ++c) {
            if ((static_cast<unsigned>(components) >> c) & 1u) d = std::max(d, depth[number][c]);
        }
        return d;
    };
    for (const Instruction& inst : program_.instructions) {
        if (!IsExecutable(inst.opcode) || inst.opcode == Opcode::TexKill) continue;
        std::uint32_t from = 0;
        for (std::size_t i = 0; i < inst.src.size(); ++i) {
            const Source& src = inst.src[i];
            if (src.type != RegisterType::Temp) continue;
            const int rows = i == 1 ? InfoOf(inst.opcode).matrix.rows : 0;
            for (int row = 0; row < std::max(rows, 1); ++row) {
                from = std::max(from, deepest(src.number + static_cast<std::uint32_t>(row), ReadMask(inst, i)));
            }
        }
        if (!inst.dst || inst.dst->type != RegisterType::Temp || inst.dst->number >= kTemps) continue;
        const Destination& dst = *inst.dst;
        if (InfoOf(inst.opcode).samples) {
            const bool dependent = (!inst.src.empty() && inst.src[0].type == RegisterType::Temp) || written[dst.number];
            const std::uint32_t level = std::max({dependent ? 2u : 1u, from + 1, deepest(dst.number, 0xF) + 1});
            if (level > levels) {
                Report(inst.offset, Rule::DependentRead,
                       std::string(Mnemonic(inst)) + " is a texture read of level " + std::to_string(level) +
                           ", a dependent read of order " + std::to_string(level - 1) + ": " + ModelText() + " has " +
                           std::to_string(levels) + " levels of texture reads");
            }
            from = level;
        }
        for (unsigned c = 0; c < 4; ++c) {
            if ((dst.writeMask >> c) & 1u) depth[dst.number][c] = from;
        }
        written[dst.number] = true;
    }
}

}  // namespace zeb9::bytecode::validation
