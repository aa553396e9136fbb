// "BF2"'s four grid vertex programs: their literals, inputs and the application constants they
// read, and every output they write against a reference written from what each is meant to
// compute, on our interpreter over many random vertices and constants.
#include "apps/grid_vertex_programs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bytecode/decoder.hpp"
#include "bytecode/interpreter.hpp"

namespace zeb9 {
namespace {

namespace interp = bytecode::interp;
using bytecode::Opcode;
using bytecode::RegisterType;
using interp::Float4;

std::span<const std::uint32_t> GridProgram(unsigned row) { return kGridVertexPrograms[row].tokens; }

bool Blended(unsigned row) { return row >= 2; }
bool TwoColours(unsigned row) { return row % 2 == 0; }

// Component masks, x in bit 0.
constexpr std::uint8_t kX = 1, kZ = 4, kW = 8, kXY = 3, kXZ = 5, kXYZ = 7, kZW = 12, kXZW = 13, kXYZW = 15;

// A constant register as the programs name it: c13, or c(4 + k) read through a0.x.
struct ConstantRead {
    bool relative;
    unsigned number;
    auto operator<=>(const ConstantRead&) const = default;
};
using ConstantReads = std::map<ConstantRead, std::uint8_t>;

// The components of the application's constants each row reads, from the quantities and
// the output table. c13.y enters E alone, which rows 1 and 3 do not write out.
ConstantReads ExpectedReads(unsigned row) {
    ConstantReads reads = {
        {{false, 0}, kXYZW},
        {{false, 1}, kXYZW},
        {{false, 2}, kXYZW},
        {{false, 3}, kXYZW},  // clip
        {{true, 4}, kXYZ},    // dot3
        {{false, 7}, kXYZW},
        {{false, 8}, kW},  // F
        {{false, 9}, kXYZW},
        {{false, 10}, kXY},  // kX, Z0, H, Y
        {{false, 11}, kXYZW},
        {{false, 12}, kXY},                             // Y, m
        {{false, 13}, TwoColours(row) ? kXYZW : kXZW},  // d², E
        {{false, 14}, kXYZW},
        {{false, 15}, kXYZW},                      // oT1
        {{false, 16}, Blended(row) ? kXYZ : kXZ},  // uv, kZ
        {{false, 17}, kZ},                         // oT3
        {{false, 18}, Blended(row) ? kXYZW : kZ},  // oT2 or oT4, kZ
        {{false, 19}, Blended(row) ? kXYZ : kXY},  // oT0 or w
        {{false, 20}, kXY},                        // oT5 or oT0
    };
    if (Blended(row)) reads[{false, 21}] = kXY;  // oT5
    return reads;
}

// The components of a source that an instruction reads.
std::uint8_t ComponentsRead(const bytecode::Instruction& inst, const bytecode::Source& source) {
    std::uint8_t lanes = inst.dst ? inst.dst->writeMask : kXYZW;
    switch (inst.opcode) {
        case Opcode::Dp3: lanes = kXYZ; break;
        case Opcode::Dp4:
        case Opcode::M4x4: lanes = kXYZW; break;
        case Opcode::Rcp:
        case Opcode::Rsq:
        case Opcode::Exp:
        case Opcode::Log: lanes = kX; break;
        default: break;
    }
    std::uint8_t read = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
        if ((static_cast<unsigned>(lanes) >> lane) & 1u)
            read = static_cast<std::uint8_t>(read | 1u << source.swizzle[lane]);
    }
    return read;
}

ConstantReads ApplicationReads(const bytecode::Program& program) {
    std::set<unsigned> literals;
    for (const bytecode::Instruction& inst : program.instructions) {
        if (inst.opcode == Opcode::Def) literals.insert(inst.dst->number);
    }
    ConstantReads reads;
    for (const bytecode::Instruction& inst : program.instructions) {
        for (std::size_t n = 0; n < inst.src.size(); ++n) {
            const bytecode::Source& source = inst.src[n];
            if (source.type != RegisterType::Const) continue;
            // m4x4's second source is the first of four whole registers.
            const unsigned count = inst.opcode == Opcode::M4x4 && n == 1 ? 4 : 1;
            for (unsigned k = 0; k < count; ++k) {
                const ConstantRead key{source.relative.has_value(), source.number + k};
                if (!key.relative && literals.count(key.number) != 0) continue;
                reads[key] =
                    static_cast<std::uint8_t>(reads[key] | (count == 4 ? kXYZW : ComponentsRead(inst, source)));
            }
        }
    }
    return reads;
}

class GridVertexPrograms : public testing::TestWithParam<unsigned> {};

TEST_P(GridVertexPrograms, DefineTheirLiteralsAndDeclareTheFourInputs) {
    const unsigned row = GetParam();
    const auto program = bytecode::Decode(GridProgram(row));
    ASSERT_TRUE(program.ok()) << program.error().message;
    EXPECT_EQ(program->version.token, 0xFFFE0101u);
    EXPECT_TRUE(program->comments.empty());
    EXPECT_EQ(program->trailingTokens, 0u);

    using Literal = std::array<float, 4>;
    std::map<unsigned, Literal> expected;
    if (Blended(row)) {
        expected = {{22, {0, 1, 256, -2}}, {23, {0.5f, 0, 0, 0}}};
    } else {
        expected = {{21, {0, 1, 256, -2}}, {22, {0.5f, -0.5f, -2, 2}}};
        if (row == 0) expected[23] = {1, 0.5f, 0, 0};
    }
    std::map<unsigned, Literal> defined;
    std::set<std::pair<bytecode::Usage, unsigned>> inputs;
    bool beforeCode = true;
    for (const bytecode::Instruction& inst : program->instructions) {
        if (inst.opcode == Opcode::Def) {
            EXPECT_TRUE(beforeCode);
            Literal value;
            for (std::size_t k = 0; k < 4; ++k) value[k] = std::bit_cast<float>(inst.literal[k]);
            defined[inst.dst->number] = value;
        } else if (inst.opcode == Opcode::Dcl) {
            EXPECT_TRUE(beforeCode);
            EXPECT_EQ(inst.dst->type, RegisterType::Input);
            EXPECT_EQ(inst.dst->writeMask, kXYZW);
            inputs.insert({static_cast<bytecode::Usage>(inst.dcl->usage), inst.dcl->usageIndex});
        } else {
            beforeCode = false;
        }
    }
    EXPECT_EQ(defined, expected);
    const std::set<std::pair<bytecode::Usage, unsigned>> fourInputs = {{bytecode::Usage::Position, 0},
                                                                       {bytecode::Usage::Position, 1},
                                                                       {bytecode::Usage::Position, 2},
                                                                       {bytecode::Usage::Normal, 0}};
    EXPECT_EQ(inputs, fourInputs);
}

// c10.z and c10.w are the application's switch: no program may read them.
TEST_P(GridVertexPrograms, ReadExactlyTheApplicationConstantsTheyAreMadeFrom) {
    const unsigned row = GetParam();
    const auto program = bytecode::Decode(GridProgram(row));
    ASSERT_TRUE(program.ok()) << program.error().message;
    const ConstantReads reads = ApplicationReads(program.value());
    for (const auto& [reg, mask] : ExpectedReads(row)) {
        const auto found = reads.find(reg);
        EXPECT_EQ(found == reads.end() ? 0 : found->second, mask)
            << (reg.relative ? "c(" + std::to_string(reg.number) + " + k)" : "c" + std::to_string(reg.number));
    }
    for (const auto& [reg, mask] : reads) {
        EXPECT_EQ(ExpectedReads(row).count(reg), 1u) << "c" << reg.number << " is read, mask " << int{mask};
    }
    EXPECT_EQ(reads.at({false, 10}) & kZW, 0);
}

// The reference's arithmetic. Each quantity carries its exact value (double, from float
// inputs, is exact enough here), a bound on how far float arithmetic may stray from it, and
// the magnitude of the terms it sums. Each operation rounds once, by at most 2^-24 of its
// result, which for a sum in any order of its terms is at most 2^-24 of their magnitudes, and
// passes its operands' errors on as its derivatives weigh them (to first order). The
// tolerance is twice the bound.
constexpr double kRounding = 0x1p-24;

struct Real {
    double value = 0;
    double error = 0;
    double magnitude = 0;

    double Tolerance() const { return 2 * error; }
};

Real Exact(float x) { return {x, 0, std::fabs(x)}; }
Real Sum(double value, const Real& a, const Real& b) {
    const double magnitude = a.magnitude + b.magnitude;
    return {value, a.error + b.error + kRounding * magnitude, magnitude};
}
Real operator+(Real a, Real b) { return Sum(a.value + b.value, a, b); }
Real operator-(Real a, Real b) { return Sum(a.value - b.value, a, b); }
Real operator*(Real a, Real b) {
    const double value = a.value * b.value;
    const double error = std::fabs(a.value) * b.error + std::fabs(b.value) * a.error + kRounding * std::fabs(value);
    return {value, error, std::fabs(value)};
}
Real operator*(float k, Real a) { return Exact(k) * a; }
Real operator+(Real a, float k) { return a + Exact(k); }
Real operator-(float k, Real a) { return Exact(k) - a; }
Real Max(Real a, Real b) {
    return {std::max(a.value, b.value), std::max(a.error, b.error), std::max(a.magnitude, b.magnitude)};
}
Real Abs(Real a) { return {std::fabs(a.value), a.error, a.magnitude}; }
// Clamped beyond doubt, the value is the limit exactly.
Real Clamp01(Real a) {
    if (a.value - a.Tolerance() >= 1) return {1, 0, 1};
    if (a.value + a.Tolerance() <= 0) return {0, 0, 0};
    return {std::clamp(a.value, 0.0, 1.0), a.error, std::min(a.magnitude, 1.0)};
}
// A reciprocal and a product. 0 / 0 is NaN; a divisor lost in its own rounding cannot be bounded.
Real operator/(Real a, Real b) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (b.value == 0 && b.error == 0) return {kNaN, 0, kNaN};
    const double value = a.value / b.value;
    const double margin = std::fabs(b.value) - b.Tolerance();
    if (margin <= 0) return {value, std::numeric_limits<double>::infinity(), std::fabs(value)};
    const double error = (a.error + std::fabs(value) * b.error) / margin + 2 * kRounding * std::fabs(value);
    return {value, error, std::fabs(value)};
}

using Vec = std::array<Real, 4>;

struct Vertex {
    Float4 position0, position1, position2, normal0;
};

struct ExpectedOutput {
    std::string name;
    std::uint8_t mask;
    Vec value;
};

// What row `row` is meant to compute, from its description: the numbered quantities, then the
// output table, column `row`.
std::vector<ExpectedOutput> Reference(unsigned row, const Vertex& in, const std::map<unsigned, Float4>& constants) {
    const auto c = [&](unsigned n, unsigned k) { return Exact(constants.at(n)[k]); };
    const Real p0x = Exact(in.position0[0]), p0y = Exact(in.position0[1]);
    const auto p2 = [&](unsigned k) { return Exact(in.position2[k]); };
    const auto n0 = [&](unsigned k) { return Exact(in.normal0[k]); };

    // 1, 2
    const Real X = p0x * c(9, 0) + c(9, 2);
    const Real Z0 = p0y * c(9, 1) + c(9, 3);
    const Real H = Exact(in.position1[3]) * c(10, 1);
    const auto square = [](Real a) { return a * a; };
    const Real d2 = square(c(13, 0) - X) + square(c(13, 3) - H) + square(c(13, 2) - Z0);
    const Real m = Clamp01(d2 * c(12, 0) - c(12, 1));
    // 3, 4
    const unsigned ck = 4 + static_cast<unsigned>(std::floor(256.0 * in.position0[2]));
    const Real dot4 = c(11, 0) * p2(0) + c(11, 1) * p2(1) + c(11, 2) * p2(2) + c(11, 3) * p2(3);
    const Real dot3 = c(ck, 0) * p2(0) + c(ck, 1) * p2(1) + c(ck, 2) * p2(2);
    const Real Yv = Exact(in.position1[0]) * c(10, 0) - (m * dot4 + dot3);
    // 5
    const Vec P = {X, Yv, Z0, H};
    Vec clip;
    for (unsigned i = 0; i < 4; ++i) clip[i] = P[0] * c(i, 0) + P[1] * c(i, 1) + P[2] * c(i, 2) + P[3] * c(i, 3);
    const Real f = clip[3];
    // 6
    const Real cubed = f * c(7, 0) + c(7, 2);
    const Real F = Max(f * c(7, 1) + c(7, 3), c(8, 3)) - cubed * cubed * cubed;
    // 7, 8
    const std::array<Real, 2> uv = {p0x * c(16, 0), p0y * c(16, 2)};
    const Vec E = {X - c(13, 0), c(13, 1) - Yv, Z0 - c(13, 2), {}};

    const Real zero = Exact(0);
    const Real halfUp = 0.5f * m + 0.5f;  // 0.5m + 0.5
    const auto uvTimes = [&](Real k) { return Vec{uv[0] * k, uv[1] * k, zero, zero}; };
    const auto uvAffine = [&](unsigned n) {
        return Vec{uv[0] * c(n, 0) + c(n, 1), uv[1] * c(n, 0) + c(n, 1), zero, zero};
    };

    Vec oT1;
    for (unsigned i = 0; i < 4; ++i) oT1[i] = clip[i] * c(15, i) + f * c(14, i);
    std::vector<ExpectedOutput> outputs = {{"oPos", kXYZW, clip}, {"oT1", kXYZW, oT1}};

    if (!Blended(row)) {
        // 9
        Real power = 2.0f * n0(1) - Exact(1);
        const Real base = power;
        for (unsigned n = 1; n < (row == 0 ? 2u : 8u); ++n) power = power * base;
        const Real s = halfUp * power;
        const Vec pair = {2.0f * m, s, 2.0f - 2.0f * m, s};
        const Vec shade = {F, row == 0 ? m : halfUp, 0.5f - 0.5f * s, halfUp};
        outputs.push_back({"oT0", kXYZW, uvAffine(19)});
        outputs.push_back({"oT3", kXYZW, uvTimes(c(17, 2))});
        outputs.push_back({"oT5", kXY, uvAffine(20)});
        if (row == 0) {
            outputs.push_back({"oT2", kXY, uvTimes(c(18, 2))});
            outputs.push_back({"oT4", kXYZ, E});
            outputs.push_back({"oD0", kXYZW, pair});
            outputs.push_back({"oD1", kXYZW, shade});
        } else {
            outputs.push_back({"oT2", kXYZW, pair});
            outputs.push_back({"oT4", kXY, uvTimes(c(18, 2))});
            outputs.push_back({"oD0", kXYZW, shade});
        }
    } else {
        // 10
        Vec w;
        for (unsigned i = 0; i < 3; ++i) w[i] = Clamp01(Abs(2.0f * n0(i) - Exact(1)) - c(19, i));
        const Real sum = w[0] + w[1] + w[2];
        const Vec Bm = {w[0] / sum, w[1] / sum, w[2] / sum, m};
        const Real Zv = Yv * c(16, 1) * c(18, 1) + c(18, 3);
        Vec oT0 = uvAffine(20);
        oT0[2] = Zv;
        oT0[3] = uv[1] * c(18, 0);
        Vec oT3 = uvTimes(c(17, 2));
        oT3[2] = Zv;
        oT3[3] = uv[0] * c(18, 0);
        const Vec shade = {F, halfUp, halfUp, halfUp};
        outputs.push_back({"oT0", kXYZW, oT0});
        outputs.push_back({"oT3", kXYZW, oT3});
        outputs.push_back({"oT5", kXY, uvAffine(21)});
        if (row == 2) {
            outputs.push_back({"oT2", kXY, uvTimes(c(18, 2))});
            outputs.push_back({"oT4", kXYZ, E});
            outputs.push_back({"oD0", kXYZW, Bm});
            outputs.push_back({"oD1", kXYZW, shade});
        } else {
            outputs.push_back({"oT2", kXYZW, Bm});
            outputs.push_back({"oT4", kXY, uvTimes(c(18, 2))});
            outputs.push_back({"oD0", kXYZW, shade});
        }
    }
    return outputs;
}

// The same numbers on every platform: the standard distributions are not specified bit for bit.
class Numbers {
public:
    explicit Numbers(unsigned seed) : engine_(seed) {}
    float Uniform(float low, float high) { return low + (high - low) * static_cast<float>(engine_() >> 8) * 0x1p-24f; }
    unsigned Below(unsigned n) { return static_cast<unsigned>(engine_() % n); }

private:
    std::mt19937 engine_;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Random values in what each row reads and NaN everywhere else, so that a component read
// that should not be shows in the outputs.
std::map<unsigned, Float4> RandomConstants(unsigned row, Numbers& numbers) {
    std::map<unsigned, Float4> constants;
    for (unsigned n = 0; n < 96; ++n) constants[n] = {kNaN, kNaN, kNaN, kNaN};
    ConstantReads reads = ExpectedReads(row);
    const std::uint8_t relative = reads.at({true, 4});
    // k from 0 to 2 reads c4 to c6.
    for (unsigned n = 4; n <= 6; ++n) reads[{false, n}] = relative;
    for (const auto& [reg, mask] : reads) {
        if (reg.relative) continue;
        for (unsigned k = 0; k < 4; ++k) {
            if ((mask >> k) & 1u) constants[reg.number][k] = numbers.Uniform(-1, 1);
        }
    }
    // m in (0, 1) and clamped at either end; weights now and then clamped to 0.
    constants[12][0] = numbers.Uniform(0, 0.25f);
    constants[12][1] = numbers.Uniform(-0.5f, 1.5f);
    if (Blended(row)) {
        for (unsigned k = 0; k < 3; ++k) constants[19][k] = numbers.Uniform(-0.5f, 0.25f);
    }
    return constants;
}

Vertex RandomVertex(unsigned row, Numbers& numbers) {
    Vertex in;
    const auto u = [&](float low, float high) { return numbers.Uniform(low, high); };
    // POSITION0.z picks c(4 + k), k = 256 z rounded down: whole multiples of 1/256 and values
    // between them.
    const float within = numbers.Below(2) == 0 ? 0.0f : u(0, 0.999f);
    const float z = (static_cast<float>(numbers.Below(3)) + within) / 256;
    in.position0 = {u(-2, 2), u(-2, 2), z, kNaN};
    in.position1 = {u(-2, 2), kNaN, kNaN, u(-2, 2)};
    in.position2 = {u(-2, 2), u(-2, 2), u(-2, 2), u(-2, 2)};
    in.normal0 = {u(-0.25f, 1.25f), u(-0.25f, 1.25f), u(-0.25f, 1.25f), kNaN};
    if (!Blended(row)) in.normal0[0] = in.normal0[2] = kNaN;
    return in;
}

TEST_P(GridVertexPrograms, ComputeWhatTheirDescriptionSaysInEveryOutput) {
    const unsigned row = GetParam();
    Numbers numbers(1000 + row);
    for (int n = 0; n < 2000; ++n) {
        SCOPED_TRACE("case " + std::to_string(n));
        const std::map<unsigned, Float4> constants = RandomConstants(row, numbers);
        const Vertex in = RandomVertex(row, numbers);
        interp::Environment env;
        env.floatConstants = constants;
        env.Input(bytecode::Usage::Position, 0, in.position0)
            .Input(bytecode::Usage::Position, 1, in.position1)
            .Input(bytecode::Usage::Position, 2, in.position2)
            .Input(bytecode::Usage::Normal, 0, in.normal0);
        const interp::Execution run = interp::Run(GridProgram(row), env);
        ASSERT_TRUE(run.ok()) << run.error->message;

        const std::vector<ExpectedOutput> expected = Reference(row, in, constants);
        for (const ExpectedOutput& output : expected) {
            const interp::OutputRegister* written = run.Find(output.name);
            ASSERT_NE(written, nullptr) << output.name;
            EXPECT_EQ(int{written->writtenMask}, int{output.mask}) << output.name;
            for (unsigned k = 0; k < 4; ++k) {
                if (((output.mask >> k) & 1u) == 0) continue;
                const Real& want = output.value[k];
                const float got = written->value[k];
                const std::string where = output.name + "." + "xyzw"[k];
                if (std::isnan(want.value)) {
                    EXPECT_TRUE(std::isnan(got)) << where << " = " << got << ", not NaN";
                    continue;
                }
                ASSERT_TRUE(std::isfinite(want.Tolerance())) << where << ": inputs too close to a singular case";
                EXPECT_NEAR(got, want.value, want.Tolerance()) << where;
            }
        }
        for (const interp::OutputRegister& written : run.outputs) {
            const bool named = std::any_of(expected.begin(), expected.end(),
                                           [&](const ExpectedOutput& output) { return output.name == written.name; });
            EXPECT_TRUE(named) << written.name << " is written";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, GridVertexPrograms,
                         testing::Range(0u, static_cast<unsigned>(std::size(kGridVertexPrograms))),
                         [](const testing::TestParamInfo<unsigned>& param) {
                             return "Row" + std::to_string(param.param);
                         });

}  // namespace
}  // namespace zeb9
