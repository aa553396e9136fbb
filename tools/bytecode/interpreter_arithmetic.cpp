/*
 * Computes the results of shader instructions and hands them to the register code. Arithmetic
 * takes the componentwise opcodes and passes the rest to Functions, which handles products, scalar
 * functions and matrices and gives what is left to Texture. Operands come in through Read or
 * Scalar, which apply swizzle and modifier; results leave through Write, WriteAddress or
 * SetPredicate, which apply write mask and predicate. The operations here read their sources in
 * full before storing, so an instruction may name one register as both source and destination.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "bytecode/interpreter_machine.hpp"
#include "bytecode/registers.hpp"

namespace zeb9::bytecode::interp::detail {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Sums the first n products and expects n to be at least 1. Starting from the first product rather
// than from 0 keeps a result of -0, since 0 + -0 would give +0.
float Dot(const Float4& a, const Float4& b, int n) {
    float sum = a[0] * b[0];
    for (int i = 1; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        sum += a[k] * b[k];
    }
    return sum;
}

// The scalar instructions, as the instruction reference defines them. Its rcp(1) = 1
// and rsq(1) = 1 hold exactly in IEEE arithmetic without a special case.
float Rcp(float x) {
    // A plain 1 / -0 would give -infinity, so both zeros are caught here and give +infinity.
    if (x == 0.0f) return kInf;  // -0 too
    return 1.0f / x;
}

float Rsq(float x) {
    const float a = std::fabs(x);
    if (a == 0.0f) return kInf;
    // Root and division run in double and are rounded to float once at the end. The sign is
    // already gone, so -4 gives 0.5 just as 4 does.
    return static_cast<float>(1.0 / std::sqrt(static_cast<double>(a)));
}

float Log2Abs(float x) {
    const float a = std::fabs(x);
    if (a == 0.0f) return -kInf;
    // The zero case is settled above, so the logarithm sees a positive value or NaN, and NaN
    // passes through.
    return static_cast<float>(std::log2(static_cast<double>(a)));
}

float Exp2(float x) { return static_cast<float>(std::exp2(static_cast<double>(x))); }

// 2^(y * log2|x|): pow(0, 0) and pow(1, inf) are NaN, pow(0, y > 0) is 0.
float Pow(float x, float y) {
    // The sign of the base is dropped: Pow(-2, 3) takes log2(2) = 1, multiplies by 3 and returns
    // 2^3 = 8.
    const float a = std::fabs(x);
    const double l = a == 0.0f ? -std::numeric_limits<double>::infinity() : std::log2(static_cast<double>(a));
    return static_cast<float>(std::exp2(static_cast<double>(y) * l));
}

// vs_1_1 expp: 2^floor(x), fraction, 2^x with the low mantissa bits cleared, 1.
Float4 ExpP1(float x) {
    const float whole = std::floor(x);
    // The mask clears the low 8 of the 23 mantissa bits and leaves sign and exponent alone. For x
    // = 2.5 the result is 4, 0.5, about 5.65 and 1.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(Exp2(x)) & 0xFFFFFF00u;
    return {Exp2(whole), x - whole, std::bit_cast<float>(bits), 1.0f};
}

// Builds (1, x, y^w, 1) with tests on x and y. (0.5, 0.5, 0, 2) gives (1, 0.5, 0.25, 1), while x
// <= 0 leaves both middle components 0 even if y is positive. A NaN in x fails the test and counts
// as not positive.
Float4 Lit(const Float4& s) {
    constexpr float kMaxPower = 127.9961f;
    Float4 r{1.0f, 0.0f, 0.0f, 1.0f};
    // The exponent is limited before the power is taken, so a w of 500 acts as 127.9961.
    const float power = std::clamp(s[3], -kMaxPower, kMaxPower);
    if (s[0] > 0.0f) {
        r[1] = s[0];
        if (s[1] > 0.0f) r[2] = static_cast<float>(std::pow(static_cast<double>(s[1]), static_cast<double>(power)));
    }
    return r;
}

}  // namespace

// With a NaN on either side Ne is true and the other five comparisons are false. Callers that take
// the operator from an instruction get it through Comparing, which stops the run on reserved
// values before they could reach the default.
bool Compare(Comparison op, float a, float b) {
    switch (op) {
        case Comparison::Gt: return a > b;
        case Comparison::Eq: return a == b;
        case Comparison::Ge: return a >= b;
        case Comparison::Lt: return a < b;
        case Comparison::Ne: return a != b;
        case Comparison::Le: return a <= b;
        default: return false;
    }
}

// The instructions that work on each component alone.
void Machine::Arithmetic(const Instruction& inst) {
    const auto& s = inst.src;
    // ps_1_x's own: cnd picks by > 0.5 (below ps_1_4 its r0.a replicated), bem bumps.
    if (inst.opcode == ps1::Cnd) {
        // The test is strict, so exactly 0.5 picks the third operand, as does NaN.
        Write(inst, Map3(s, [](float c, float a, float b) { return c > 0.5f ? a : b; }));
        return;
    }
    if (inst.opcode == ps1::Bem) {
        Bem(inst);
        return;
    }
    switch (inst.opcode) {
        case Opcode::Mov:
            // Address and texture registers share one type value in Direct3D 9 tokens, so Pixel()
            // has to tell a write to a0 from one to t#.
            if (inst.dst->type == RegisterType::Addr && !Pixel()) {
                if (!Sm1()) Fail(ErrorKind::UnsupportedInstruction, "a0 is written with mova from vs_2_0");
                // The false asks for floor instead of rounding to nearest: mov of 1.7 puts 1 in
                // a0, where mova puts 2.
                WriteAddress(inst, Read(s[0]), false);
            } else {
                Write(inst, Read(s[0]));
            }
            break;
        case Opcode::MovA:
            if (Sm1()) Fail(ErrorKind::UnsupportedInstruction, "mova does not exist in vs_1_1");
            WriteAddress(inst, Read(s[0]), true);
            break;
        case Opcode::Add: Write(inst, Map2(s, [](float a, float b) { return a + b; })); break;
        case Opcode::Sub: Write(inst, Map2(s, [](float a, float b) { return a - b; })); break;
        case Opcode::Mul: Write(inst, Map2(s, [](float a, float b) { return a * b; })); break;
        case Opcode::Mad:
            Write(inst, Map3(s, [](float a, float b, float c) {
                      // Product and sum are separate statements so that the product is rounded to
                      // float first. As one expression they could be contracted into a fused
                      // multiply-add, which rounds once and can differ in the last bit.
                      const float product = a * b;
                      return product + c;
                  }));
            break;
        case Opcode::Lrp:
            Write(inst, Map3(s, [](float t, float a, float b) {
                      // The blend runs from b at t = 0 to a at t = 1: t = 0.25, a = 8, b = 4 gives
                      // 0.25 * 4 + 4 = 5. The two steps are kept apart for the same rounding
                      // reason as in mad.
                      const float scaled = t * (a - b);
                      return scaled + b;
                  }));
            break;
        // The order of operands matters for NaN, because a failed comparison picks b: min(NaN, 1)
        // is 1 but min(1, NaN) is NaN. The same holds for max.
        case Opcode::Min: Write(inst, Map2(s, [](float a, float b) { return a < b ? a : b; })); break;
        case Opcode::Max: Write(inst, Map2(s, [](float a, float b) { return a >= b ? a : b; })); break;
        case Opcode::Slt: Write(inst, Map2(s, [](float a, float b) { return a < b ? 1.0f : 0.0f; })); break;
        // A NaN operand gives 0 here and in slt too, so sge is not simply 1 - slt.
        case Opcode::Sge: Write(inst, Map2(s, [](float a, float b) { return a >= b ? 1.0f : 0.0f; })); break;
        // -0 >= 0; NaN picks src2.
        case Opcode::Cmp: Write(inst, Map3(s, [](float c, float a, float b) { return c >= 0.0f ? a : b; })); break;
        // Floor goes down for negatives as well, so -1.25 gives -1.25 - (-2) = 0.75.
        case Opcode::Frc: Write(inst, Map1(s[0], [](float a) { return a - std::floor(a); })); break;
        case Opcode::Abs: Write(inst, Map1(s[0], [](float a) { return std::fabs(a); })); break;
        case Opcode::Sgn:
            // The SM2 form's two scratch temps are left as they were.
            Write(inst, Map1(s[0], [](float a) { return a > 0.0f ? 1.0f : a < 0.0f ? -1.0f : 0.0f; }));
            break;
        default: Functions(inst); break;
    }
}

// Products, the scalar functions and the rest that mix components.
void Machine::Functions(const Instruction& inst) {
    const auto& s = inst.src;
    // Matrix opcodes are recognised by their table entry, not by name; a row count of 0 marks the
    // others.
    if (const MatrixShape& matrix = InfoOf(inst.opcode).matrix; matrix.rows > 0) {
        Matrix(inst, matrix);
        return;
    }
    switch (inst.opcode) {
        case Opcode::Dp3: Write(inst, Splat(Dot(Read(s[0]), Read(s[1]), 3))); break;
        case Opcode::Dp4: Write(inst, Splat(Dot(Read(s[0]), Read(s[1]), 4))); break;
        case Opcode::Dp2Add: {
            const float d = Dot(Read(s[0]), Read(s[1]), 2);
            // The dot product covers x and y alone: (1, 2) and (3, 4) with a third operand of 5
            // give 3 + 8 + 5 = 16 in all components.
            Write(inst, Splat(d + Scalar(s[2])));
            break;
        }
        case Opcode::Rcp: Write(inst, Splat(Rcp(Scalar(s[0])))); break;
        case Opcode::Rsq: Write(inst, Splat(Rsq(Scalar(s[0])))); break;
        case Opcode::Exp: Write(inst, Splat(Exp2(Scalar(s[0])))); break;
        case Opcode::Log: Write(inst, Splat(Log2Abs(Scalar(s[0])))); break;
        case Opcode::ExpP: Write(inst, Sm1() ? ExpP1(Scalar(s[0])) : Splat(Exp2(Scalar(s[0])))); break;
        // Unlike expp, logp is log2|x| in every component in vs_1_1 too (DirectX 8's vector
        // form, exponent and mantissa, is not Direct3D 9's; Wine's d3d9 agrees).
        case Opcode::LogP: Write(inst, Splat(Log2Abs(Scalar(s[0])))); break;
        case Opcode::Pow: Write(inst, Splat(Pow(Scalar(s[0]), Scalar(s[1])))); break;
        case Opcode::Lit: Write(inst, Lit(Read(s[0]))); break;
        case Opcode::Dst: {
            const Float4 a = Read(s[0]), b = Read(s[1]);
            Write(inst, {1.0f, a[1] * b[1], a[2], b[3]});
            break;
        }
        case Opcode::Crs: {
            const Float4 a = Read(s[0]), b = Read(s[1]);
            const float x = a[1] * b[2] - a[2] * b[1];
            const float y = a[2] * b[0] - a[0] * b[2];
            const float z = a[0] * b[1] - a[1] * b[0];
            // The mask 0x7 says that w was not computed, so a destination mask that includes w
            // still leaves the old w in place.
            Write(inst, {x, y, z, 0.0f}, 0x7);
            break;
        }
        case Opcode::Nrm: Write(inst, Nrm(Read(s[0]))); break;
        case Opcode::SinCos: {
            // SM2's two extra operands hold the constants of the series; the result is the same.
            const double a = static_cast<double>(Scalar(s[0]));
            // Cosine goes to x and sine to y; the mask 0x3 keeps the two filler zeros out of z and
            // w.
            Write(inst, {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f, 0.0f}, 0x3);
            break;
        }
        case Opcode::SetP: SetPredicate(inst); break;
        default: Texture(inst); break;
    }
}

Float4 Machine::Map1(const Source& a, float (*f)(float)) const {
    Float4 v = Read(a);
    for (float& x : v) x = f(x);
    return v;
}

// Needs at least two sources. Both are read as whole vectors before f runs, and components outside
// the write mask are computed too but dropped later by Write.
Float4 Machine::Map2(const std::vector<Source>& s, float (*f)(float, float)) const {
    const Float4 a = Read(s[0]), b = Read(s[1]);
    Float4 r{};
    for (std::size_t i = 0; i < 4; ++i) r[i] = f(a[i], b[i]);
    return r;
}

Float4 Machine::Map3(const std::vector<Source>& s, float (*f)(float, float, float)) const {
    const Float4 a = Read(s[0]), b = Read(s[1]), c = Read(s[2]);
    Float4 r{};
    for (std::size_t i = 0; i < 4; ++i) r[i] = f(a[i], b[i], c[i]);
    return r;
}

// The length comes from x, y and z, yet w is scaled with them: (3, 4, 0, 10) has squared length 25
// and scale 0.2, giving (0.6, 0.8, 0, 2).
Float4 Machine::Nrm(const Float4& s) const {
    const float length2 = Dot(s, s, 3);
    float scale = 0.0f;
    // Very small components can square to 0 and are then treated as zero length. The scale then
    // stays 0, or with the Ieee option becomes infinity, which turns components that are 0 into
    // NaN.
    if (length2 != 0.0f) {
        scale = Rsq(length2);
    } else if (options_.zeroLengthNormalize == ZeroLengthNormalize::Ieee) {
        scale = kInf;
    }
    return {s[0] * scale, s[1] * scale, s[2] * scale, s[3] * scale};
}

// d.k = dot(s0, row k), row k being the register s1 names plus k.
void Machine::Matrix(const Instruction& inst, const MatrixShape& shape) {
    const Float4 v = Read(inst.src[0]);
    Float4 r{};
    // The row number k is added to the register number, so three rows starting at c4 read c4, c5
    // and c6. Rows gather in r first because the destination may be one of the registers still to
    // be read.
    for (int k = 0; k < shape.rows; ++k) r[static_cast<std::size_t>(k)] = Dot(v, Read(inst.src[1], k), shape.columns);
    Write(inst, r, FirstComponents(shape.rows));
}

void Machine::SetPredicate(const Instruction& inst) {
    if (inst.dst->type != RegisterType::Predicate || inst.dst->number != 0) {
        Fail(ErrorKind::BadRegister, "setp writes p0 only");
    }
    const Comparison op = Comparing(inst);
    const Float4 a = Read(inst.src[0]), b = Read(inst.src[1]);
    // The mask is settled before the loop changes pred_, since a predicated setp tests the old p0
    // values.
    const std::uint8_t mask = WriteMask(inst, 0xF);
    for (std::size_t c = 0; c < 4; ++c) {
        if ((mask & (1u << c)) != 0) pred_[c] = Compare(op, a[c], b[c]);
    }
    // Bits are only added here, so a component once set stays readable by later instructions.
    predWritten_ = static_cast<std::uint8_t>(predWritten_ | mask);
}

}  // namespace zeb9::bytecode::interp::detail
