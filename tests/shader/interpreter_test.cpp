// The interpreter: each instruction's rule as a table of cases, every flow-control
// form, loop counters, relative addressing, def over the application's constants,
// texkill, the sampler interface, what is reported, and each typed error.
// The hand-encoded streams are laid out one instruction to a line, as assembly is.
// clang-format off
#include <gtest/gtest.h>

#include "reference_streams.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bytecode/interpreter.hpp"

namespace zeb9::bytecode::interp {
namespace {

using namespace streams;


// Near gives infinity and NaN branches of their own, so both can stand as expected values in the
// tables below.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();


// Register types, as the token's 5-bit field.
enum Reg : std::uint32_t {
    R = 0, V = 1, C = 2, A = 3, RAST = 4, ATTR = 5, O = 6, I = 7, OC = 8, ODEPTH = 9, S = 10,
    B = 14, AL = 15, MISC = 17, L = 18, P = 19,
};
// Swizzles.
constexpr std::uint32_t kXYZW = 0xE4, kX = 0x00, kY = 0x55, kZ = 0xAA, kW = 0xFF, kWZYX = 0x1B;
// Source modifiers.
constexpr std::uint32_t kNeg = 1, kAbs = 11, kAbsNeg = 12, kNot = 13;
// Dst places this at bit 20, which makes it 0x00100000 in the token.
constexpr std::uint32_t kSat = 1;  // result modifier
// Set on a register token to make its number an offset from an address register. In the vs_2_0 and
// later streams here, an address token must follow directly and be counted in the instruction's
// length; in the vs_1_1 streams the flag stands alone and means a0.x.
constexpr std::uint32_t kRelative = 0x2000;
// Type 3 in the high bits, swizzle 0x00 for .x and register number 0. The form for a0.y differs
// only in its swizzle byte: 0xB0550000.
constexpr std::uint32_t kRelA0x = 0xB0000000;  // relative-address token a0.x
// Equal to Src(AL, 0): type 15 splits into 7 at bit 28 and 1 at bit 11, and 0xE4 is the identity
// swizzle.
constexpr std::uint32_t kRelAL = 0xF0E40800;   // relative-address token aL

// Splits the five-bit type: the low three bits go to 28-30, the upper two to 11-12, and bit 31 is
// set as on other parameter tokens. Type 18 is 2 + 2 * 8, so it becomes 0x80000000 | 0x20000000 |
// 0x1000 = 0xA0001000.
constexpr std::uint32_t TypeBits(std::uint32_t type) {
    return 0x80000000u | ((type & 7u) << 28) | ((type >> 3) << 11);
}
// Mask bit 0 is x and bit 3 is w. The number is merged in unchecked, so it has to stay below 2048,
// or it would run into the type bits at 11. Dst(C, 12) gives 0xA00F000C.
constexpr std::uint32_t Dst(std::uint32_t type, std::uint32_t n, std::uint32_t mask = 0xF, std::uint32_t mods = 0) {
    return TypeBits(type) | (mask << 16) | (mods << 20) | n;
}
// The operand form of the token, with a swizzle where Dst has a mask. Src(C, 1, kXYZW, kNeg) gives
// 0xA1E40001, that is -c1.
constexpr std::uint32_t Src(std::uint32_t type, std::uint32_t n, std::uint32_t swizzle = kXYZW, std::uint32_t mod = 0) {
    return TypeBits(type) | (swizzle << 16) | (mod << 24) | n;
}
// The length counts the tokens after this one, address and predicate tokens included, and is
// passed as 0 for vs_1_1. The controls carry a comparison or a texld variant: Op(Opcode::IfC, 2,
// Cmp(Comparison::Ge)) is 0x02030029.
constexpr std::uint32_t Op(Opcode op, std::uint32_t length, std::uint32_t controls = 0) {
    return static_cast<std::uint32_t>(op) | (controls << 16) | (length << 24);
}
constexpr std::uint32_t Cmp(Comparison c) { return static_cast<std::uint32_t>(c); }
// Keeps the float's bits for a def literal, so F(1) is 0x3F800000; a numeric cast would store the
// integer 1 instead.
std::uint32_t F(float f) { return std::bit_cast<std::uint32_t>(f); }
// The index sits at bit 16 and the usage in the low bits: texcoord3 is 0x80030005. The token
// follows kDcl and comes before the declared register.
constexpr std::uint32_t UsageToken(zeb9::bytecode::Usage u, std::uint32_t index = 0) {
    return 0x80000000u | (index << 16) | static_cast<std::uint32_t>(u);
}
// Texture types for a sampler's dcl, stored from bit 27 up: 2, 3 and 4 on top of the set bit 31.
// They take the place that a usage token has in other declarations.
constexpr std::uint32_t k2d = 0x90000000u, kCube = 0x98000000u, kVolume = 0xA0000000u;
constexpr std::uint32_t kDcl = 0x0200001F;  // dcl in SM2+; vs_1_1 has length 0


// The tolerance is relative for expected values above 1 in magnitude and absolute below that: 1e-6
// allows 1e-6 around 0.25 but 8e-6 around 8. With 0 the values must be equal, though -0 still
// passes for 0.
bool Near(float actual, float expected, float tolerance) {
    // NaN compares false with everything, itself included, so it needs a test of its own before
    // the arithmetic.
    if (std::isnan(expected)) return std::isnan(actual);
    // inf - inf is NaN and would fail the comparison below. Equality also keeps the two signs
    // apart.
    if (std::isinf(expected)) return actual == expected;
    return std::fabs(actual - expected) <= tolerance * std::max(1.0f, std::fabs(expected));
}

// Components outside the mask are skipped, so a partly written register can be compared without
// saying what the rest holds. The failure text names the component by its letter.
void ExpectNear(const Float4& actual, const Float4& expected, float tolerance, std::uint8_t mask = 0xF) {
    for (std::size_t c = 0; c < 4; ++c) {
        if ((mask & (1u << c)) == 0) continue;
        EXPECT_TRUE(Near(actual[c], expected[c], tolerance))
            << "component " << "xyzw"[c] << ": got " << actual[c] << ", expected " << expected[c];
    }
}

// For runs that are meant to succeed. The check is not fatal, so the run is returned even after a
// failure, with the outputs it has; the error message is read only when the check fails.
Execution MustRun(const Tokens& tokens, const Environment& env = {}, const Options& options = {}) {
    Execution run = interp::Run(tokens, env, options);
    EXPECT_TRUE(run.ok()) << run.error->message;
    return run;
}

// An output that was not written fails the test and reads as zeros, so callers can index the
// result without a null check. The name is the assembly name, such as "o0" or "oPos".
Float4 OutputOf(const Execution& run, std::string_view name) {
    const OutputRegister* out = run.Find(name);
    if (out == nullptr) {
        ADD_FAILURE() << name << " was not written";
        return {};
    }
    return out->value;
}

// The counterpart of MustRun, for runs that are meant to fail. If there is no error, the first
// line has already failed the test, so the Decode returned as a filler cannot make a case pass.
ErrorKind KindOf(const Execution& run) {
    EXPECT_FALSE(run.ok()) << "the run was expected to fail";
    return run.error ? run.error->kind : ErrorKind::Decode;
}

// ---- one instruction on constants -------------------------------------------

struct Operand {
    // The defaults give a plain operand, so a case lists only what differs from one.
    std::uint32_t swizzle = kXYZW;
    std::uint32_t modifier = 0;
};
// A .x swizzle on all three operands, for instructions that read one scalar per source. In shader
// model 3 such a source needs a replicate swizzle: rcp with a plain one is among the typed errors
// at the end.
constexpr std::array<Operand, 3> kScalarX{Operand{kX}, Operand{kX}, Operand{kX}};

// The rows fill this aggregate by position and stop where the defaults fit. A new field belongs at
// the end; put in the middle, it would shift the values of the longer rows.
struct InstructionCase {
    const char* what;
    Opcode opcode;
    // How many sources the instruction is given: c0 up to c(sources - 1). It also sets the
    // instruction's length, and three is the most that the arrays hold.
    int sources;
    std::array<Float4, 3> c;
    Float4 expected;
    std::array<Operand, 3> operands{};
    std::uint32_t version = kVs30;
    std::uint32_t mask = 0xF;  // destination mask, and the components expected written
    std::uint32_t result = 0;  // result modifiers
    float tolerance = 0.0f;    // relative; 0 = exact
    // For instructions that write less than their mask names, as crs does with mask 0xF and 0x7
    // written. As 0 stands for "same as mask", a case cannot use it to expect no component
    // written.
    std::uint32_t written = 0; // components expected written when not `mask`
};

// `op <out>, c0, c1, c2` where <out> is o0 (vs_3_0), oT0 (vs_1_1, vs_2_0) or oC0 (ps_3_0).
Tokens OneInstruction(const InstructionCase& k) {
    Tokens body;
    const bool pixel = k.version == kPs30;
    // Outputs named o# must be declared in vs_3_0, or the write ends in UndeclaredOutput. The
    // older vertex models and the pixel outputs go without one.
    if (k.version == kVs30) body = {kDcl, UsageToken(Usage::Position), Dst(O, 0)};  // dcl_position o0
    const auto n = static_cast<std::uint32_t>(k.sources);
    // The length is the sources plus the destination, so mad has 3 + 1 = 4; vs_1_1 has no length
    // field and gets 0.
    body.push_back(Op(k.opcode, k.version == kVs11 ? 0 : n + 1));
    body.push_back(Dst(pixel ? OC : O, 0, k.mask, k.result));
    for (std::uint32_t i = 0; i < n; ++i) body.push_back(Src(C, i, k.operands[i].swizzle, k.operands[i].modifier));
    return Stream(k.version, body);
}

const std::vector<InstructionCase>& InstructionCases() {
    // As a float this is only close to pi, so the sincos rows that use it carry a tolerance of
    // 1e-6.
    constexpr float kPi = 3.14159265358979f;
    // Some rows by hand: lrp's w is 0.25 * (10 - 2) + 2 = 4; dst gives (1, 2 * 4, 3, 5); lit on
    // (0.5, 0.5, 0, 2) gives z = 0.5^2 = 0.25; nrm on (3, 4, 0, 2) scales by 1 / 5, and w goes
    // along to 0.4. The vs_1_1 expp of 2.5 gives 2^floor(2.5) = 4, the fraction 0.5, then an
    // approximate 2^2.5 checked by its bits, and 1.
    static const std::vector<InstructionCase> cases = {
        {"mov", Opcode::Mov, 1, {{{1, -2, 3, -4}}}, {1, -2, 3, -4}},
        {"add", Opcode::Add, 2, {{{1, 2, 3, 4}, {10, 20, 30, 40}}}, {11, 22, 33, 44}},
        {"sub", Opcode::Sub, 2, {{{1, 2, 3, 4}, {10, 20, 30, 40}}}, {-9, -18, -27, -36}},
        {"mul", Opcode::Mul, 2, {{{1, 2, 3, 4}, {10, 20, 30, 40}}}, {10, 40, 90, 160}},
        {"mad", Opcode::Mad, 3, {{{1, 2, 3, 4}, {2, 2, 2, 2}, {1, 1, 1, -8}}}, {3, 5, 7, 0}},
        {"min; -0 < 0 is false so src1", Opcode::Min, 2, {{{1, -2, 3, -0.0f}, {2, -3, 3, 0}}}, {1, -3, 3, 0}},
        {"max", Opcode::Max, 2, {{{1, -2, 3, 5}, {2, -3, 3, 0}}}, {2, -2, 3, 5}},
        {"slt; -0 equals 0", Opcode::Slt, 2, {{{1, 2, -0.0f, 3}, {2, 2, 0, 1}}}, {1, 0, 0, 0}},
        {"sge; -0 equals 0", Opcode::Sge, 2, {{{1, 2, -0.0f, 3}, {2, 2, 0, 1}}}, {0, 1, 1, 1}},
        {"dp3 ignores w", Opcode::Dp3, 2, {{{1, 2, 3, 100}, {4, 5, 6, 100}}}, {32, 32, 32, 32}},
        {"dp4", Opcode::Dp4, 2, {{{1, 2, 3, 100}, {4, 5, 6, 100}}}, {10032, 10032, 10032, 10032}},
        {"lrp = s0 * (s1 - s2) + s2", Opcode::Lrp, 3, {{{0, 1, 0.5f, 0.25f}, {10, 10, 10, 10}, {2, 2, 2, 2}}},
         {2, 10, 6, 4}},
        {"frc in [0, 1)", Opcode::Frc, 1, {{{1.25f, -1.25f, 3, -0.5f}}}, {0.25f, 0.75f, 0, 0.5f}},
        {"abs", Opcode::Abs, 1, {{{-1, 2, -0.0f, -kInf}}}, {1, 2, 0, kInf}},
        {"sgn, one source", Opcode::Sgn, 1, {{{-3, 0, -0.0f, 2}}}, {-1, 0, 0, 1}},
        {"sgn, vs_2_0 three sources", Opcode::Sgn, 3, {{{-3, 0, 0.5f, kInf}}}, {-1, 0, 1, 1}, {}, kVs20},
        {"dst", Opcode::Dst, 2, {{{9, 2, 3, 9}, {9, 4, 9, 5}}}, {1, 8, 3, 5}},
        {"crs writes xyz only", Opcode::Crs, 2, {{{1, 0, 0, 7}, {0, 1, 0, 7}}}, {0, 0, 1, 0}, {}, kVs30, 0xF, 0, 0, 0x7},
        {"crs", Opcode::Crs, 2, {{{1, 2, 3, 0}, {4, 5, 6, 0}}}, {-3, 6, -3, 0}, {}, kVs30, 0x7},

        {"rcp 1 is exactly 1", Opcode::Rcp, 1, {{{1, 5, 5, 5}}}, {1, 1, 1, 1}, kScalarX},
        {"rcp 0 is +inf", Opcode::Rcp, 1, {{{0}}}, {kInf, kInf, kInf, kInf}, kScalarX},
        {"rcp -0 is +inf", Opcode::Rcp, 1, {{{-0.0f}}}, {kInf, kInf, kInf, kInf}, kScalarX},
        {"rcp -4", Opcode::Rcp, 1, {{{-4}}}, {-0.25f, -0.25f, -0.25f, -0.25f}, kScalarX},
        {"rcp 3", Opcode::Rcp, 1, {{{3}}}, {1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f}, kScalarX},
        {"rcp reads the swizzled component", Opcode::Rcp, 1, {{{2, 4, 8, 16}}}, {0.0625f, 0.0625f, 0.0625f, 0.0625f},
         {Operand{kW}}},
        {"rsq 0 is +inf", Opcode::Rsq, 1, {{{0}}}, {kInf, kInf, kInf, kInf}, kScalarX},
        {"rsq uses |x|", Opcode::Rsq, 1, {{{-4}}}, {0.5f, 0.5f, 0.5f, 0.5f}, kScalarX},
        {"rsq 1 is exactly 1", Opcode::Rsq, 1, {{{1}}}, {1, 1, 1, 1}, kScalarX},
        {"rsq 2", Opcode::Rsq, 1, {{{2}}}, {0.70710678f, 0.70710678f, 0.70710678f, 0.70710678f}, kScalarX, kVs30, 0xF, 0, 1e-7f},
        {"log 0 is -inf", Opcode::Log, 1, {{{0}}}, {-kInf, -kInf, -kInf, -kInf}, kScalarX},
        {"log uses |x|", Opcode::Log, 1, {{{-8}}}, {3, 3, 3, 3}, kScalarX},
        {"log 0.25", Opcode::Log, 1, {{{0.25f}}}, {-2, -2, -2, -2}, kScalarX},
        {"log 1", Opcode::Log, 1, {{{1}}}, {0, 0, 0, 0}, kScalarX},
        {"exp 3", Opcode::Exp, 1, {{{3}}}, {8, 8, 8, 8}, kScalarX},
        {"exp -1", Opcode::Exp, 1, {{{-1}}}, {0.5f, 0.5f, 0.5f, 0.5f}, kScalarX},
        {"exp -inf", Opcode::Exp, 1, {{{-kInf}}}, {0, 0, 0, 0}, kScalarX},
        {"pow uses |x|", Opcode::Pow, 2, {{{-2}, {3}}}, {8, 8, 8, 8}, kScalarX},
        {"pow 4^0.5", Opcode::Pow, 2, {{{4}, {0.5f}}}, {2, 2, 2, 2}, kScalarX},
        {"pow 0^2 is 0", Opcode::Pow, 2, {{{0}, {2}}}, {0, 0, 0, 0}, kScalarX},
        {"pow 0^-1 is +inf", Opcode::Pow, 2, {{{0}, {-1}}}, {kInf, kInf, kInf, kInf}, kScalarX},
        {"pow 0^0 is NaN (0 * log2 0)", Opcode::Pow, 2, {{{0}, {0}}}, {kNan, kNan, kNan, kNan}, kScalarX},
        {"dp2add", Opcode::Dp2Add, 3, {{{1, 2, 99, 99}, {3, 4, 99, 99}, {0.5f}}}, {11.5f, 11.5f, 11.5f, 11.5f},
         {Operand{}, Operand{}, Operand{kX}}, kPs30},
        {"cmp: -0 counts as >= 0, NaN picks src2", Opcode::Cmp, 3, {{{-0.0f, -1, 0, kNan}, {1, 1, 1, 1}, {2, 2, 2, 2}}},
         {1, 2, 1, 2}, {}, kPs30},

        {"lit, x <= 0", Opcode::Lit, 1, {{{-1, 0.5f, 0, 2}}}, {1, 0, 0, 1}},
        {"lit, y <= 0", Opcode::Lit, 1, {{{0.5f, -1, 0, 2}}}, {1, 0.5f, 0, 1}},
        {"lit", Opcode::Lit, 1, {{{0.5f, 0.5f, 0, 2}}}, {1, 0.5f, 0.25f, 1}},
        {"lit, power 0", Opcode::Lit, 1, {{{1, 0.25f, 0, 0}}}, {1, 1, 1, 1}},
        {"lit clamps the power to 127.9961", Opcode::Lit, 1, {{{1, 2, 0, 200}}}, {1, 1, 3.3936406e38f, 1}, {}, kVs30, 0xF, 0,
         1e-4f},

        {"nrm", Opcode::Nrm, 1, {{{3, 4, 0, 2}}}, {0.6f, 0.8f, 0, 0.4f}, {}, kVs30, 0xF, 0, 1e-6f},
        {"nrm of zero: src * rsq(0) = 0 * inf", Opcode::Nrm, 1, {{{0, 0, 0, 2}}}, {kNan, kNan, kNan, kInf}},
        {"sincos (SM3): x = cos, y = sin", Opcode::SinCos, 1, {{{kPi / 3}}}, {0.5f, 0.8660254f, 0, 0}, kScalarX, kVs30,
         0x3, 0, 1e-6f},
        {"sincos .y alone", Opcode::SinCos, 1, {{{kPi / 2}}}, {0, 1, 0, 0}, kScalarX, kVs30, 0x2, 0, 1e-6f},
        {"sincos (SM2, three sources)", Opcode::SinCos, 3, {{{0}, {9, 9, 9, 9}, {9, 9, 9, 9}}}, {1, 0, 0, 0}, kScalarX,
         kVs20, 0x3},
        {"sincos in ps_3_0", Opcode::SinCos, 1, {{{-kPi}}}, {-1, 0, 0, 0}, kScalarX, kPs30, 0x3, 0, 1e-6f},

        // vs_1_1: expp gives its four-part result, logp log2|x| in every component as in later
        // models; a bare scalar operand is its w.
        {"vs_1_1 expp", Opcode::ExpP, 1, {{{2.5f}}}, {4, 0.5f, std::bit_cast<float>(0x40B50400u), 1}, kScalarX, kVs11},
        {"vs_1_1 expp floors", Opcode::ExpP, 1, {{{-1.5f}}}, {0.25f, 0.5f, std::bit_cast<float>(0x3EB50400u), 1}, kScalarX,
         kVs11},
        {"vs_1_1 logp", Opcode::LogP, 1, {{{-12}}}, {3.5849625f, 3.5849625f, 3.5849625f, 3.5849625f}, kScalarX, kVs11,
         0xF, 0, 1e-7f},
        {"vs_1_1 logp 0", Opcode::LogP, 1, {{{0}}}, {-kInf, -kInf, -kInf, -kInf}, kScalarX, kVs11},
        {"vs_1_1 log is full precision", Opcode::Log, 1, {{{8}}}, {3, 3, 3, 3}, kScalarX, kVs11},
        {"vs_1_1 rcp of a bare register reads w", Opcode::Rcp, 1, {{{2, 2, 2, 4}}}, {0.25f, 0.25f, 0.25f, 0.25f}, {},
         kVs11},
        {"vs_2_0 expp is 2^x", Opcode::ExpP, 1, {{{2.5f}}}, {5.656854f, 5.656854f, 5.656854f, 5.656854f}, kScalarX,
         kVs20, 0xF, 0, 1e-6f},

        // Swizzle first, then the modifier; saturate last, before the mask.
        {"negate after swizzle", Opcode::Mov, 1, {{{1, -2, 3, -4}}}, {4, -3, 2, -1}, {Operand{kWZYX, kNeg}}},
        {"abs", Opcode::Mov, 1, {{{1, -2, 3, -4}}}, {1, 2, 3, 4}, {Operand{kXYZW, kAbs}}},
        {"-abs", Opcode::Mov, 1, {{{1, -2, 3, -4}}}, {-1, -2, -3, -4}, {Operand{kXYZW, kAbsNeg}}},
        {"_sat clamps, NaN to 0", Opcode::Add, 2, {{{-1, 0.5f, 2, kNan}, {0, 0, 0, 0}}}, {0, 0.5f, 1, 0}, {}, kVs30, 0xF,
         kSat},
        {"write mask", Opcode::Mov, 1, {{{1, 2, 3, 4}}}, {0, 2, 0, 4}, {}, kVs30, 0xA},
    };
    return cases;
}

TEST(ShaderInterpreter, InstructionRules) {
    for (const InstructionCase& k : InstructionCases()) {
        SCOPED_TRACE(k.what);
        Environment env;
        // All three constants are set even if the instruction takes fewer sources; values that a
        // row leaves out are zeros.
        for (std::uint32_t i = 0; i < 3; ++i) env.Const(i, k.c[i]);
        const Execution run = MustRun(OneInstruction(k), env);
        // Fatal because outputs[0] is read next. It also shows that the instruction wrote no
        // second register.
        ASSERT_EQ(run.outputs.size(), 1u);
        EXPECT_EQ(run.outputs[0].writtenMask, k.written != 0 ? k.written : k.mask);
        ExpectNear(run.outputs[0].value, k.expected, k.tolerance);
        // The dcl in front of the vs_3_0 cases is not counted as an executed instruction.
        EXPECT_EQ(run.instructionsExecuted, 1u);
    }
}

// The other side of the "nrm of zero" row, where the default options give NaN in xyz and +inf in
// w. With this option all four components are 0, w included, although the source's w is 2. The
// case's expected value stays empty, as only the program is built from it.
TEST(ShaderInterpreter, NormalizeOfZeroCanBeZero) {
    const InstructionCase k{"nrm", Opcode::Nrm, 1, {{{0, 0, 0, 2}}}, {}};
    Options options;
    options.zeroLengthNormalize = ZeroLengthNormalize::Zero;
    const Execution run = MustRun(OneInstruction(k), Environment{}.Const(0, {0, 0, 0, 2}), options);
    ExpectNear(OutputOf(run, "o0"), {0, 0, 0, 0}, 0);
}

// m4x4 o0, v0, c0 and its smaller forms: row k is c(0 + k).
TEST(ShaderInterpreter, MatrixForms) {
    struct Case {
        Opcode opcode;
        std::uint8_t written;
        Float4 expected;
    };
    // In mNxM, N is how many components of each row are multiplied and M how many rows are read.
    // With v0 = (1, 1, 1, 2) and row 0 = (1, 2, 3, 4), the m4 forms give 1 + 2 + 3 + 8 = 14 and
    // the m3 forms 1 + 2 + 3 = 6. Row 1 gives 5 + 6 + 7 + 16 = 34, or 18 without w.
    const Case cases[] = {
        {Opcode::M4x4, 0xF, {14, 34, 54, 74}}, {Opcode::M4x3, 0x7, {14, 34, 54, 0}},
        {Opcode::M3x4, 0xF, {6, 18, 30, 42}},  {Opcode::M3x3, 0x7, {6, 18, 30, 0}},
        {Opcode::M3x2, 0x3, {6, 18, 0, 0}},
    };
    Environment env;
    env.Input(0, {1, 1, 1, 2});
    for (std::uint32_t k = 0; k < 4; ++k) {
        // Row k is (4k + 1, 4k + 2, 4k + 3, 4k + 4), so no two matrix elements are equal and a
        // wrong row or column changes the sum.
        const float b = static_cast<float>(4 * k);
        env.Const(k, {b + 1, b + 2, b + 3, b + 4});
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.opcode));
        const Tokens program = Stream(kVs30, {
            kDcl, UsageToken(Usage::Position), Dst(V, 0),   // dcl_position v0
            kDcl, UsageToken(Usage::Position), Dst(O, 0),   // dcl_position o0
            Op(k.opcode, 3), Dst(O, 0), Src(V, 0), Src(C, 0),  // mNxM o0, v0, c0
        });
        const Execution run = MustRun(program, env);
        // The number of rows decides the components written, although the destination's mask is
        // full each time.
        EXPECT_EQ(run.Find("o0")->writtenMask, k.written);
        ExpectNear(OutputOf(run, "o0"), k.expected, 0, k.written);
    }
}

TEST(ShaderInterpreter, WriteMaskKeepsOtherComponents) {
    // Mask 0x6 is y and z. The second mov replaces those two with 6 and 7, while x and w keep 1
    // and 4 from the first.
    const Tokens program = Stream(kVs30, {
        kDcl, UsageToken(Usage::Position), Dst(O, 0),         // dcl_position o0
        Op(Opcode::Mov, 2), Dst(R, 0), Src(C, 0),        // mov r0, c0
        Op(Opcode::Mov, 2), Dst(R, 0, 0x6), Src(C, 1),   // mov r0.yz, c1
        Op(Opcode::Mov, 2), Dst(O, 0), Src(R, 0),        // mov o0, r0
    });
    const Execution run = MustRun(program, Environment{}.Const(0, {1, 2, 3, 4}).Const(1, {5, 6, 7, 8}));
    ExpectNear(OutputOf(run, "o0"), {1, 6, 7, 4}, 0);
}

// ---- flow control -----------------------------------------------------------

// vs_3_0 programs that end with `mov o0, r0`, r0 counting from c0 = 0 in steps of c1 = 1.
Tokens Counting(Tokens body) {
    // r0 is set before the body because reading a temporary that was not written is an error. The
    // two movs around the body count towards the instructions executed, which the loop and limit
    // tests rely on.
    Tokens all = {
        kDcl, UsageToken(Usage::Position), Dst(O, 0),   // dcl_position o0
        Op(Opcode::Mov, 2), Dst(R, 0), Src(C, 0),  // mov r0, c0
    };
    // The body is inserted as raw tokens, so it must consist of whole instructions and close the
    // blocks it opens.
    all.insert(all.end(), body.begin(), body.end());
    all.insert(all.end(), {Op(Opcode::Mov, 2), Dst(O, 0), Src(R, 0)});  // mov o0, r0
    return Stream(kVs30, all);
}
// The four tokens of one instruction. Brace lists cannot splice an array, so users list the
// elements one by one and must keep them together and in order.
constexpr std::uint32_t kAddOne[] = {Op(Opcode::Add, 3), Dst(R, 0), Src(R, 0), Src(C, 1)};  // add r0, r0, c1

// c0 is not set here and reads as zero, which is where r0 starts. c2 holds the 3 at which the
// break and return tests leave their loops.
Environment CountingEnv() { return Environment{}.Const(1, {1, 1, 1, 1}).Const(2, {3, 3, 3, 3}); }

TEST(ShaderInterpreter, RepCountsFromIntX) {
    // The add sits inside the loop, so r0 ends as the number of passes.
    const Tokens program = Counting({
        Op(Opcode::Rep, 1), Src(I, 0),  // rep i0
        kAddOne[0], kAddOne[1], kAddOne[2], kAddOne[3],
        Op(Opcode::EndRep, 0),          // endrep
    });
    struct Case {
        std::int32_t count;
        float times;
    };
    // The count is limited to 0..255: 256 and 1000 both give 255 passes, and -1 gives none. The
    // sevens in y, z and w have no effect on rep.
    for (const Case k : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{255, 255}, Case{256, 255}, Case{1000, 255},
                         Case{-1, 0}}) {
        SCOPED_TRACE(k.count);
        const Execution run = MustRun(program, CountingEnv().Int(0, {k.count, 7, 7, 7}));
        EXPECT_EQ(OutputOf(run, "o0")[0], k.times);
        // mov, rep, add + endrep per pass, mov.
        EXPECT_EQ(run.instructionsExecuted, 3u + 2u * static_cast<std::uint64_t>(k.times));
    }
}

// loop aL, i0 / add r0, r0, c[aL + 10] / endloop, with c(10 + k) = k.
TEST(ShaderInterpreter, LoopCounterStartsAtIntYAndStepsByIntZ) {
    // The add has length 4, not 3: the relative operand brings kRelAL along as an additional
    // token.
    const Tokens program = Counting({
        Op(Opcode::Loop, 2), Src(AL, 0), Src(I, 0),                                     // loop aL, i0
        Op(Opcode::Add, 4), Dst(R, 0), Src(R, 0), Src(C, 10) | kRelative, kRelAL,       // add r0, r0, c[aL + 10]
        Op(Opcode::EndLoop, 0),                                                         // endloop
    });
    struct Case {
        Int4 i0;
        float sum;
    };
    // i0 is (count, start, step). The second row reads aL = 2, 5, 8, 11 and sums to 26. The fifth
    // asks for 300 passes and gets 255, with aL staying at 0, where the constant's x is 0.
    const Case cases[] = {
        {{3, 0, 1, 0}, 0 + 1 + 2},
        {{4, 2, 3, 0}, 2 + 5 + 8 + 11},
        {{3, 6, -2, 0}, 6 + 4 + 2},
        {{0, 5, 1, 0}, 0},
        {{300, 0, 0, 0}, 255 * 0},
        {{2, 250, 1, 0}, 0},  // c260, c261: outside the file
    };
    Environment env;
    // Fills c10 to c255, the end of the file. x carries k for the sum, and y is 1, so r0.y counts
    // the passes that read a constant inside the file.
    for (std::uint32_t k = 0; k < 246; ++k) env.Const(10 + k, {static_cast<float>(k), 1, 0, 0});
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.i0));
        // Works on a copy, so that one case's i0 does not stay in the shared environment.
        const Execution run = MustRun(program, Environment(env).Int(0, k.i0));
        EXPECT_EQ(OutputOf(run, "o0")[0], k.sum);
        const std::int32_t passes = std::clamp(k.i0[0], 0, 255);
        // The last row starts at 250, where 10 + 250 is past c255. Those reads give zeros instead
        // of an error, so y stays 0 although the loop runs twice. Testing the start value alone is
        // enough for the rows listed.
        EXPECT_EQ(OutputOf(run, "o0")[1], static_cast<float>(k.i0[1] < 246 ? passes : 0));
    }
}

TEST(ShaderInterpreter, NestedLoopsReadTheInnermostCounter) {
    // r0 collects what the inner loop reads through aL and r1 what the outer loop reads after the
    // inner one has ended. If endloop did not restore the outer counter, r1 would go wrong.
    const Tokens program = Stream(kVs30, {
        kDcl, UsageToken(Usage::Position), Dst(O, 0),                                 // dcl_position o0
        Op(Opcode::Mov, 2), Dst(R, 0), Src(C, 0),                                // mov r0, c0
        Op(Opcode::Mov, 2), Dst(R, 1), Src(C, 0),                                // mov r1, c0
        Op(Opcode::Loop, 2), Src(AL, 0), Src(I, 0),                              // loop aL, i0
        Op(Opcode::Loop, 2), Src(AL, 0), Src(I, 1),                              //   loop aL, i1
        Op(Opcode::Add, 4), Dst(R, 0), Src(R, 0), Src(C, 0) | kRelative, kRelAL, //     add r0, r0, c[aL]
        Op(Opcode::EndLoop, 0),                                                  //   endloop
        Op(Opcode::Add, 4), Dst(R, 1), Src(R, 1), Src(C, 0) | kRelative, kRelAL, //   add r1, r1, c[aL]
        Op(Opcode::EndLoop, 0),                                                  // endloop
        Op(Opcode::Mov, 2), Dst(O, 0, 0x1), Src(R, 0),                           // mov o0.x, r0
        Op(Opcode::Mov, 2), Dst(O, 0, 0x2), Src(R, 1),                           // mov o0.y, r1
    });
    Environment env;
    for (std::uint32_t k = 0; k < 8; ++k) env.Const(k, {static_cast<float>(k), static_cast<float>(k), 0, 0});
    // The outer loop runs with aL = 0, 1 and the inner one with 5, 6. As the two ranges do not
    // overlap, the sums show which counter was read.
    env.Const(0, {0, 0, 0, 0}).Int(0, {2, 0, 1, 0}).Int(1, {2, 5, 1, 0});
    const Execution run = MustRun(program, env);
    EXPECT_EQ(OutputOf(run, "o0")[0], 2.0f * (5 + 6));  // inner aL: 5, 6 on each outer pass
    EXPECT_EQ(OutputOf(run, "o0")[1], 0.0f + 1);       // outer aL again after the inner loop
}

TEST(ShaderInterpreter, BreakForms) {
    // Each counts to c2.x = 3 in a rep of 10, then leaves it.
    const std::uint32_t rep10[] = {Op(Opcode::Rep, 1), Src(I, 0)};
    // The loop is a body for Counting and closes its own blocks, so the mov to o0 runs after the
    // break.
    struct Case {
        const char* what;
        Tokens loop;
        float expected;
    };
    // In the first three cases r0 goes 1, 2, 3, and the test 3 >= 3 then ends a loop that would
    // run to 10. In the second, the break also has to leave the open if. In the last, the inner
    // loop adds once and stops, and the outer one still makes its two passes, which gives 2.
    const std::vector<Case> cases = {
        {"break_ge", {
            rep10[0], rep10[1],                                                        // rep i0
            kAddOne[0], kAddOne[1], kAddOne[2], kAddOne[3],                            //   add r0, r0, c1
            Op(Opcode::BreakC, 2, Cmp(Comparison::Ge)), Src(R, 0, kX), Src(C, 2, kX),  //   break_ge r0.x, c2.x
            Op(Opcode::EndRep, 0)},                                                    // endrep
         3},
        {"break inside if", {
            rep10[0], rep10[1],                                                        // rep i0
            kAddOne[0], kAddOne[1], kAddOne[2], kAddOne[3],                            //   add r0, r0, c1
            Op(Opcode::IfC, 2, Cmp(Comparison::Ge)), Src(R, 0, kX), Src(C, 2, kX),     //   if_ge r0.x, c2.x
            Op(Opcode::Break, 0),                                                      //     break
            Op(Opcode::EndIf, 0),                                                      //   endif
            Op(Opcode::EndRep, 0)},                                                    // endrep
         3},
        {"breakp", {
            rep10[0], rep10[1],                                                                  // rep i0
            kAddOne[0], kAddOne[1], kAddOne[2], kAddOne[3],                                      //   add r0, r0, c1
            Op(Opcode::SetP, 3, Cmp(Comparison::Ge)), Dst(P, 0, 0x1), Src(R, 0, kX), Src(C, 2, kX),  // setp_ge p0.x, r0.x, c2.x
            Op(Opcode::BreakP, 1), Src(P, 0, kX),                                                //   breakp p0.x
            Op(Opcode::EndRep, 0)},                                                              // endrep
         3},
        {"break leaves only the innermost loop", {
            Op(Opcode::Rep, 1), Src(I, 1),                   // rep i1 (2)
            rep10[0], rep10[1],                              //   rep i0
            kAddOne[0], kAddOne[1], kAddOne[2], kAddOne[3],  //     add r0, r0, c1
            Op(Opcode::Break, 0),                            //     break
            Op(Opcode::EndRep, 0),                           //   endrep
            Op(Opcode::EndRep, 0)},                          // endrep
         2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // i0 is the inner count of 10 and i1 the outer count of 2, which the last case alone uses.
        const Execution run = MustRun(Counting(k.loop), CountingEnv().Int(0, {10, 0, 0, 0}).Int(1, {2, 0, 0, 0}));
        EXPECT_EQ(OutputOf(run, "o0")[0], k.expected);
    }
}

// if_<op> c0.x, c1.x / mov o0, c2 / else / mov o0, c3 / endif
TEST(ShaderInterpreter, IfComparisons) {
    struct Case {
        Comparison op;
        float a, b;
        bool taken;
    };
    // NaN makes every ordered comparison and Eq false and Ne true, so Ne is the exact opposite of
    // Eq. -0 and 0 count as equal.
    const Case cases[] = {
        {Comparison::Gt, 1, 2, false}, {Comparison::Gt, 2, 2, false}, {Comparison::Gt, 3, 2, true},
        {Comparison::Eq, 1, 2, false}, {Comparison::Eq, 2, 2, true},  {Comparison::Eq, -0.0f, 0, true},
        {Comparison::Ge, 1, 2, false}, {Comparison::Ge, 2, 2, true},  {Comparison::Ge, 3, 2, true},
        {Comparison::Lt, 1, 2, true},  {Comparison::Lt, 2, 2, false}, {Comparison::Lt, 3, 2, false},
        {Comparison::Ne, 1, 2, true},  {Comparison::Ne, 2, 2, false}, {Comparison::Ne, kNan, kNan, true},
        {Comparison::Le, 1, 2, true},  {Comparison::Le, 2, 2, true},  {Comparison::Le, 3, 2, false},
        {Comparison::Eq, kNan, kNan, false}, {Comparison::Ge, kNan, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(k.op) << " " << k.a << ", " << k.b);
        // Both branches write o0, so the output exists whichever is taken, and its value tells
        // which: 1 from c2 for the if side, 2 from c3 for the else side.
        const Tokens program = Stream(kVs30, {
            kDcl, UsageToken(Usage::Position), Dst(O, 0),                       // dcl_position o0
            Op(Opcode::IfC, 2, Cmp(k.op)), Src(C, 0, kX), Src(C, 1, kX),   // if_<op> c0.x, c1.x
            Op(Opcode::Mov, 2), Dst(O, 0), Src(C, 2),                      //   mov o0, c2
            Op(Opcode::Else, 0),                                           // else
            Op(Opcode::Mov, 2), Dst(O, 0), Src(C, 3),                      //   mov o0, c3
            Op(Opcode::EndIf, 0),                                          // endif
        });
        Environment env;
        env.Const(0, {k.a, 0, 0, 0}).Const(1, {k.b, 0, 0, 0}).Const(2, {1, 1, 1, 1}).Const(3, {2, 2, 2, 2});
        const Execution run = MustRun(program, env);
        EXPECT_EQ(OutputOf(run, "o0")[0], k.taken ? 1.0f : 2.0f);
    }
}

// if <condition> / mov o0, c2 / else / mov o0, c3 / endif
TEST(ShaderInterpreter, IfOnBooleanAndPredicate) {
    struct Case {
        const char* what;
        // A complete source token, so that one program can test a boolean or a predicate
        // component, negated or not.
        std::uint32_t condition;
        bool b0;
        bool taken;
    };
    // p0 = (1, 2, 3, 4) < (2, 2, 2, 2) = (true, false, false, false)
    const Case cases[] = {
        {"b0 true", Src(B, 0), true, true},
        {"b0 false", Src(B, 0), false, false},
        {"!b0, b0 false", Src(B, 0, kXYZW, kNot), false, true},
        {"p0.x", Src(P, 0, kX), false, true},
        {"p0.y", Src(P, 0, kY), false, false},
        {"!p0.z", Src(P, 0, kZ, kNot), false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // setp runs in the boolean cases too, where its result is not used. For "!p0.z" it
        // compares 3 < 2, which is false, and the negation takes the branch.
        const Tokens program = Stream(kVs30, {
            kDcl, UsageToken(Usage::Position), Dst(O, 0),                                        // dcl_position o0
            Op(Opcode::SetP, 3, Cmp(Comparison::Lt)), Dst(P, 0), Src(C, 0), Src(C, 1),      // setp_lt p0, c0, c1
            Op(Opcode::If, 1), k.condition,                                                 // if <condition>
            Op(Opcode::Mov, 2), Dst(O, 0), Src(C, 2),                                       //   mov o0, c2
            Op(Opcode::Else, 0),                                                            // else
            Op(Opcode::Mov, 2), Dst(O, 0), Src(C, 3),                                       //   mov o0, c3
            Op(Opcode::EndIf, 0),                                                           // endif
        });
        Environment env;
        env.Const(0, {1, 2, 3, 4}).Const(1, {2, 2, 2, 2}).Const(2, {1, 1, 1, 1}).Const(3, {2, 2, 2, 2}).Bool(0, k.b0);
        const Execution run = MustRun(program, env);
        EXPECT_EQ(OutputOf(run, "o0")[0], k.taken ? 1.0f : 2.0f);
    }
}

// setp_gt p0, c0, c1 gives (false, false, true, true); then (pred) mov o0, c3 over o0 = c2.
TEST(ShaderInterpreter, PredicatedWritesPerComponent) {
    struct Case {
        const char* what;
        std::uint32_t predicate;
        Float4 expected;
    };
    // p0 is set by 1 > 2, 2 > 2, 3 > 2 and 4 > 2. The swizzle applies to the predicate before it
    // gates the write: under .wzyx, x and y take the true values of w and z, so the first two
    // components change to 20. A replicated .z, being true, lets all four through.
    const Case cases[] = {
        {"(p0)", Src(P, 0), {10, 10, 20, 20}},
        {"(!p0)", Src(P, 0, kXYZW, kNot), {20, 20, 10, 10}},
        {"(p0.wzyx)", Src(P, 0, kWZYX), {20, 20, 10, 10}},
        {"(p0.z)", Src(P, 0, kZ), {20, 20, 20, 20}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // 0x10000000 is the predicated flag. The predicate token comes after the destination and
        // counts in the length, which is why this mov has 3 instead of 2. The plain mov before it
        // gives the skipped components a known value of 10.
        const Tokens program = Stream(kVs30, {
            kDcl, UsageToken(Usage::Position), Dst(O, 0),                                    // dcl_position o0
            Op(Opcode::SetP, 3, Cmp(Comparison::Gt)), Dst(P, 0), Src(C, 0), Src(C, 1),  // setp_gt p0, c0, c1
            Op(Opcode::Mov, 2), Dst(O, 0), Src(C, 2),                                   // mov o0, c2
            Op(Opcode::Mov, 3) | 0x10000000u, Dst(O, 0), k.predicate, Src(C, 3),        // (pred) mov o0, c3
        });
        Environment env;
        env.Const(0, {1, 2, 3, 4}).Const(1, {2, 2, 2, 2}).Const(2, {10, 10, 10, 10}).Const(3, {20, 20, 20, 20});
        const Execution run = MustRun(program, env);
        ExpectNear(OutputOf(run, "o0"), k.expected, 0);
    }
}

// Main: r0 = c0; call l0 (+1); callnz l1, <condition> (+10); o0 = r0; ret. l1 also calls l0.
TEST(ShaderInterpreter, Subroutines) {
    struct Case {
        const char* what;
        std::uint32_t condition;
        bool b0;
        float expected;
    };
    // A skipped callnz leaves the 1 from the first call. A taken one adds 10 in l1 and another 1
    // through l1's own call to l0: 1 + 10 + 1 = 12.
    const Case cases[] = {
        {"callnz b0, b0 false", Src(B, 0), false, 1},
        {"callnz b0, b0 true", Src(B, 0), true, 12},
        {"callnz !b0, b0 false", Src(B, 0, kXYZW, kNot), false, 12},
        {"callnz p0.x (true)", Src(P, 0, kX), false, 12},
        {"callnz p0.y (false)", Src(P, 0, kY), false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The ret before the first label ends the main program, so the subroutines run only when
        // called. p0 comes from 0 < (1, 0, 0, 0), so just p0.x is true.
        const Tokens program = Stream(kVs30, {
            kDcl, UsageToken(Usage::Position), Dst(O, 0),                                    // dcl_position o0
            Op(Opcode::SetP, 3, Cmp(Comparison::Lt)), Dst(P, 0), Src(C, 0), Src(C, 1),  // setp_lt p0, c0, c1
            Op(Opcode::Mov, 2), Dst(R, 0), Src(C, 0),                                   // mov r0, c0
            Op(Opcode::Call, 1), Src(L, 0),                                             // call l0
            Op(Opcode::CallNz, 2), Src(L, 1), k.condition,                              // callnz l1, <condition>
            Op(Opcode::Mov, 2), Dst(O, 0), Src(R, 0),                                   // mov o0, r0
            Op(Opcode::Ret, 0),                                                         // ret
            Op(Opcode::Label, 1), Src(L, 0),                                            // label l0
            Op(Opcode::Add, 3), Dst(R, 0), Src(R, 0), Src(C, 2),                        //   add r0, r0, c2
            Op(Opcode::Ret, 0),                                                         //   ret
            Op(Opcode::Label, 1), Src(L, 1),                                            // label l1
            Op(Opcode::Add, 3), Dst(R, 0), Src(R, 0), Src(C, 3),                        //   add r0, r0, c3
            Op(Opcode::Call, 1), Src(L, 0),                                             //   call l0
            Op(Opcode::Ret, 0),                                                         //   ret
        });
        Environment env;
        env.Const(0, {0, 0, 0, 0}).Const(1, {1, 0, 0, 0}).Const(2, {1, 1, 1, 1}).Const(3, {10, 10, 10, 10}).Bool(0, k.b0);
        const Execution run = MustRun(program, env);
        EXPECT_EQ(OutputOf(run, "o0")[0], k.expected);
    }
}

// A subroutine that returns from inside its own loop, called from a loop: the
// caller's loop goes on.
TEST(ShaderInterpreter, ReturnFromInsideALoop) {
    // The ret in l0 leaves an open if and an open rep at once. Both must be dropped on return, or
    // the caller's endrep would meet the wrong loop.
    const Tokens program = Stream(kVs30, {
        kDcl, UsageToken(Usage::Position), Dst(O, 0),                              // dcl_position o0
        Op(Opcode::Mov, 2), Dst(R, 0), Src(C, 0),                                  // mov r0, c0
        Op(Opcode::Rep, 1), Src(I, 1),                                             // rep i1 (2)
        Op(Opcode::Call, 1), Src(L, 0),                                            //   call l0
        Op(Opcode::EndRep, 0),                                                     // endrep
        Op(Opcode::Mov, 2), Dst(O, 0), Src(R, 0),                                  // mov o0, r0
        Op(Opcode::Ret, 0),                                                        // ret
        Op(Opcode::Label, 1), Src(L, 0),                                           // label l0
        Op(Opcode::Rep, 1), Src(I, 0),                                             //   rep i0 (10)
        kAddOne[0], kAddOne[1], kAddOne[2], kAddOne[3],                            //     add r0, r0, c1
        Op(Opcode::IfC, 2, Cmp(Comparison::Ge)), Src(R, 0, kX), Src(C, 2, kX),     //     if_ge r0.x, c2.x
        Op(Opcode::Ret, 0),                                                        //       ret
        Op(Opcode::EndIf, 0),                                                      //     endif
        Op(Opcode::EndRep, 0),                                                     //   endrep
        Op(Opcode::Ret, 0),                                                        //   ret
    });
    // i0 = 10 is the subroutine's loop and i1 = 2 the caller's. r0 is not reset between calls: the
    // first adds up to 3 and returns, and the second adds one, finds 4 >= 3 and returns at once.
    const Execution run = MustRun(program, CountingEnv().Int(0, {10, 0, 0, 0}).Int(1, {2, 0, 0, 0}));
    EXPECT_EQ(OutputOf(run, "o0")[0], 4.0f);  // 3 on the first call, then one more
}

TEST(ShaderInterpreter, RecursionStopsAtTheCallDepthLimit) {
    // The label calls itself with no condition, so only the depth limit ends the run. The ret
    // instructions are not reached.
    const Tokens program = Stream(kVs30, {
        Op(Opcode::Call, 1), Src(L, 0),   // call l0
        Op(Opcode::Ret, 0),               // ret
        Op(Opcode::Label, 1), Src(L, 0),  // label l0
        Op(Opcode::Call, 1), Src(L, 0),   //   call l0
        Op(Opcode::Ret, 0),               //   ret
    });
    // Called directly and not through MustRun, since this run has to fail. The instruction that
    // fails is still counted.
    const Execution run = interp::Run(program, {});
    EXPECT_EQ(KindOf(run), ErrorKind::CallDepth);
    EXPECT_EQ(run.instructionsExecuted, 5u);  // four calls nest; the fifth fails
}

TEST(ShaderInterpreter, InstructionLimit) {
    // Four nested rep of 255 would run 4e9 instructions.
    Tokens body;
    // The four loops share i0, so each runs 255 times. Four levels are still allowed; the
    // instruction limit is what stops this program.
    for (std::uint32_t depth = 0; depth < 4; ++depth) body.insert(body.end(), {Op(Opcode::Rep, 1), Src(I, 0)});
    body.insert(body.end(), std::begin(kAddOne), std::end(kAddOne));
    for (std::uint32_t depth = 0; depth < 4; ++depth) body.push_back(Op(Opcode::EndRep, 0));
    const Execution endless = interp::Run(Counting(body), CountingEnv().Int(0, {255, 0, 0, 0}));
    EXPECT_EQ(KindOf(endless), ErrorKind::InstructionLimit);
    // The default limit. The run stops with the count exactly at the limit, not one past it.
    EXPECT_EQ(endless.instructionsExecuted, 1'000'000u);

    // A straight program of 6 instructions: the limit is inclusive.
    const Tokens six = Counting({kAddOne[0], kAddOne[1], kAddOne[2], kAddOne[3], kAddOne[0], kAddOne[1], kAddOne[2],
                                 kAddOne[3], kAddOne[0], kAddOne[1], kAddOne[2], kAddOne[3], kAddOne[0], kAddOne[1],
                                 kAddOne[2], kAddOne[3]});
    Options options;
    // The program is a mov, four adds and a mov. A limit equal to its length lets it finish, and
    // one less stops it.
    options.instructionLimit = 6;
    EXPECT_TRUE(interp::Run(six, CountingEnv(), options).ok());
    options.instructionLimit = 5;
    EXPECT_EQ(KindOf(interp::Run(six, CountingEnv(), options)), ErrorKind::InstructionLimit);

    // Five nested loops exceed the nesting limit of four.
    Tokens deep;
    for (std::uint32_t depth = 0; depth < 5; ++depth) deep.insert(deep.end(), {Op(Opcode::Rep, 1), Src(I, 0)});
    for (std::uint32_t depth = 0; depth < 5; ++depth) deep.push_back(Op(Opcode::EndRep, 0));
    // A count of 1 is enough, as each rep then enters its body and the fifth goes beyond the
    // limit. With a count of 0 the inner ones would be skipped.
    EXPECT_EQ(KindOf(interp::Run(Counting(deep), CountingEnv().Int(0, {1, 0, 0, 0}))), ErrorKind::LoopDepth);
}

TEST(ShaderInterpreter, MalformedFlowControlIsRejectedBeforeRunning) {
    // Wrong structure of several kinds: an end without a start, a second else, a block closed by
    // the wrong end, one left open, a break outside a loop, and a call to a label that does not
    // exist. They share one error kind, so the failure text prints the tokens.
    const std::vector<Tokens> programs = {
        {Op(Opcode::EndIf, 0)},                                                     // endif
        {Op(Opcode::If, 1), Src(B, 0), Op(Opcode::Else, 0), Op(Opcode::Else, 0),    // if b0 / else / else / endif
         Op(Opcode::EndIf, 0)},
        {Op(Opcode::Rep, 1), Src(I, 0), Op(Opcode::EndLoop, 0)},                    // rep i0 / endloop
        {Op(Opcode::Rep, 1), Src(I, 0)},                                            // rep i0
        {Op(Opcode::Break, 0)},                                                     // break
        {Op(Opcode::Call, 1), Src(L, 3)},                                           // call l3
    };
    for (const Tokens& body : programs) {
        const Execution run = interp::Run(Stream(kVs30, body), Environment{}.Int(0, {1, 0, 0, 0}));
        EXPECT_EQ(KindOf(run), ErrorKind::BadControlFlow) << testing::PrintToString(body);
    }
}

// ---- relative addressing -----------------------------------------------------

// <write a0.x from c8.x> / mov oD0, c[a0.x + 4], with c(k) = k.
TEST(ShaderInterpreter, AddressRegisterConversion) {
    // Writing a0 with mov in vs_1_1 rounds down: -2.4 becomes -3, and c[-3 + 4] is c1. The
    // relative operand has no address token here, and the lengths are 0.
    const Tokens floorProgram = Stream(kVs11, {
        Op(Opcode::Mov, 0), Dst(A, 0, 0x1), Src(C, 8, kX),          // mov a0.x, c8.x
        Op(Opcode::Mov, 0), Dst(ATTR, 0), Src(C, 4) | kRelative,    // mov oD0, c[a0.x + 4]
    });
    // mova rounds to the nearest integer instead: -2.4 becomes -2 and reads c2. The operand now
    // needs its address token, which brings the mov to length 3.
    const Tokens roundProgram = Stream(kVs20, {
        Op(Opcode::MovA, 2), Dst(A, 0, 0x1), Src(C, 8, kX),                 // mova a0.x, c8.x
        Op(Opcode::Mov, 3), Dst(ATTR, 0), Src(C, 4) | kRelative, kRelA0x,   // mov oD0, c[a0.x + 4]
    });
    struct Case {
        const Tokens* program;
        float a0;
        float expected;  // -1: outside the file
    };
    // The same inputs tell the two rules apart: -0.4 reads c3 after flooring and c4 after
    // rounding. Halves go away from zero, so 2.5 gives 3 and c7, while -2.5 gives -3 and c1. -4.0
    // still reaches c0, but -4.5 floors to -5 and c-1, outside the file.
    const Case cases[] = {
        {&floorProgram, -2.4f, 1}, {&floorProgram, -0.4f, 3}, {&floorProgram, 1.6f, 5}, {&floorProgram, 2.0f, 6},
        {&floorProgram, -4.0f, 0}, {&floorProgram, -4.5f, -1}, {&floorProgram, 300.0f, -1},
        {&roundProgram, -2.4f, 2}, {&roundProgram, -0.4f, 4},  {&roundProgram, 1.6f, 6},  {&roundProgram, 2.5f, 7},
        {&roundProgram, -2.5f, 1}, {&roundProgram, -4.6f, -1}, {&roundProgram, 1e10f, -1},
    };
    Environment env;
    // The 1 in w separates a real read of c0, (0, 0, 0, 1), from a read outside the file, which
    // gives four zeros.
    for (std::uint32_t k = 0; k < 8; ++k) env.Const(k, {static_cast<float>(k), 0, 0, 1});
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.program == &floorProgram ? "vs_1_1 mov " : "mova ") << k.a0);
        // c8 carries the value for a0. It is not among the registers that the cases read
        // relatively, which end at c7.
        const Execution run = MustRun(*k.program, Environment(env).Const(8, {k.a0, 0, 0, 0}));
        const Float4 expected = k.expected < 0 ? Float4{0, 0, 0, 0} : Float4{k.expected, 0, 0, 1};
        ExpectNear(OutputOf(run, "oD0"), expected, 0);
    }
}

TEST(ShaderInterpreter, AddressComponentsAndMatrixRows) {
    // mova a0.xy, c8 then m4x4 oPos, v0, c[a0.y] reads the four rows from c(a0.y).
    const Tokens program = Stream(kVs20, {
        kDcl, UsageToken(Usage::Position), Dst(V, 0),                                         // dcl_position v0
        Op(Opcode::MovA, 2), Dst(A, 0, 0x3), Src(C, 8),                                  // mova a0.xy, c8
        Op(Opcode::M4x4, 4), Dst(RAST, 0), Src(V, 0), Src(C, 0) | kRelative, 0xB0550000, // m4x4 oPos, v0, c[a0.y]
    });
    Environment env;
    // a0.x becomes 0 and a0.y 10. Only the second points at the matrix, so using the wrong
    // component would read unset constants and give zeros.
    env.Input(0, {1, 2, 3, 4}).Const(8, {0, 10, 0, 0});
    for (std::uint32_t k = 0; k < 4; ++k) {
        // Rows c10 to c13 form the identity matrix, so oPos repeats v0. That needs the a0.y offset
        // on all four rows, not just on the first.
        Float4 row{};
        row[k] = 1;
        env.Const(10 + k, row);
    }
    const Execution run = MustRun(program, env);
    ExpectNear(OutputOf(run, "oPos"), {1, 2, 3, 4}, 0);
}

TEST(ShaderInterpreter, RelativeOutputsAndInputs) {
    // vs_3_0: loop aL over o0..o2: mov o[aL], c[aL].
    const Tokens outputs = Stream(kVs30, {
        kDcl, UsageToken(Usage::TexCoord, 0), Dst(O, 0),                                 // dcl_texcoord0 o0
        kDcl, UsageToken(Usage::TexCoord, 1), Dst(O, 1),                                 // dcl_texcoord1 o1
        kDcl, UsageToken(Usage::TexCoord, 2), Dst(O, 2),                                 // dcl_texcoord2 o2
        Op(Opcode::Loop, 2), Src(AL, 0), Src(I, 0),                                 // loop aL, i0
        Op(Opcode::Mov, 4), Dst(O, 0) | kRelative, kRelAL, Src(C, 0) | kRelative, kRelAL,  // mov o[aL], c[aL]
        Op(Opcode::EndLoop, 0),                                                     // endloop
    });
    // Sets one constant more than there are declared outputs, so that the run with four passes has
    // a source value and fails because of its output.
    Environment env;
    for (std::uint32_t k = 0; k < 4; ++k) env.Const(k, {static_cast<float>(k), 0, 0, 0});
    // Three passes with aL = 0, 1, 2 write each declared output once. Both operands of the mov are
    // relative, and each has its own address token behind it.
    const Execution run = MustRun(outputs, Environment(env).Int(0, {3, 0, 1, 0}));
    ASSERT_EQ(run.outputs.size(), 3u);
    for (std::uint8_t k = 0; k < 3; ++k) {
        // Finds the output by its declared usage and index, while the name checked below is that
        // of the register.
        const OutputRegister* out = run.Find(Usage::TexCoord, k);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->name, "o" + std::to_string(k));
        EXPECT_EQ(out->value[0], static_cast<float>(k));
    }
    // The fourth pass writes o3, which exists but has no dcl. Starting at 12 goes past the last
    // output register, o11, and gives the other error kind.
    EXPECT_EQ(KindOf(interp::Run(outputs, Environment(env).Int(0, {4, 0, 1, 0}))), ErrorKind::UndeclaredOutput);
    EXPECT_EQ(KindOf(interp::Run(outputs, Environment(env).Int(0, {1, 12, 1, 0}))), ErrorKind::IndexOutOfRange);

    // ps_3_0: add r0, r0, v[aL] over v0, v1, found by usage.
    const Tokens inputs = Stream(kPs30, {
        kDcl, UsageToken(Usage::TexCoord, 0), Dst(V, 0),                                        // dcl_texcoord0 v0
        kDcl, UsageToken(Usage::Color, 0), Dst(V, 1),                                           // dcl_color0 v1
        Op(Opcode::DefI, 5), Dst(I, 0), 2, 0, 1, 0,                                        // defi i0, 2, 0, 1, 0
        Op(Opcode::Mov, 2), Dst(R, 0), Src(C, 0),                                          // mov r0, c0
        Op(Opcode::Loop, 2), Src(AL, 0), Src(I, 0),                                        // loop aL, i0
        Op(Opcode::Add, 4), Dst(R, 0), Src(R, 0), Src(V, 0) | kRelative, kRelAL,           //   add r0, r0, v[aL]
        Op(Opcode::EndLoop, 0),                                                            // endloop
        Op(Opcode::Mov, 2), Dst(OC, 0), Src(R, 0),                                         // mov oC0, r0
    });
    // The loop count comes from the program's own defi. The inputs are given by usage and must be
    // found through the dcl of v0 and v1 even when read by index: 1 + 10 = 11 in x.
    Environment pixel;
    pixel.Input(Usage::TexCoord, 0, {1, 2, 3, 4}).Input(Usage::Color, 0, {10, 20, 30, 40});
    ExpectNear(OutputOf(MustRun(inputs, pixel), "oC0"), {11, 22, 33, 44}, 0);
}

TEST(ShaderInterpreter, AddressReadBeforeWrite) {
    // Nothing writes a0 before it is used as an index. That is reported as an error, not read as
    // 0.
    const Tokens program = Stream(kVs11, {
        Op(Opcode::Mov, 0), Dst(ATTR, 0), Src(C, 4) | kRelative,  // mov oD0, c[a0.x + 4]
    });
    EXPECT_EQ(KindOf(interp::Run(program, {})), ErrorKind::Uninitialized);
}

// ---- constants, inputs, outputs ------------------------------------------------

TEST(ShaderInterpreter, DefinitionsWinOverTheApplicationsConstants) {
    // Each kind of constant shows in a result: c0 goes straight to o0, while i0 and b0 decide how
    // r0 is built for o1. c1 has no def, so it must come from the environment.
    const Tokens program = Stream(kVs30, {
        Op(Opcode::Def, 5), Dst(C, 0), F(1), F(2), F(3), F(4),        // def c0, 1, 2, 3, 4
        Op(Opcode::DefI, 5), Dst(I, 0), 2, 0, 0, 0,                   // defi i0, 2, 0, 0, 0
        Op(Opcode::DefB, 2), Dst(B, 0), 0,                            // defb b0, false
        kDcl, UsageToken(Usage::Position), Dst(O, 0),                      // dcl_position o0
        kDcl, UsageToken(Usage::Color), Dst(O, 1),                         // dcl_color o1
        Op(Opcode::Mov, 2), Dst(O, 0), Src(C, 0),                     // mov o0, c0
        Op(Opcode::Mov, 2), Dst(R, 0), Src(C, 1),                     // mov r0, c1
        Op(Opcode::Rep, 1), Src(I, 0),                                // rep i0
        Op(Opcode::Add, 3), Dst(R, 0), Src(R, 0), Src(C, 1),          //   add r0, r0, c1
        Op(Opcode::EndRep, 0),                                        // endrep
        Op(Opcode::If, 1), Src(B, 0),                                 // if b0
        Op(Opcode::Mov, 2), Dst(R, 0), Src(C, 0),                     //   mov r0, c0
        Op(Opcode::EndIf, 0),                                         // endif
        Op(Opcode::Mov, 2), Dst(O, 1), Src(R, 0),                     // mov o1, r0
    });
    Environment env;
    // The values for c0, i0 and b0 differ from the definitions. Using the 7 for the loop would
    // give 5 + 7 * 5 = 40 instead of 15, and a true b0 would replace r0 with c0.
    env.Const(0, {9, 9, 9, 9}).Const(1, {5, 5, 5, 5}).Int(0, {7, 0, 0, 0}).Bool(0, true);
    const Execution run = MustRun(program, env);
    ExpectNear(OutputOf(run, "o0"), {1, 2, 3, 4}, 0);
    ExpectNear(OutputOf(run, "o1"), {15, 15, 15, 15}, 0);  // c1 as given, two passes, if skipped
}

TEST(ShaderInterpreter, Vs11OutputsAreNamedAndMasked) {
    // The outputs are written in an order unlike the one expected below, so a list kept in order
    // of writing would fail.
    const Tokens program = Stream(kVs11, {
        Op(Opcode::Mov, 0), Dst(ATTR, 1), Src(C, 0),          // mov oD1, c0
        Op(Opcode::Mov, 0), Dst(O, 7, 0x3), Src(C, 0),        // mov oT7.xy, c0
        Op(Opcode::Mov, 0), Dst(RAST, 1, 0x1), Src(C, 0, kW), // mov oFog, c0.w
        Op(Opcode::Mov, 0), Dst(RAST, 0), Src(C, 0),          // mov oPos, c0
        Op(Opcode::Mov, 0), Dst(RAST, 2, 0x1), Src(C, 0, kZ), // mov oPts, c0.z
    });
    const Execution run = MustRun(program, Environment{}.Const(0, {1, 2, 3, 4}));
    std::vector<std::string> names;
    for (const OutputRegister& out : run.outputs) names.push_back(out.name);
    // The order is by register type, then by number: oPos, oFog and oPts are type 4, oD1 is type 5
    // and oT7 type 6.
    EXPECT_EQ(names, (std::vector<std::string>{"oPos", "oFog", "oPts", "oD1", "oT7"}));
    EXPECT_EQ(run.Find("oT7")->writtenMask, 0x3);
    // The components that the mask left out read as zero here.
    ExpectNear(OutputOf(run, "oT7"), {1, 2, 0, 0}, 0);
    EXPECT_EQ(run.Find("oFog")->writtenMask, 0x1);
    // c0.w and c0.z as replicated sources, so the one component written holds 4 for oFog and 3 for
    // oPts.
    EXPECT_EQ(OutputOf(run, "oFog")[0], 4.0f);
    EXPECT_EQ(OutputOf(run, "oPts")[0], 3.0f);
    // Compares addresses: looking up by type and number must find the same entry as looking up by
    // name.
    EXPECT_EQ(run.Find(RegisterType::AttrOut, 1), run.Find("oD1"));
}

TEST(ShaderInterpreter, PixelInputsAndOutputs) {
    // v2 is declared as texcoord3, so its register number and usage index differ, and mixing up
    // the two would miss the value. vPos and vFace are numbers 0 and 1 of one register type.
    const Tokens program = Stream(kPs30, {
        kDcl, UsageToken(Usage::TexCoord, 3), Dst(V, 2),       // dcl_texcoord3 v2
        kDcl, 0x80000000u, Dst(MISC, 0, 0x3),             // dcl vPos.xy
        kDcl, 0x80000000u, Dst(MISC, 1, 0x1),             // dcl vFace
        Op(Opcode::Mov, 2), Dst(OC, 1), Src(V, 2),        // mov oC1, v2
        Op(Opcode::Mov, 2), Dst(OC, 2), Src(MISC, 0),     // mov oC2, vPos
        Op(Opcode::Mov, 2), Dst(ODEPTH, 0, 0x1), Src(MISC, 1, kX),  // mov oDepth, vFace.x
    });
    Environment env;
    env.Input(Usage::TexCoord, 3, {1, 2, 3, 4});
    // The position and the face are fields of their own in the environment, not inputs by usage.
    env.position = {7.5f, 8.5f, 0, 0};
    env.face = -1;
    const Execution run = MustRun(program, env);
    ExpectNear(OutputOf(run, "oC1"), {1, 2, 3, 4}, 0);
    ExpectNear(OutputOf(run, "oC2"), {7.5f, 8.5f, 0, 0}, 0);
    EXPECT_EQ(OutputOf(run, "oDepth")[0], -1.0f);
    // Writing oC1 and oC2 must not create an entry for oC0.
    EXPECT_EQ(run.Find("oC0"), nullptr);

    // A value by register number wins over one by usage.
    env.Input(2, {5, 6, 7, 8});
    ExpectNear(OutputOf(MustRun(program, env), "oC1"), {5, 6, 7, 8}, 0);
}

TEST(ShaderInterpreter, TexkillOnXyzBelowZero) {
    struct Case {
        Float4 v0;
        std::uint32_t mask;
        bool killed;
    };
    // Only values below zero kill, so -0 and NaN do not. w is not looked at, even with a full
    // mask. The last two rows share an input with y = -1: mask 0x1 skips y, and 0x3 includes it.
    const Case cases[] = {
        {{1, 1, 1, 1}, 0xF, false},    {{-1, 1, 1, 1}, 0xF, true},  {{1, 1, -0.5f, 1}, 0xF, true},
        {{1, 1, 1, -1}, 0xF, false},   {{-0.0f, 0, 0, 0}, 0xF, false}, {{kNan, 1, 1, 1}, 0xF, false},
        {{1, -1, 1, 1}, 0x1, false},   {{1, -1, 1, 1}, 0x3, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(k.v0) << " mask " << k.mask);
        // texkill's register is written in destination form, with a mask in place of a swizzle,
        // although the instruction reads it.
        const Tokens program = Stream(kPs30, {
            kDcl, UsageToken(Usage::TexCoord), Dst(V, 0),    // dcl_texcoord0 v0
            Op(Opcode::TexKill, 1), Dst(V, 0, k.mask),  // texkill v0<.mask>
            Op(Opcode::Mov, 2), Dst(OC, 0), Src(V, 0),  // mov oC0, v0
        });
        const Execution run = MustRun(program, Environment{}.Input(0, k.v0));
        EXPECT_EQ(run.discarded, k.killed);
        EXPECT_NE(run.Find("oC0"), nullptr);  // the program runs to its end either way
    }
}

TEST(ShaderInterpreter, SamplerRequests) {
    struct Case {
        const char* what;
        // The controls pick the variant of the Tex opcode: 1 for texldp, 2 for texldb. texldl and
        // texldd have opcodes of their own.
        std::uint32_t instruction;
        SampleKind kind;
        // What the sampler must receive. Projection divides xyz by w, so (2, 4, 6, 2) arrives as
        // (1, 2, 3) with w still 2.
        Float4 coords;
        // Where it applies, this is the coordinates' w: the bias for texldb and the level for
        // texldl. The other kinds pass 0.
        float lod;
    };
    // Coordinates v0 = (2, 4, 6, 2).
    const Case cases[] = {
        {"texld", Op(Opcode::Tex, 3), SampleKind::Implicit, {2, 4, 6, 2}, 0},
        {"texldp", Op(Opcode::Tex, 3, 1), SampleKind::Projected, {1, 2, 3, 2}, 0},
        {"texldb", Op(Opcode::Tex, 3, 2), SampleKind::Biased, {2, 4, 6, 2}, 2},
        {"texldl", Op(Opcode::TexLdl, 3), SampleKind::Level, {2, 4, 6, 2}, 2},
        {"texldd", Op(Opcode::TexLdd, 5), SampleKind::Gradients, {2, 4, 6, 2}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The sampler's dcl uses a destination token: 0xA00F0800 is type 2 + 8 = 10, with the
        // number 3 added. The swizzle sits on the sampler operand, so it rearranges the result and
        // not the coordinates.
        Tokens body = {
            kDcl, UsageToken(Usage::TexCoord), Dst(V, 0),      // dcl_texcoord0 v0
            kDcl, kCube, 0xA00F0800u | 3,                 // dcl_cube s3
            k.instruction, Dst(R, 0), Src(V, 0), Src(S, 3, kWZYX),  // texld* r0, v0, s3.wzyx [, c0, c1]
        };
        // texldd takes two more sources, the gradients, which makes up its length of 5. They have
        // to go in before the mov is added.
        if (k.kind == SampleKind::Gradients) body.insert(body.end(), {Src(C, 0), Src(C, 1)});
        body.insert(body.end(), {Op(Opcode::Mov, 2), Dst(OC, 0), Src(R, 0)});  // mov oC0, r0
        std::vector<SampleRequest> seen;
        Environment env;
        env.Input(0, {2, 4, 6, 2}).Const(0, {0.5f, 0, 0, 0}).Const(1, {0, 0.25f, 0, 0});
        // The callback records the request for the checks below, so seen must outlive the run. It
        // returns four different values, which makes the swizzle visible.
        env.sampler = [&seen](const SampleRequest& request) {
            seen.push_back(request);
            return Float4{0.1f, 0.2f, 0.3f, 0.4f};
        };
        const Execution run = MustRun(Stream(kPs30, body), env);
        ExpectNear(OutputOf(run, "oC0"), {0.4f, 0.3f, 0.2f, 0.1f}, 0);  // the sampler's swizzle
        // One texture instruction makes one call. Fatal, as seen[0] is read next.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].sampler, 3u);
        EXPECT_EQ(seen[0].textureType, TextureType::Cube);
        EXPECT_EQ(seen[0].kind, k.kind);
        ExpectNear(seen[0].coords, k.coords, 0);
        EXPECT_EQ(seen[0].lod, k.lod);
        if (k.kind == SampleKind::Gradients) {
            ExpectNear(seen[0].ddx, {0.5f, 0, 0, 0}, 0);
            ExpectNear(seen[0].ddy, {0, 0.25f, 0, 0}, 0);
        }
    }
}

TEST(ShaderInterpreter, VertexTextureFetch) {
    const Tokens program = Stream(kVs30, {
        kDcl, kVolume, 0xA00F0800u | 1,                                 // dcl_volume s1
        kDcl, UsageToken(Usage::Position), Dst(O, 0),                        // dcl_position o0
        Op(Opcode::TexLdl, 3), Dst(O, 0), Src(C, 0), Src(S, 1),         // texldl o0, c0, s1
    });
    Environment env;
    env.Const(0, {1, 2, 3, 1.5f});
    // The result carries the request itself: the x coordinate, the texture type, the level and the
    // sampler number. One comparison then covers all four, and 1.5 shows that the level comes from
    // the coordinates' w.
    env.sampler = [](const SampleRequest& r) {
        return Float4{r.coords[0], static_cast<float>(r.textureType), r.lod, static_cast<float>(r.sampler)};
    };
    ExpectNear(OutputOf(MustRun(program, env), "o0"), {1, static_cast<float>(TextureType::Volume), 1.5f, 1}, 0);
}

// ---- the reference's worked examples ---------------------------------------------

TEST(ShaderInterpreter, WorkedExamples) {
    // ps_3_0: texld r0, v0, s0 / mul oC0, r0, c0 with def c0 = (1, 0, 0, 1).
    const Tokens& textured = kTexturedPixelShader;
    Environment pixel;
    // The c0 given here must lose to the program's def of (1, 0, 0, 1). The sample (0.25, 0.75,
    // 0.5, 0.5) times the def gives (0.25, 0, 0, 0.5); the given value would give (0, 0.75, 0.5,
    // 0).
    pixel.Input(Usage::TexCoord, 0, {0.25f, 0.75f, 0, 0}).Const(0, {0, 1, 1, 0});
    pixel.sampler = [](const SampleRequest& r) { return Float4{r.coords[0], r.coords[1], 0.5f, 0.5f}; };
    const Execution ps = MustRun(textured, pixel);
    ExpectNear(OutputOf(ps, "oC0"), {0.25f, 0, 0, 0.5f}, 0);
    // texld and mul. The def and the two declarations are not counted.
    EXPECT_EQ(ps.instructionsExecuted, 2u);

    // vs_1_1: m4x4 oPos, v0, c0 / mov a0.x, c8.x / mov oD0, c[a0.x + 4].
    const Tokens& addressed = kAddressedVertexShader;
    Environment vertex;
    vertex.Input(Usage::Position, 0, {1, 2, 3, 1});
    // A matrix that doubles x, y and z and keeps w, so (1, 2, 3, 1) becomes (2, 4, 6, 1).
    vertex.Const(0, {2, 0, 0, 0}).Const(1, {0, 2, 0, 0}).Const(2, {0, 0, 2, 0}).Const(3, {0, 0, 0, 1});
    // 1.9 is floored to 1, so the colour is read from c(1 + 4) = c5. Rounding to nearest would
    // read c6, which is not set.
    vertex.Const(8, {1.9f, 0, 0, 0}).Const(5, {0.5f, 0.5f, 0.5f, 1});
    const Execution vs = MustRun(addressed, vertex);
    ExpectNear(OutputOf(vs, "oPos"), {2, 4, 6, 1}, 0);
    ExpectNear(OutputOf(vs, "oD0"), {0.5f, 0.5f, 0.5f, 1}, 0);

    // vs_3_0: rep i0 (defi 4) adds c1 to c0; o0 = v0, o1.xy = r0.
    const Tokens& looping = kLoopingVertexShader;
    Environment loop;
    // The 100 given for i0 must lose to the program's defi of 4. r0 then ends at 1 + 4 * 0.5 = 3
    // and 1 + 4 * 0.25 = 2.
    loop.Input(0, {1, 2, 3, 4}).Const(0, {1, 1, 0, 0}).Const(1, {0.5f, 0.25f, 0, 0}).Int(0, {100, 0, 0, 0});
    const Execution vs3 = MustRun(looping, loop);
    ExpectNear(OutputOf(vs3, "o0"), {1, 2, 3, 4}, 0);
    EXPECT_EQ(vs3.Find(Usage::TexCoord, 0)->writtenMask, 0x3);
    ExpectNear(OutputOf(vs3, "o1"), {3, 2, 0, 0}, 0, 0x3);
    // The first mov, the rep, four passes of add and endrep, and the two closing movs: 12.
    EXPECT_EQ(vs3.instructionsExecuted, 1u + 1u + 4u * 2u + 2u);
}

// ---- errors --------------------------------------------------------------------------

TEST(ShaderInterpreter, TypedErrors) {
    struct Case {
        const char* what;
        // Here the whole stream and not just a body, so that the first case can leave out the end
        // token and others can name an unsupported model.
        Tokens program;
        ErrorKind kind;
    };
    // Similar mistakes get different kinds, depending on what is missing: an input without a dcl
    // is UndeclaredInput, one with a dcl but no value MissingInput, and samplers follow the same
    // pattern. Reading c256 directly is BadRegister, whereas a relative read past the file gives
    // zeros in the tests above.
    const std::vector<Case> cases = {
        {"no end token", {kVs30, Op(Opcode::Nop, 0)}, ErrorKind::Decode},
        {"ps_1_0", Stream(0xFFFF0100, {}), ErrorKind::UnsupportedModel},
        {"vs_1_2", Stream(0xFFFE0102, {}), ErrorKind::UnsupportedModel},
        {"dsx", Stream(kPs30, {Op(Opcode::Mov, 2), Dst(R, 0), Src(C, 0),                  // mov r0, c0
                               Op(Opcode::Dsx, 2), Dst(OC, 0), Src(R, 0)}),               // dsx oC0, r0
         ErrorKind::UnsupportedInstruction},
        {"_dz outside texld", Stream(kPs30, {Op(Opcode::Mov, 2), Dst(OC, 0), Src(C, 0, kXYZW, 9)}),
         ErrorKind::UnsupportedInstruction},
        {"SM3 rcp without a replicate swizzle", Stream(kPs30, {Op(Opcode::Rcp, 2), Dst(OC, 0), Src(C, 0)}),
         ErrorKind::UnsupportedInstruction},
        {"undeclared input", Stream(kVs20, {Op(Opcode::Mov, 2), Dst(RAST, 0), Src(V, 0)}), ErrorKind::UndeclaredInput},
        {"declared input without a value",
         Stream(kVs20, {kDcl, UsageToken(Usage::Normal), Dst(V, 1), Op(Opcode::Mov, 2), Dst(RAST, 0), Src(V, 1)}),
         ErrorKind::MissingInput},
        {"undeclared vPos", Stream(kPs30, {Op(Opcode::Mov, 2), Dst(OC, 0), Src(MISC, 0)}), ErrorKind::UndeclaredInput},
        {"undeclared output", Stream(kVs30, {Op(Opcode::Mov, 2), Dst(O, 3), Src(C, 0)}), ErrorKind::UndeclaredOutput},
        {"undeclared sampler", Stream(kPs30, {Op(Opcode::Tex, 3), Dst(OC, 0), Src(C, 0), Src(S, 0)}),
         ErrorKind::UndeclaredSampler},
        {"no sampler function",
         Stream(kPs30, {kDcl, k2d, 0xA00F0800u, Op(Opcode::Tex, 3), Dst(OC, 0), Src(C, 0), Src(S, 0)}),
         ErrorKind::MissingSampler},
        {"temp read before write", Stream(kVs30, {Op(Opcode::Mov, 2), Dst(R, 1), Src(R, 0)}), ErrorKind::Uninitialized},
        {"p0 read before setp", Stream(kVs30, {Op(Opcode::BreakP, 1), Src(P, 0, kX)}), ErrorKind::Uninitialized},
        {"aL outside a loop",
         Stream(kVs30, {Op(Opcode::Mov, 3), Dst(R, 0), Src(C, 0) | kRelative, kRelAL}), ErrorKind::Uninitialized},
        {"r12 in vs_2_0", Stream(kVs20, {Op(Opcode::Mov, 2), Dst(R, 12), Src(C, 0)}), ErrorKind::BadRegister},
        {"c256 read directly", Stream(kVs20, {Op(Opcode::Mov, 2), Dst(RAST, 0), Src(C, 256)}), ErrorKind::BadRegister},
        {"oPos in ps_3_0", Stream(kPs30, {Op(Opcode::Mov, 2), Dst(RAST, 0), Src(C, 0)}), ErrorKind::BadRegister},
        {"mov to a0 in vs_2_0", Stream(kVs20, {Op(Opcode::Mov, 2), Dst(A, 0, 0x1), Src(C, 0)}),
         ErrorKind::UnsupportedInstruction},
        {"reserved comparison", Stream(kVs30, {Op(Opcode::IfC, 2, 0), Src(C, 0, kX), Src(C, 1, kX), Op(Opcode::EndIf, 0)}),
         ErrorKind::UnsupportedInstruction},
        {"texdepth in ps_1_1", Stream(0xFFFF0101, {0x00000057u, 0x800F0001u}), ErrorKind::UnsupportedInstruction},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The environment is empty. Where several things are absent, the case therefore also fixes
        // which one is reported first: an undeclared sampler comes before the missing sampler
        // function.
        const Execution run = interp::Run(k.program, {});
        EXPECT_EQ(KindOf(run), k.kind) << (run.error ? run.error->message : "");
        // Guards the access, since KindOf goes on after a run that did not fail.
        if (run.error) {
            EXPECT_FALSE(run.error->message.empty());
        }
    }
}

TEST(ShaderInterpreter, ErrorsNameTheInstruction) {
    // The read of r5 is the instruction at token 7.
    const Tokens program = Stream(kVs30, {
        kDcl, UsageToken(Usage::Position), Dst(O, 0),    // dcl_position o0
        Op(Opcode::Mov, 2), Dst(O, 0), Src(C, 0),   // mov o0, c0
        Op(Opcode::Mov, 2), Dst(O, 0), Src(R, 5),   // mov o0, r5
    });
    const Execution run = interp::Run(program, {});
    // Fatal, because the error is read in the lines that follow.
    ASSERT_FALSE(run.ok());
    // Tokens count from the version at 0: the dcl takes 1 to 3, the first mov 4 to 6, so the
    // second mov starts at 7. The offset is that of the instruction, not of the r5 operand at 9.
    EXPECT_EQ(run.error->offset, 7u);
    EXPECT_NE(run.error->message.find("r5"), std::string::npos) << run.error->message;
    // What ran before the error is still reported.
    ASSERT_NE(run.Find("o0"), nullptr);
    // The failing mov is included in the count; the dcl is not.
    EXPECT_EQ(run.instructionsExecuted, 2u);
}

}  // namespace
}  // namespace zeb9::bytecode::interp
// clang-format on
