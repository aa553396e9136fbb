#include <string>

#include "bytecode/interpreter_machine.hpp"

namespace zeb9::bytecode::interp::detail {

void Machine::Texture(const Instruction& inst) {
    if (InfoOf(inst.opcode).samples) {
        Sample(inst);
        return;
    }
    switch (inst.opcode) {
        case Opcode::TexKill: Kill(inst); break;
        case Opcode::Dsx:
        case Opcode::Dsy:
            Fail(ErrorKind::UnsupportedInstruction, "one pixel has no neighbours to take a derivative from");
        default:
            Fail(ErrorKind::UnsupportedInstruction,
                 "opcode " + std::to_string(static_cast<int>(inst.opcode)) + " is not executed");
    }
}

void Machine::Sample(const Instruction& inst) {
    const Source& unit = inst.src[1];
    if (unit.type != RegisterType::Sampler || unit.number >= samplers_.size()) {
        Fail(ErrorKind::BadRegister, Name(unit.type, unit.number) + " where a sampler is needed");
    }
    if (!samplers_[unit.number]) {
        Fail(ErrorKind::UndeclaredSampler, "s" + std::to_string(unit.number) + " sampled without dcl");
    }
    if (!Pixel() && inst.opcode != Opcode::TexLdl) {
        Fail(ErrorKind::UnsupportedInstruction, "a vertex program samples with texldl only");
    }
    SampleRequest req;
    req.sampler = unit.number;
    req.textureType = *samplers_[unit.number];
    req.coords = Read(inst.src[0]);
    req.kind = Variant(inst, req);
    if (!env_.sampler) Fail(ErrorKind::MissingSampler, "the environment has no sampler");
    const Float4 texel = env_.sampler(req);
    Float4 v{};
    for (std::size_t c = 0; c < 4; ++c) v[c] = texel[unit.swizzle[c]];
    Write(inst, v);
}

// How texld, texldp, texldb, texldl or texldd address the texel; fills in the level,
// the gradients or the projected coordinates.
SampleKind Machine::Variant(const Instruction& inst, SampleRequest& req) const {
    if (inst.opcode == Opcode::TexLdl) {
        req.lod = req.coords[3];
        return SampleKind::Level;
    }
    if (inst.opcode == Opcode::TexLdd) {
        req.ddx = Read(inst.src[2]);
        req.ddy = Read(inst.src[3]);
        return SampleKind::Gradients;
    }
    switch (inst.texldVariant()) {
        case TexldVariant::Plain: return SampleKind::Implicit;
        case TexldVariant::Projective:
            for (std::size_t c = 0; c < 3; ++c) req.coords[c] /= req.coords[3];
            return SampleKind::Projected;
        case TexldVariant::Bias: req.lod = req.coords[3]; return SampleKind::Biased;
        default: Fail(ErrorKind::UnsupportedInstruction, "reserved texld variant 3");
    }
}

// Kills on x, y or z below 0 (the texture coordinate's three components), within
// the operand's mask; w never kills. NaN does not kill.
void Machine::Kill(const Instruction& inst) {
    if (!Pixel()) Fail(ErrorKind::UnsupportedInstruction, "texkill in a vertex program");
    const Destination& d = *inst.dst;
    const Float4 v = ReadRegister(d.type, d.number, d.relative, 0);
    const std::uint8_t mask = WriteMask(inst, 0x7);
    for (std::size_t c = 0; c < 3; ++c) {
        if ((mask & (1u << c)) != 0 && v[c] < 0.0f) out_.discarded = true;
    }
}

}  // namespace zeb9::bytecode::interp::detail
