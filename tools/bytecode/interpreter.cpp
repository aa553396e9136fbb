// Where D3D9 leaves room, this interpreter chooses:
// - mova rounds halves away from zero; vs_1_1 mov a0 floors; both saturate at the int
//   range, NaN giving 0.
// - A scalar operand needs a replicate swizzle from vs_2_0; vs_1_1 takes its .w.
// - pow is 2^(y * log2|x|), so pow(0, 0) is NaN; rcp(-0) is +inf; frc is x - floor(x).
// - _sat turns NaN into 0; cmp and max pick src2/src1 for NaN, min picks src1; sgn(NaN) = 0.
// - expp/logp from vs_2_0 are exp/log at full precision.
// - rep/loop counts clamp to [0, 255]; aL's start and step are taken as given.
// - texldp divides xyz by w and passes w on; texkill tests x, y, z within its mask, NaN
//   does not kill, and the program still runs to its end.
// - A temp read before any of its components is written is an error (the runtime would
//   give 0); components are not tracked, as texld reads all of a coordinate declared .xy.
// - A relative o# or v# outside its file is an error; a relative c# outside reads 0.
// - vFace reads as (f, f, f, f); dsx/dsy are refused: one pixel has no neighbours.
#include "bytecode/interpreter.hpp"

#include <string>
#include <utility>

#include "bytecode/interpreter_machine.hpp"
#include "bytecode/validator.hpp"

namespace zeb9::bytecode::interp {
namespace detail {

// The models the validator knows, with their register files.
void Machine::CheckModel() {
    if (!ModelOf(version_)) {
        throw Fault{Error{ErrorKind::UnsupportedModel, 0, ModelName(version_) + " is not run by the interpreter"}};
    }
}

void Machine::Execute() {
    CheckModel();
    Analyse();
    Setup();
    Loop();
}

void Machine::Finish() {
    // ps_1_x's colour is r0 at the end; texdepth and texm3x2depth write the depth.
    if (version_.Ps1x() && !tempWritten_.empty() && tempWritten_[0] != 0) {
        outputRegs_[{static_cast<std::uint8_t>(RegisterType::ColorOut), 0}] =
            OutputRegister{RegisterType::ColorOut, 0, "oC0", tempWritten_[0], temps_[0], std::nullopt, 0};
    }
    if (depth_) {
        outputRegs_[{static_cast<std::uint8_t>(RegisterType::DepthOut), 0}] = OutputRegister{
            RegisterType::DepthOut, 0, "oDepth", 0x1, Float4{*depth_, 0.0f, 0.0f, 0.0f}, std::nullopt, 0};
    }
    for (auto& [key, reg] : outputRegs_) {
        if (reg.writtenMask != 0) out_.outputs.push_back(std::move(reg));
    }
}

}  // namespace detail

std::uint32_t DefaultFloatConstantCount(const Version& version) {
    if (const std::optional<Model> model = ModelOf(version)) return LimitsOf(*model).floatConstants.count;
    return version.kind == ShaderKind::Pixel ? 224u : 256u;
}

std::string_view ErrorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Decode: return "decode";
        case ErrorKind::UnsupportedModel: return "unsupported model";
        case ErrorKind::UnsupportedInstruction: return "unsupported instruction";
        case ErrorKind::BadRegister: return "bad register";
        case ErrorKind::UndeclaredInput: return "undeclared input";
        case ErrorKind::MissingInput: return "missing input";
        case ErrorKind::UndeclaredOutput: return "undeclared output";
        case ErrorKind::UndeclaredSampler: return "undeclared sampler";
        case ErrorKind::MissingSampler: return "missing sampler";
        case ErrorKind::Uninitialized: return "uninitialized";
        case ErrorKind::IndexOutOfRange: return "index out of range";
        case ErrorKind::BadControlFlow: return "bad control flow";
        case ErrorKind::LoopDepth: return "loop depth";
        case ErrorKind::CallDepth: return "call depth";
        case ErrorKind::InstructionLimit: break;
    }
    return "instruction limit";
}

const OutputRegister* Execution::Find(std::string_view name) const {
    for (const OutputRegister& r : outputs) {
        if (r.name == name) return &r;
    }
    return nullptr;
}

const OutputRegister* Execution::Find(RegisterType type, std::uint32_t number) const {
    for (const OutputRegister& r : outputs) {
        if (r.type == type && r.number == number) return &r;
    }
    return nullptr;
}

const OutputRegister* Execution::Find(Usage usage, std::uint8_t index) const {
    for (const OutputRegister& r : outputs) {
        if (r.usage == usage && r.usageIndex == index) return &r;
    }
    return nullptr;
}

Execution Run(const Program& program, const Environment& env, const Options& options) {
    Execution out;
    detail::Machine machine(program, env, options, out);
    try {
        machine.Execute();
    } catch (const detail::Fault& fault) {
        out.error = fault.error;
    }
    machine.Finish();
    return out;
}

Execution Run(std::span<const std::uint32_t> tokens, const Environment& env, const Options& options) {
    const Result<Program> decoded = Decode(tokens);
    if (!decoded) {
        Execution out;
        out.error = Error{ErrorKind::Decode, decoded.error().offset, decoded.error().message};
        return out;
    }
    return Run(decoded.value(), env, options);
}

}  // namespace zeb9::bytecode::interp
