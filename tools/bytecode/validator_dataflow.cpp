#include <algorithm>
#include <functional>
#include <string>

#include "bytecode/validator_checks.hpp"

namespace zeb9::bytecode::validation {
namespace {

// Keeps a component only if both paths have it. If one branch wrote r0.xy (0x3) and the other
// r0.yz (0x6), only r0.y (0x2) survives.
State Intersect(const State& a, const State& b) {
    State r{};
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(a[i] & b[i]);
    return r;
}

// All four components of each slot count as written, so a run from this state has nothing to
// report.
State Everything() {
    State s;
    s.fill(0xF);
    return s;
}

// The state on entering an if, plus the state at the end of its first branch, which stays unset
// when there is no else.
struct IfFrame {
    State atIf;
    std::optional<State> thenEnd;
};

}  // namespace

// Runs a section from `entry`; returns the state at its end. With `report`,
// records findings and the entry states of the subroutines it calls.
State Validator::RunSection(std::size_t section, State state, bool report) {
    const Section& s = sections_[section];
    std::vector<IfFrame> ifs;
    std::vector<State> loops;
    for (std::size_t i = s.begin; i < s.end; ++i) {
        const Instruction& inst = program_.instructions[i];
        // Reads come first, so `add r0, r0, r1` needs r0 from earlier code and not from its own
        // result. The operands of an if or loop are also checked before its state is saved.
        Reads(inst, state, report);
        switch (inst.opcode) {
            case Opcode::If:
            case Opcode::IfC: ifs.push_back(IfFrame{state, std::nullopt}); break;
            case Opcode::Else:
                ifs.back().thenEnd = state;
                // The else branch starts from the state at the if, so it can't rely on writes made
                // in the first branch.
                state = ifs.back().atIf;
                break;
            case Opcode::EndIf:
                // Without an else, the other path is the one that skips the body, so the state at
                // the if is used.
                state = Intersect(state, ifs.back().thenEnd ? *ifs.back().thenEnd : ifs.back().atIf);
                ifs.pop_back();
                break;
            // The body may run no times.
            case Opcode::Rep:
            // The body is walked once, as its first pass: a value written only later in the body
            // doesn't satisfy an earlier read.
            case Opcode::Loop: loops.push_back(state); break;
            case Opcode::EndRep:
            case Opcode::EndLoop:
                // States only gain bits inside the body, so this returns to the state at loop
                // entry. That is also why break instructions need no handling of their own.
                state = Intersect(state, loops.back());
                loops.pop_back();
                break;
            case Opcode::Call:
            case Opcode::CallNz: Call(inst, state, report); break;
            default: Writes(inst, state); break;
        }
    }
    return state;
}

// A callee starts from what every caller has written; call (not callnz) returns
// with what the callee writes on every path.
void Validator::Call(const Instruction& inst, State& state, bool report) {
    const auto found = inst.labelNumber() ? SectionOf(*inst.labelNumber()) : std::nullopt;
    if (!found) return;
    // Read once: GCC 12 at -Os otherwise warns that the optional may be unset inside Summary.
    const std::size_t callee = *found;
    // Only reporting runs record entries. Summary runs start from an empty state, and merging that
    // in would lose what the real callers have written.
    if (report) entries_[callee] = entries_[callee] ? Intersect(*entries_[callee], state) : state;
    // callnz may skip the subroutine, so the caller's state stays as it was.
    if (inst.opcode == Opcode::Call) {
        const State& written = Summary(callee);
        for (std::size_t r = 0; r < state.size(); ++r) state[r] = static_cast<std::uint8_t>(state[r] | written[r]);
    }
}

// What a subroutine writes on every path, whatever it starts from.
const State& Validator::Summary(std::size_t section) {
    // Computed on first use and then kept. The vector is not resized during the analysis, so the
    // returned reference stays valid through nested calls.
    if (!summaries_[section]) {
        summaries_[section] = State{};  // a cycle sees nothing written
        summaries_[section] = RunSection(section, State{}, false);
    }
    return *summaries_[section];
}

void Validator::Need(State& state, std::size_t slot, std::uint8_t components, std::size_t offset,
                     const std::string& name, bool report) {
    // If r0.x is written and r0.xz is needed, missing is 0x5 & ~0x1 = 0x4, and the message names
    // r0.z.
    const auto missing = static_cast<std::uint8_t>(components & ~state[slot]);
    if (missing == 0) return;
    if (report) Report(offset, Rule::Uninitialized, name + "." + MaskText(missing) + " is read before it is written");
    // Marking the components as written stops one missing write from being reported at each later
    // read. It happens without `report` too, so a summary also carries components the subroutine
    // reads first.
    state[slot] = static_cast<std::uint8_t>(state[slot] | missing);  // once per register
}

void Validator::NeedIndex(State& state, const std::optional<RelativeAddress>& rel, std::size_t offset, bool report) {
    if (rel && rel->type == RegisterType::Addr && version_.kind == ShaderKind::Vertex) {
        // An implicit index is reported at the operand's own token; an explicit one has its own
        // offset.
        Need(state, kAddrSlot, ComponentBit(rel->component), rel->implicit ? offset : rel->offset, "a0", report);
    }
}

void Validator::Reads(const Instruction& inst, State& state, bool report) {
    const std::uint8_t written = inst.dst ? inst.dst->writeMask : std::uint8_t{0xF};
    if (inst.predicate && In(models::dynamic_flow)) {
        Need(state, kPredicateSlot, ComponentsRead(inst.predicate->swizzle, written), inst.predicate->offset, "p0",
             report);
    }
    if (inst.dst) NeedIndex(state, inst.dst->relative, inst.dst->offset, report);
    // Below ps_1_4 texkill tests its stage's texture coordinates, not the t register.
    const bool coordinates = version_.Ps1x() && version_.minor < 4;
    if (inst.opcode == Opcode::TexKill && inst.dst && !coordinates) {
        const Destination& d = *inst.dst;
        if (const std::optional<std::size_t> slot = TrackedSlot(d.type, d.number)) {
            Need(state, *slot, d.writeMask, d.offset, Name(d.type, d.number), report);
        }
    }
    ReadSources(inst, state, report);
}

void Validator::ReadSources(const Instruction& inst, State& state, bool report) {
    const std::uint8_t written = inst.dst ? inst.dst->writeMask : std::uint8_t{0xF};
    const bool sgnScratch = inst.opcode == Opcode::Sgn && inst.src.size() == 3;
    for (std::size_t i = 0; i < inst.src.size(); ++i) {
        const Source& src = inst.src[i];
        // A register the operand may not name is reported as such, not also as unwritten.
        if ((AllowedSources(inst, i) & Bit(src.type)) == 0) continue;
        NeedIndex(state, src.relative, src.offset, report);
        if (sgnScratch && i > 0) continue;
        if (src.type == RegisterType::Predicate) {
            Need(state, kPredicateSlot, ComponentsRead(src.swizzle, 0xF), src.offset, "p0", report);
            continue;
        }
        if (src.type != RegisterType::Temp && !(src.type == kTexture && In(models::ps_1_1_to_1_3))) continue;
        const int rows = i == 1 ? InfoOf(inst.opcode).matrix.rows : 0;
        for (int row = 0; row < std::max(rows, 1); ++row) {
            if (rows > 0 && ((written >> row) & 1u) == 0) continue;
            const std::uint32_t number = src.number + static_cast<std::uint32_t>(row);
            const std::optional<std::size_t> slot = TrackedSlot(src.type, number);
            if (!slot) continue;
            Need(state, *slot, ReadMask(inst, i), src.offset, Name(src.type, number), report);
        }
    }
}

// The registers whose initialisation is followed: r#, a0, p0, and below ps_1_4 the t# that
// texture instructions write.
std::optional<std::size_t> Validator::TrackedSlot(RegisterType type, std::uint32_t number) const {
    if (type == RegisterType::Temp && number < limits_.temps.count) return number;
    if (type == RegisterType::Addr && Vertex()) return kAddrSlot;
    if (type == RegisterType::Predicate) return kPredicateSlot;
    if (type == kTexture && In(models::ps_1_1_to_1_3) && number < limits_.textures) return kTextureSlot + number;
    return std::nullopt;
}

void Validator::Writes(const Instruction& inst, State& state) const {
    // The ps_1_4 phase marker keeps the colour of each r# but not its alpha.
    if (inst.opcode == ps1::Phase && In(models::ps_1_4)) {
        for (std::size_t r = 0; r < limits_.temps.count; ++r) state[r] = static_cast<std::uint8_t>(state[r] & 0x7);
        return;
    }
    if (!inst.dst || inst.predicated || !IsExecutable(inst.opcode) || inst.opcode == Opcode::TexKill) return;
    const Destination& dst = *inst.dst;
    if (const std::optional<std::size_t> slot = TrackedSlot(dst.type, dst.number)) {
        state[*slot] = static_cast<std::uint8_t>(state[*slot] | dst.writeMask);
    }
    // sgn in SM2 clobbers its two scratch temporaries.
    if (inst.opcode == Opcode::Sgn && inst.src.size() == 3) {
        for (std::size_t i = 1; i < 3; ++i) {
            if (inst.src[i].type == RegisterType::Temp && inst.src[i].number < limits_.temps.count)
                state[inst.src[i].number] = 0xF;
        }
    }
}

void Validator::CheckInitialization() {
    // A recursive call graph has no callers-first order, so the pass is skipped.
    if (recursive_) return;
    summaries_.assign(sections_.size(), std::nullopt);
    entries_.assign(sections_.size(), std::nullopt);
    // Section 0 starts with nothing written, and this run records the entry states of the
    // subroutines it calls.
    RunSection(0, State{}, true);
    // Callers before callees: a subroutine's entry is known once every caller ran.
    std::vector<std::size_t> order;
    std::vector<bool> seen(sections_.size(), false);
    // Appends a section after its callees. If main calls A and B and A calls B, the list is B, A,
    // main; reversed, B runs last, when both callers have contributed to its entry.
    std::function<void(std::size_t)> post = [&](std::size_t s) {
        seen[s] = true;
        for (const std::uint32_t label : sections_[s].callees) {
            if (const auto c = SectionOf(label); c && !seen[*c]) post(*c);
        }
        order.push_back(s);
    };
    post(0);
    std::reverse(order.begin(), order.end());
    for (const std::size_t s : order) {
        // Section 0 has already run; running it again would repeat its findings.
        if (s == 0) continue;
        // A section with no recorded entry starts with everything written, so it gets no
        // uninitialized findings.
        RunSection(s, entries_[s].value_or(Everything()), true);
    }
}

}  // namespace zeb9::bytecode::validation
