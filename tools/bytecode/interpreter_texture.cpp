/*
 * Executes texture instructions, passing each look-up to the environment's sampler callback as a
 * SampleRequest. Texture picks the path: ps_1_x texture opcodes go to TextureAddress, where the
 * destination number also selects the stage, while later sampling opcodes go to Sample, which
 * takes the unit from an operand. The ps_1_x matrix sequences span several instructions and hand
 * their rows on through matrixRows_ and padsSoFar_, so they must run in program order. Kills and
 * computed depths are left in out_ and depth_.
 */
#include <string>

#include "bytecode/interpreter_machine.hpp"

namespace zeb9::bytecode::interp::detail {

void Machine::Texture(const Instruction& inst) {
    // The version test comes first because ps_1_x gives the shared Tex opcode other operands than
    // the coordinate and sampler pair Sample expects.
    if (version_.Ps1x() && InfoOf(inst.opcode).texture) {
        TextureAddress(inst);
        return;
    }
    if (InfoOf(inst.opcode).samples) {
        Sample(inst);
        return;
    }
    switch (inst.opcode) {
        case Opcode::TexKill: Kill(inst); break;
        case Opcode::Dsx:
        case Opcode::Dsy:
            // Fail must not return here: these cases have no break and would run on into default.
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
    // An entry stays empty until a dcl supplies the unit's texture type, and the dereference below
    // depends on this test.
    if (!samplers_[unit.number]) {
        Fail(ErrorKind::UndeclaredSampler, "s" + std::to_string(unit.number) + " sampled without dcl");
    }
    // Without neighbouring pixels there are no derivatives to choose a mip level from, so a vertex
    // program has to name the level itself.
    if (!Pixel() && inst.opcode != Opcode::TexLdl) {
        Fail(ErrorKind::UnsupportedInstruction, "a vertex program samples with texldl only");
    }
    SampleRequest req;
    req.sampler = unit.number;
    req.textureType = *samplers_[unit.number];
    req.coords = Read(inst.src[0]);
    // Variant needs req.coords filled beforehand: it takes the level or bias from w and may divide
    // the coordinates in place.
    req.kind = Variant(inst, req);
    if (!env_.sampler) Fail(ErrorKind::MissingSampler, "the environment has no sampler");
    const Float4 texel = env_.sampler(req);
    Float4 v{};
    // The sampler operand's swizzle reorders the result, not the coordinates: indices 2, 1, 0, 3
    // exchange the texel's x and z.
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
        // Operand 1 is the sampler, so the gradients start at operand 2.
        req.ddx = Read(inst.src[2]);
        req.ddy = Read(inst.src[3]);
        return SampleKind::Gradients;
    }
    switch (inst.texldVariant()) {
        case TexldVariant::Plain: return SampleKind::Implicit;
        case TexldVariant::Projective:
            // w is left as it was, so x, y and z share one divisor: (2, 4, 6, 2) becomes (1, 2, 3,
            // 2).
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
    // The operand of texkill is encoded as a destination, yet it is read here and not written.
    const Destination& d = *inst.dst;
    const Float4 v = ReadRegister(d.type, d.number, d.relative, 0);
    const std::uint8_t mask = WriteMask(inst, 0x7);
    for (std::size_t c = 0; c < 3; ++c) {
        // The flag is set and never cleared here, so an earlier kill stands. With mask 0x3, (0.5,
        // 0.2, -1) survives because z is masked out.
        if ((mask & (1u << c)) != 0 && v[c] < 0.0f) out_.discarded = true;
    }
}

// A ps_1_x look-up: the texture stage's unit at these coordinates.
Float4 Machine::SampleStage(std::uint32_t stage, const Float4& coords) const {
    if (!env_.sampler) Fail(ErrorKind::MissingSampler, "the environment has no sampler");
    SampleRequest req;
    req.sampler = stage;
    req.coords = coords;
    return env_.sampler(req);
}

void Machine::WriteTexture(std::uint32_t number, const Float4& value) {
    // The range check has to precede both the store and the shift; number 2, for instance, sets
    // bit 0x4 in texturesWritten_.
    if (number >= textures_.size()) Fail(ErrorKind::BadRegister, Name(kTexture, number) + " does not exist");
    textures_[number] = value;
    texturesWritten_ = static_cast<std::uint8_t>(texturesWritten_ | (1u << number));
}

// texld's and texcrd's coordinates in ps_1_4: a t#'s or an r#'s .xyz or .xyw, with x and y
// divided by z (_dz) or by w (_dw).
Float4 Machine::Projected(const Source& s) const {
    Float4 v = Swizzled(s);
    if (s.modifier == SourceModifier::Dz || s.modifier == SourceModifier::Dw) {
        // The divisor is taken after the swizzle, so .xyw with _dz divides by the original w.
        const float divisor = s.modifier == SourceModifier::Dz ? v[2] : v[3];
        v[0] /= divisor;
        v[1] /= divisor;
    } else if (s.modifier != SourceModifier::None) {
        Fail(ErrorKind::UnsupportedInstruction, "texture coordinates take _dz or _dw only");
    }
    return v;
}

namespace {

float Dot3(const Float4& a, const Float4& b) {
    const float xy = a[0] * b[0] + a[1] * b[1];
    return xy + a[2] * b[2];
}

}  // namespace

void Machine::TextureAddress(const Instruction& inst) {
    const Destination& d = *inst.dst;
    const Opcode op = inst.opcode;
    const std::uint32_t n = d.number;
    if (op == Opcode::TexKill) {
        // Below ps_1_4 and of a t# from it, the stage's coordinates; from ps_1_4 an r#'s value.
        const Float4 v = d.type == kTexture ? Coordinates(n) : ReadRegister(d.type, n, d.relative, 0);
        // Unlike Kill, this path applies no write mask: x, y and z are all tested.
        for (std::size_t c = 0; c < 3; ++c) {
            if (v[c] < 0.0f) out_.discarded = true;
        }
        return;
    }
    if (version_.minor >= 4) {
        if (op == ps1::TexDepth) {
            const Float4 v = ReadTemp(n, std::nullopt, 0);
            // Depth is x / y, so (1, 4) gives 0.25; a zero y gives the far value 1 and avoids the
            // division.
            depth_ = v[1] == 0.0f ? 1.0f : v[0] / v[1];
            return;
        }
        const Float4 coords = Projected(inst.src[0]);
        // Both opcodes share the projected coordinates: Tex samples stage n with them, the other
        // stores them unsampled.
        Write(inst, op == Opcode::Tex ? SampleStage(n, coords) : coords);
        return;
    }
    if (op == Opcode::Tex) {
        WriteTexture(n, SampleStage(n, Coordinates(n)));
        return;
    }
    if (op == ps1::TexCoord) {
        Float4 v = Coordinates(n);
        v[3] = 1.0f;
        for (float& f : v) f = Saturate(f);
        WriteTexture(n, v);
        return;
    }
    // texdepth came with ps_1_4: below it the opcode has no source to read.
    if (op == ps1::TexDepth)
        Fail(ErrorKind::UnsupportedInstruction, "texdepth does not exist in " + ModelName(version_));
    const Float4 source = Read(inst.src[0]);
    const Float4 coords = Coordinates(n);
    if (op == ps1::TexBem || op == ps1::TexBemL) {
        // A stage without an entry falls back to a default BumpEnvironment and is not an error.
        const auto it = env_.bump.find(n);
        const BumpEnvironment b = it == env_.bump.end() ? BumpEnvironment{} : it->second;
        // The first matrix index follows the source component, the second the coordinate. With m00
        // 0.5, m10 0.25 and source (0.2, 0.4), u moves by 0.1 + 0.1 = 0.2.
        const float u = coords[0] + b.m00 * source[0] + b.m10 * source[1];
        const float v = coords[1] + b.m01 * source[0] + b.m11 * source[1];
        Float4 texel = SampleStage(n, {u, v, coords[2], coords[3]});
        if (op == ps1::TexBemL) {
            const float luminance = source[2] * b.scale + b.offset;
            for (float& f : texel) f *= luminance;
        }
        WriteTexture(n, texel);
        return;
    }
    if (op == ps1::TexReg2Ar) {
        WriteTexture(n, SampleStage(n, {source[3], source[0], 0.0f, 1.0f}));
        return;
    }
    if (op == ps1::TexReg2Gb) {
        WriteTexture(n, SampleStage(n, {source[1], source[2], 0.0f, 1.0f}));
        return;
    }
    if (op == ps1::TexReg2Rgb) {
        WriteTexture(n, SampleStage(n, {source[0], source[1], source[2], 1.0f}));
        return;
    }
    if (op == ps1::TexDp3Tex) {
        WriteTexture(n, SampleStage(n, {Dot3(coords, source), 0.0f, 0.0f, 1.0f}));
        return;
    }
    if (op == ps1::TexDp3) {
        WriteTexture(n, Splat(Dot3(coords, source)));
        return;
    }
    const float row = Dot3(coords, source);
    if (op == ps1::TexM3x2Pad || op == ps1::TexM3x3Pad) {
        // Each pad keeps its row until the instruction that ends the sequence.
        matrixRows_[op == ps1::TexM3x3Pad && padsSoFar_ == 1 ? 1 : 0] = row;
        padsSoFar_ = op == ps1::TexM3x3Pad && padsSoFar_ == 0 ? 1 : 0;
        return;
    }
    // An instruction that ends a sequence resets the counter, so the next sequence starts at row 0
    // again.
    padsSoFar_ = 0;
    if (op == ps1::TexM3x2Tex) {
        WriteTexture(n, SampleStage(n, {matrixRows_[0], row, 0.0f, 1.0f}));
        return;
    }
    if (op == ps1::TexM3x2Depth) {
        depth_ = row == 0.0f ? 1.0f : matrixRows_[0] / row;
        return;
    }
    const Float4 normal{matrixRows_[0], matrixRows_[1], row, 1.0f};
    if (op == ps1::TexM3x3) {
        WriteTexture(n, normal);
        return;
    }
    if (op == ps1::TexM3x3Tex) {
        WriteTexture(n, SampleStage(n, normal));
        return;
    }
    // texm3x3spec reflects a constant's eye ray, texm3x3vspec the one the rows' w carry.
    Float4 eye{};
    if (op == ps1::TexM3x3Spec) {
        eye = Read(inst.src[1]);
    } else {
        // The two pads used the preceding stages, so their w values supply eye x and y. This
        // relies on n being at least 2, as n is unsigned.
        eye = {Coordinates(n - 2)[3], Coordinates(n - 1)[3], coords[3], 0.0f};
    }
    const float nn = Dot3(normal, normal);
    // Dividing by the squared length lets the normal have any length: normal (0, 0, 2) and eye (0,
    // 0, 1) give scale 1 and reflection (0, 0, 1). A zero normal gives scale 0, hence the negated
    // eye.
    const float scale = nn == 0.0f ? 0.0f : 2.0f * Dot3(normal, eye) / nn;
    WriteTexture(
        n, SampleStage(n, {scale * normal[0] - eye[0], scale * normal[1] - eye[1], scale * normal[2] - eye[2], 1.0f}));
}

// bem r(n).xy, src0, src1: src0 bumped by src1 through stage n's matrix.
void Machine::Bem(const Instruction& inst) {
    const auto it = env_.bump.find(inst.dst->number);
    const BumpEnvironment b = it == env_.bump.end() ? BumpEnvironment{} : it->second;
    const Float4 a = Read(inst.src[0]);
    const Float4 d = Read(inst.src[1]);
    // Mask 0x3 limits the write to x and y, so the two zeros are mere filler.
    Write(inst, {a[0] + b.m00 * d[0] + b.m10 * d[1], a[1] + b.m01 * d[0] + b.m11 * d[1], 0.0f, 0.0f}, 0x3);
}

}  // namespace zeb9::bytecode::interp::detail
