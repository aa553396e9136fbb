/*
 * Runs the program's control flow. Analyse goes over the instructions once to fill jump_ and
 * labels_, which Loop needs before it starts. Loop then fetches instructions at pc_, and Step
 * sends those with a destination to Arithmetic and the others to Flow, which chooses the next
 * index. Running loops and calls live on the stacks loops_ and calls_, and each loop frame
 * remembers its call depth, so that break and ret touch only loops of the current subroutine.
 */
#include <algorithm>
#include <string>

#include "bytecode/interpreter_machine.hpp"

namespace zeb9::bytecode::interp::detail {

// Matches every block opener with its else/end and finds the labels, so that the
// run can jump without scanning and a malformed program fails before it starts.
void Machine::Analyse() {
    // After the pass an if points to its else or endif, an else to its endif, and rep or loop and
    // their ends to each other. Other entries stay kNone.
    jump_.assign(program_.instructions.size(), kNone);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < program_.instructions.size(); ++i) AnalyseInstruction(i, open);
    if (!open.empty()) {
        // The innermost open block becomes the current instruction so that Fail reports its
        // position.
        pc_ = open.back();
        Fail(ErrorKind::BadControlFlow, "block not closed");
    }
}

void Machine::AnalyseInstruction(std::size_t i, std::vector<std::size_t>& open) {
    const auto& code = program_.instructions;
    auto fail = [&](const std::string& what) {
        pc_ = i;
        Fail(ErrorKind::BadControlFlow, what);
    };
    // Nop stands for an empty stack. It matches no opener, so the tests below fail before
    // open.back() would be used on an empty vector.
    const Opcode top = open.empty() ? Opcode::Nop : code[open.back()].opcode;
    switch (code[i].opcode) {
        case Opcode::If:
        case Opcode::IfC:
        case Opcode::Rep:
        case Opcode::Loop: open.push_back(i); break;
        case Opcode::Else:
            if ((top != Opcode::If && top != Opcode::IfC) || jump_[open.back()] != kNone) fail("else without its if");
            jump_[open.back()] = i;
            // The else takes the place of its if on the stack, so endif closes the else. With if
            // at 2, else at 5 and endif at 8, jump_[2] is 5 and jump_[5] is 8.
            open.back() = i;
            break;
        case Opcode::EndIf:
            if (top != Opcode::If && top != Opcode::IfC && top != Opcode::Else) fail("endif without its if");
            jump_[open.back()] = i;
            open.pop_back();
            break;
        case Opcode::EndRep:
        case Opcode::EndLoop: {
            const Opcode want = code[i].opcode == Opcode::EndRep ? Opcode::Rep : Opcode::Loop;
            if (open.empty() || top != want)
                fail(want == Opcode::Rep ? "endrep without its rep" : "endloop without its loop");
            jump_[open.back()] = i;
            // The link back lets EndOfLoop check that the innermost frame belongs to this very
            // end.
            jump_[i] = open.back();
            open.pop_back();
            break;
        }
        case Opcode::Label: {
            if (!open.empty()) fail("label inside an open block");
            const auto number = code[i].labelNumber();
            if (!number) fail("label without a label operand");
            // emplace leaves an existing entry alone and reports false, which is how a repeated
            // label number is noticed.
            if (!labels_.emplace(*number, i).second) fail("label l" + std::to_string(*number) + " defined twice");
            break;
        }
        default: break;
    }
}

// Ends normally at the last instruction, at the first label reached outside a call, or at a ret of
// the main program. Faults leave by exception.
void Machine::Loop() {
    const auto& code = program_.instructions;
    pc_ = 0;
    for (;;) {
        if (pc_ >= code.size()) {
            if (!calls_.empty()) Fail(ErrorKind::BadControlFlow, "subroutine runs past the end without ret");
            return;
        }
        const Instruction& inst = code[pc_];
        switch (inst.opcode) {
            case Opcode::Dcl:
            case Opcode::Def:
            case Opcode::DefI:
            // Setup has already applied these, so they are skipped and do not count towards the
            // instruction limit.
            case Opcode::DefB: ++pc_; continue;
            case Opcode::Label:
                // The main program ends where the subroutines begin.
                if (calls_.empty()) return;
                Fail(ErrorKind::BadControlFlow, "subroutine runs into the next label without ret");
            default: break;
        }
        // Tested before the count goes up, so with a limit of 100 the hundredth instruction runs
        // and the next one stops the run.
        if (out_.instructionsExecuted >= options_.instructionLimit) {
            Fail(ErrorKind::InstructionLimit,
                 "more than " + std::to_string(options_.instructionLimit) + " instructions executed");
        }
        ++out_.instructionsExecuted;
        // A predicate takes effect through the write mask of a destination. Without a destination
        // it would be silently ignored, so the run stops instead.
        if (inst.predicated && !inst.dst) {
            Fail(ErrorKind::UnsupportedInstruction, "predication of a flow-control instruction");
        }
        if (!Step(inst)) return;
    }
}

// Executes one instruction and moves pc_; false ends the program.
bool Machine::Step(const Instruction& inst) {
    // pc_ stays on the current instruction while it executes, because Fail and the jump_ lookups
    // use it. Only afterwards does it move to next.
    std::size_t next = pc_ + 1;
    const OperandLayout layout = InfoOf(inst.opcode).layout;
    if (layout == OperandLayout::None || layout == OperandLayout::Src) {
        if (!Flow(inst, next)) return false;
    } else {
        Arithmetic(inst);
    }
    pc_ = next;
    return true;
}

// The instructions without a destination; false when ret ends the main program.
bool Machine::Flow(const Instruction& inst, std::size_t& next) {
    const auto& s = inst.src;
    // The ps_1_4 phase marker changes nothing a program may read.
    if (inst.opcode == ps1::Phase) return true;
    switch (inst.opcode) {
        case Opcode::Nop: break;
        case Opcode::If:
            // A false condition continues after the else or, if there is none, after the endif:
            // with else at 5 the next index is 6.
            if (!Condition(s[0])) next = jump_[pc_] + 1;
            break;
        case Opcode::IfC:
            if (!Compare(Comparing(inst), Scalar(s[0]), Scalar(s[1]))) next = jump_[pc_] + 1;
            break;
        case Opcode::Else: next = jump_[pc_] + 1; break;  // the if branch ran: skip past endif
        case Opcode::EndIf: break;
        case Opcode::Rep: next = Repeat(inst); break;
        case Opcode::Loop: next = StartLoop(inst); break;
        case Opcode::EndRep:
        case Opcode::EndLoop: next = EndOfLoop(); break;
        case Opcode::Break: next = Break(); break;
        case Opcode::BreakC:
            if (Compare(Comparing(inst), Scalar(s[0]), Scalar(s[1]))) next = Break();
            break;
        case Opcode::BreakP:
            if (PredicateBit(s[0], 0)) next = Break();
            break;
        case Opcode::Call: next = Call(s[0]); break;
        case Opcode::CallNz:
            if (Condition(s[1])) next = Call(s[0]);
            break;
        case Opcode::Ret:
            if (calls_.empty()) return false;
            while (!loops_.empty() && loops_.back().callDepth == calls_.size()) loops_.pop_back();
            next = calls_.back().returnTo;
            calls_.pop_back();
            break;
        default:
            Fail(ErrorKind::UnsupportedInstruction,
                 "opcode " + std::to_string(static_cast<int>(inst.opcode)) + " is not executed");
    }
    return true;
}

std::size_t Machine::Repeat(const Instruction& inst) {
    // Only the first component matters. A negative count becomes 0 and skips the body; 300 becomes
    // 255.
    const std::int32_t count = std::clamp(ReadInt(inst.src[0])[0], 0, 255);
    if (count == 0) return jump_[pc_] + 1;
    PushLoop(LoopFrame{pc_, jump_[pc_], count, 0, 0, false, calls_.size()});
    return pc_ + 1;
}

std::size_t Machine::StartLoop(const Instruction& inst) {
    if (inst.src[0].type != RegisterType::Loop) Fail(ErrorKind::BadRegister, "loop counts in aL");
    const Int4 i = ReadInt(inst.src[1]);
    const std::int32_t count = std::clamp(i[0], 0, 255);
    if (count == 0) return jump_[pc_] + 1;
    // The integer constant holds count, start and step: (3, 0, 2) runs the body three times with
    // aL at 0, 2 and 4.
    PushLoop(LoopFrame{pc_, jump_[pc_], count, i[1], i[2], true, calls_.size()});
    return pc_ + 1;
}

std::size_t Machine::EndOfLoop() {
    // Guards against reaching an end whose own loop is not the innermost one running.
    if (loops_.empty() || loops_.back().begin != jump_[pc_]) {
        Fail(ErrorKind::BadControlFlow, "end of a loop that is not running");
    }
    LoopFrame& f = loops_.back();
    // remaining includes the pass just finished, so a count of 3 goes back at 2 and 1 and leaves
    // at 0.
    if (--f.remaining > 0) {
        // Start and step outside the runtime's ranges wrap rather than overflow.
        f.counter =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(f.counter) + static_cast<std::uint32_t>(f.step));
        return f.begin + 1;
    }
    loops_.pop_back();
    return pc_ + 1;
}

Comparison Machine::Comparing(const Instruction& inst) const {
    const Comparison op = inst.comparison();
    if (op == Comparison::Reserved0 || op == Comparison::Reserved7) {
        Fail(ErrorKind::UnsupportedInstruction, "reserved comparison " + std::to_string(static_cast<int>(op)));
    }
    return op;
}

void Machine::PushLoop(const LoopFrame& frame) {
    // The stack holds the loops of all active calls, so the limit covers nesting across
    // subroutines too.
    if (loops_.size() >= options_.loopDepthLimit) {
        Fail(ErrorKind::LoopDepth, "loops nested deeper than " + std::to_string(options_.loopDepthLimit));
    }
    loops_.push_back(frame);
}

std::size_t Machine::Break() {
    // Comparing call depths keeps a subroutine from breaking out of a loop that its caller is
    // running.
    if (loops_.empty() || loops_.back().callDepth != calls_.size()) {
        Fail(ErrorKind::BadControlFlow, "break outside a loop");
    }
    const std::size_t end = loops_.back().end;
    loops_.pop_back();
    return end + 1;
}

std::size_t Machine::Call(const Source& label) {
    if (label.type != RegisterType::Label) Fail(ErrorKind::BadRegister, "call needs a label");
    const auto it = labels_.find(label.number);
    if (it == labels_.end())
        Fail(ErrorKind::BadControlFlow, "call of l" + std::to_string(label.number) + ", which is not defined");
    // Recursion is not ruled out by the label lookup, so this limit is what bounds it.
    if (calls_.size() >= options_.callDepthLimit) {
        Fail(ErrorKind::CallDepth, "calls nested deeper than " + std::to_string(options_.callDepthLimit));
    }
    calls_.push_back(CallFrame{pc_ + 1});
    // Execution starts after the label itself, because Loop treats a label met during a call as a
    // missing ret.
    return it->second + 1;
}

}  // namespace zeb9::bytecode::interp::detail
