// What a program holds as a whole: its instruction slots within the model's budgets, and
// how ps_2_0 and later write their colour and depth outputs.
#include <algorithm>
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

}  // namespace zeb9::bytecode::validation
