/*
 * Splits the instruction stream into the main program and one section per label, and checks in a
 * single pass that blocks, rets and labels fit together. blocks_ holds the blocks open at the
 * current instruction and afterRet_ tells whether the current section has just met its ret; both
 * start afresh with each label. Calls are gathered on the way and resolved only once the pass is
 * over, since a label may follow its call. The call graph is then walked for depth and recursion.
 * The sections, the label map and recursive_ stay behind for the initialisation check, which needs
 * them filled in first.
 */
#include <algorithm>
#include <functional>
#include <string>

#include "bytecode/validator_checks.hpp"

namespace zeb9::bytecode::validation {
namespace {

bool IsIf(Opcode op) { return op == Opcode::If || op == Opcode::IfC; }
bool IsLoop(Opcode op) { return op == Opcode::Rep || op == Opcode::Loop; }

// An implicit index does not count, whatever type it carries; only an explicitly named loop
// register does.
bool IndexedByLoopRegister(const std::optional<RelativeAddress>& relative) {
    return relative && !relative->implicit && relative->type == RegisterType::Loop;
}

}  // namespace

// Blocks balance within each section, labels are defined once, and nesting stays within
// the model's limits. False when the program has no structure to follow.
bool Validator::CheckFlowControl() {
    // Findings already present from earlier checks must not decide the result, so only those added
    // from here on are searched.
    const std::size_t before = findings_.size();
    sections_.clear();
    // Section 0 is the main program and the only one opened without a label instruction; the call
    // walk and the initialisation check both start from index 0.
    sections_.push_back(Section{0, 0, std::nullopt, {}});
    for (std::size_t i = 0; i < program_.instructions.size(); ++i) {
        const Instruction& inst = program_.instructions[i];
        if (inst.opcode == Opcode::Label) {
            OpenSection(i, inst);
        } else {
            CheckFlow(inst);
        }
    }
    CloseSection(program_.instructions.size());
    for (const auto& [label, offset] : calls_) {
        if (labelAt_.count(label) == 0) {
            Report(offset, Rule::FlowControl, "call of l" + std::to_string(label) + ", which is not defined");
        }
    }
    // Nesting, literal and output findings leave the structure usable, so only FlowControl ones
    // make the result false. RunSection takes the top of its if and loop stacks without testing
    // for empty, and so depends on the balance established here. Recursion is found after this
    // point and is passed on through recursive_ instead.
    const bool structured = std::none_of(findings_.begin() + static_cast<std::ptrdiff_t>(before), findings_.end(),
                                         [](const Finding& f) { return f.rule == Rule::FlowControl; });
    CheckCallDepth();
    return structured;
}

void Validator::OpenSection(std::size_t index, const Instruction& inst) {
    const std::optional<std::uint32_t> label = inst.labelNumber();
    // The main program needs a ret only when a label follows it; without subroutines it may simply
    // end.
    if (!sections_.back().label && !afterRet_) {
        Report(inst.offset, Rule::FlowControl, "label before the main program's ret");
    }
    // Must come before the new section is pushed and afterRet_ is cleared, because it works on the
    // last section and reads that flag.
    CloseSection(index);
    if (label) {
        auto [it, fresh] = labelAt_.try_emplace(*label, inst.offset);
        if (!fresh) {
            Report(inst.offset, Rule::FlowControl,
                   "l" + std::to_string(*label) + " is already defined at token " + std::to_string(it->second));
        }
    }
    sections_.push_back(Section{index, 0, label, {}});
    // try_emplace keeps the first section of a label defined twice, so calls resolve to that one
    // while the later body is still scanned as a section of its own.
    if (label) sectionOfLabel_.try_emplace(*label, sections_.size() - 1);
    afterRet_ = false;
}

void Validator::CloseSection(std::size_t index) {
    for (const Block& b : blocks_) {
        Report(b.offset, Rule::FlowControl,
               std::string(InfoOf(b.opcode).mnemonic) + " at token " + std::to_string(b.offset) + " is not closed");
    }
    // Blocks left open must not leak into the next section, where they would distort its depths
    // and could be closed by its endif or endloop.
    blocks_.clear();
    Section& s = sections_.back();
    s.end = index;
    if (s.label && !afterRet_) {
        // A labelled section holds at least its label instruction, so index is 1 or more and index
        // - 1 is the section's last instruction.
        Report(program_.instructions[index - 1].offset, Rule::FlowControl,
               "subroutine l" + std::to_string(*s.label) + " does not end with ret");
    }
}

void Validator::CheckFlow(const Instruction& inst) {
    if (afterRet_ && IsExecutable(inst.opcode)) {
        Report(inst.offset, Rule::FlowControl, "unreachable: follows ret outside any subroutine body");
        // Cleared so that a run of instructions after ret gives one finding, not one for each.
        // Declarations and definitions do not trigger it.
        afterRet_ = false;
    }
    CheckLoopRegisterUse(inst);
    CheckDynamicFlowUse(inst);
    switch (inst.opcode) {
        case Opcode::If:
        case Opcode::IfC: OpenIf(inst); break;
        case Opcode::Else: CheckElse(inst); break;
        case Opcode::EndIf: CloseIf(inst); break;
        case Opcode::Rep:
        case Opcode::Loop: OpenLoop(inst); break;
        case Opcode::EndRep:
        case Opcode::EndLoop: CloseLoop(inst); break;
        case Opcode::Break:
        case Opcode::BreakC:
        case Opcode::BreakP:
            if (LoopDepth() == 0)
                Report(inst.offset, Rule::FlowControl, std::string(Mnemonic(inst)) + " outside rep or loop");
            break;
        case Opcode::Ret:
            if (!blocks_.empty()) {
                Report(inst.offset, Rule::FlowControl, "ret inside a flow-control block");
            } else {
                afterRet_ = true;
            }
            break;
        case Opcode::Call:
        case Opcode::CallNz:
            if (const std::optional<std::uint32_t> label = inst.labelNumber()) {
                // calls_ keeps the token offset for messages about the whole program; callees
                // gives each section its edges in the call graph.
                calls_.emplace_back(*label, inst.offset);
                sections_.back().callees.push_back(*label);
            }
            break;
        default: break;
    }
}

// aL exists inside loop ... endloop, and in subroutines a loop may call.
void Validator::CheckLoopRegisterUse(const Instruction& inst) {
    // The whole stack is searched, so a rep or an if inside the loop does not hide aL; a rep alone
    // does not provide it.
    const bool inLoop =
        std::any_of(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.opcode == Opcode::Loop; });
    const bool inSubroutine = sections_.back().label.has_value();
    bool readsAl = inst.dst && IndexedByLoopRegister(inst.dst->relative);
    for (const Source& s : inst.src) readsAl = readsAl || IndexedByLoopRegister(s.relative);
    if (readsAl && !inLoop && !inSubroutine) {
        Report(inst.offset, Rule::FlowControl, "aL is used outside loop ... endloop");
    }
}

// ps_2_x and ps_3_0 write their outputs outside dynamic flow control and predication, and
// take no gradient (texld, texldb, texldp, dsx, dsy) inside dynamic flow control, where
// neighbouring pixels may part ways.
void Validator::CheckDynamicFlowUse(const Instruction& inst) {
    if (!In(models::ps_2_x_up)) return;
    // One dynamic if at any depth is enough, even with a static if inside it. Blocks of rep and
    // loop are recorded as not dynamic.
    const bool dynamic = std::any_of(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.dynamic; });
    if ((dynamic || inst.predicated) && inst.dst && IsExecutable(inst.opcode) &&
        (inst.dst->type == RegisterType::ColorOut || inst.dst->type == RegisterType::DepthOut)) {
        Report(inst.dst->offset, Rule::Output,
               Name(inst.dst->type, inst.dst->number) + " is written " +
                   (dynamic ? "inside dynamic flow control" : "under a predicate") + " in " + ModelText());
    }
    const bool gradient = inst.opcode == Opcode::Tex || inst.opcode == Opcode::Dsx || inst.opcode == Opcode::Dsy;
    if (dynamic && gradient) {
        Report(inst.offset, Rule::FlowControl,
               std::string(Mnemonic(inst)) + " takes gradients, which dynamic flow control leaves undefined");
    }
}

void Validator::OpenIf(const Instruction& inst) {
    const bool dynamic =
        inst.opcode == Opcode::IfC || (!inst.src.empty() && inst.src[0].type == RegisterType::Predicate);
    // Pushed before counting, so n includes this if. Static and dynamic ifs are counted apart: an
    // if b0 around an if_comp around an if b1 gives a static depth of 2 and a dynamic depth of 1.
    // A limit of 0 skips the check.
    blocks_.push_back(Block{inst.opcode, inst.offset, dynamic});
    const auto n = static_cast<std::uint32_t>(std::count_if(
        blocks_.begin(), blocks_.end(), [&](const Block& b) { return IsIf(b.opcode) && b.dynamic == dynamic; }));
    const Limit limit = dynamic ? limits_.dynamicIfDepth : Limit{limits_.staticIfDepth};
    if (limit.count > 0 && n > limit.count) {
        Report(inst.offset, Rule::Nesting,
               std::string(dynamic ? "dynamic" : "static") + " if nesting depth " + std::to_string(n) + " exceeds " +
                   std::to_string(limit.count) + " in " + ModelText() + CapNote(limit));
    }
}

void Validator::CheckElse(const Instruction& inst) {
    // The innermost block must be an if that has had no else; a second else would overwrite the
    // saved end of the then branch in RunSection.
    if (blocks_.empty() || !IsIf(blocks_.back().opcode) || blocks_.back().hasElse) {
        Report(inst.offset, Rule::FlowControl, "else without its if");
    } else {
        blocks_.back().hasElse = true;
    }
}

void Validator::CloseIf(const Instruction& inst) {
    if (blocks_.empty() || !IsIf(blocks_.back().opcode)) {
        Report(inst.offset, Rule::FlowControl, "endif without its if");
    } else {
        blocks_.pop_back();
    }
}

void Validator::OpenLoop(const Instruction& inst) {
    blocks_.push_back(Block{inst.opcode, inst.offset, false});
    const std::uint32_t n = LoopDepth();
    if (limits_.loopDepth.count > 0 && n > limits_.loopDepth.count) {
        Report(inst.offset, Rule::Nesting,
               "rep/loop nesting depth " + std::to_string(n) + " exceeds " + std::to_string(limits_.loopDepth.count) +
                   " in " + ModelText() + CapNote(limits_.loopDepth));
    }
    CheckLoopCount(inst);
}

void Validator::CloseLoop(const Instruction& inst) {
    const Opcode opener = inst.opcode == Opcode::EndRep ? Opcode::Rep : Opcode::Loop;
    // The closer must match its own kind: endrep does not close a loop. On a mismatch the block
    // stays open and is reported at the section's end unless a matching closer follows.
    if (blocks_.empty() || blocks_.back().opcode != opener) {
        Report(inst.offset, Rule::FlowControl,
               std::string(Mnemonic(inst)) + " without its " + (inst.opcode == Opcode::EndRep ? "rep" : "loop"));
    } else {
        blocks_.pop_back();
    }
}

std::uint32_t Validator::LoopDepth() const {
    return static_cast<std::uint32_t>(
        std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return IsLoop(b.opcode); }));
}

void Validator::CheckLoopCount(const Instruction& inst) {
    // The integer constant is the first source of rep but the second of loop, which names aL
    // before it.
    const std::size_t which = inst.opcode == Opcode::Rep ? 0 : 1;
    if (inst.src.size() <= which || inst.src[which].type != RegisterType::ConstInt) return;
    const auto it = defined_ints_.find(inst.src[which].number);
    if (it == defined_ints_.end()) return;
    // The stored words are read as signed: 0xFFFFFFFF is -1, which passes as a step but not as a
    // count or a start.
    const auto value = [&](std::size_t c) { return static_cast<std::int32_t>(it->second[c]); };
    const std::string name = "i" + std::to_string(inst.src[which].number);
    if (value(0) < 0 || value(0) > 255) {
        Report(inst.offset, Rule::Literal, name + ".x = " + std::to_string(value(0)) + " is not a count of 0..255");
    }
    if (inst.opcode == Opcode::Loop) {
        if (value(1) < 0 || value(1) > 255)
            Report(inst.offset, Rule::Literal, name + ".y = " + std::to_string(value(1)) + " is not a start of 0..255");
        if (value(2) < -128 || value(2) > 127)
            Report(inst.offset, Rule::Literal,
                   name + ".z = " + std::to_string(value(2)) + " is not a step of -128..127");
    }
}

std::optional<std::size_t> Validator::SectionOf(std::uint32_t label) const {
    const auto it = sectionOfLabel_.find(label);
    if (it == sectionOfLabel_.end()) return std::nullopt;
    return it->second;
}

// The longest chain of calls from the main program; recursion is an error.
void Validator::CheckCallDepth() {
    // Depth-first walk with memoised heights. If main calls l0 and l0 calls l1, the heights are 0
    // for l1, 1 for l0 and 2 for main, so the depth is 2. Meeting a section that is still on the
    // path means a cycle.
    std::vector<int> state(sections_.size(), 0);  // 0 new, 1 on the path, 2 done
    std::vector<std::uint32_t> height(sections_.size(), 0);
    bool recursive = false;
    std::function<std::uint32_t(std::size_t)> visit = [&](std::size_t s) -> std::uint32_t {
        if (state[s] == 1) {
            recursive = true;
            return 0;
        }
        if (state[s] == 2) return height[s];
        state[s] = 1;
        std::uint32_t h = 0;
        for (const std::uint32_t label : sections_[s].callees) {
            if (const auto callee = SectionOf(label)) h = std::max(h, 1 + visit(*callee));
        }
        state[s] = 2;
        height[s] = h;
        return h;
    };
    const std::uint32_t deepest = visit(0);
    // Reaches subroutines that main never calls, so that a cycle among them is found too; their
    // heights do not affect deepest.
    for (std::size_t s = 1; s < sections_.size(); ++s) visit(s);
    if (recursive) {
        // With a cycle the heights mean nothing, so depth is judged only without one. A depth
        // above a non-zero limit implies at least one call, so calls_.front() exists in that
        // branch.
        Report(calls_.empty() ? 0 : calls_.front().second, Rule::FlowControl, "subroutines call themselves");
    } else if (limits_.callDepth.count > 0 && deepest > limits_.callDepth.count) {
        Report(calls_.front().second, Rule::Nesting,
               "call nesting depth " + std::to_string(deepest) + " exceeds " + std::to_string(limits_.callDepth.count) +
                   " in " + ModelText() + CapNote(limits_.callDepth));
    }
    // CheckInitialization returns at once when this is set, as its callers-before-callees order
    // cannot exist in a cycle.
    recursive_ = recursive;
}

}  // namespace zeb9::bytecode::validation
