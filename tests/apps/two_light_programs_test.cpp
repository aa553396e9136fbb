// "MstnBenchmark"'s two-light programs against a reference that works their lighting out in
// double precision, step by step, on our interpreter: every setting of b0 to b6, directional,
// point and spot lights with each attenuation case, over random vertices and constants.
#include "apps/two_light_programs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <span>
#include <string>

#include "bytecode/decoder.hpp"
#include "bytecode/interpreter.hpp"
#include "support/replacement_program_printer.hpp"

namespace zeb9 {
namespace {

namespace interp = bytecode::interp;
using bytecode::Usage;
using interp::Float4;
using Vec3 = std::array<double, 3>;
using Out4 = std::array<double, 4>;

Vec3 operator+(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 operator-(const Vec3& a) { return {-a[0], -a[1], -a[2]}; }
Vec3 operator*(const Vec3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
Vec3 operator*(const Vec3& a, const Vec3& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2]}; }
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
Vec3 Normalised(const Vec3& a) { return a * (1.0 / Length(a)); }
Vec3 Xyz(const Float4& f) { return {f[0], f[1], f[2]}; }
double Dot4(const Float4& a, const Float4& b) {
    double sum = 0;
    for (std::size_t k = 0; k < 4; ++k) sum += double{a[k]} * double{b[k]};
    return sum;
}

// One vertex: the inputs v0..v7 in declaration order, the application's float constants and
// b0..b6 as bits.
struct Vertex {
    enum Input { kPosition, kNormal, kColor0, kColor1, kColor2, kColor3, kTexcoord0, kTexcoord1 };
    std::array<Float4, 8> inputs{};
    std::map<std::uint32_t, Float4> constants;
    unsigned switches = 0;

    Float4 c(std::uint32_t n) const {
        const auto found = constants.find(n);
        return found == constants.end() ? Float4{} : found->second;
    }
    bool b(unsigned n) const { return ((switches >> n) & 1u) != 0; }
};

// What the reference makes of a vertex; outputs are position, COLOR0, COLOR1, TEXCOORD0,
// TEXCOORD1 in this order.
using Outputs = std::array<Out4, 5>;

// The values the reference's branches turn on, for keeping scenes off their edges.
struct LightDecisions {
    double n = 0;
    double d = 0;
    bool spot = false;
    double c = 0;
};

Vec3 LightingPosition(const Vertex& vertex) {
    const Float4& position = vertex.inputs[Vertex::kPosition];
    return {Dot4(position, vertex.c(0)), Dot4(position, vertex.c(1)), -Dot4(position, vertex.c(2))};
}

Vec3 LightingNormal(const Vertex& vertex) {
    const Vec3 normal = Xyz(vertex.inputs[Vertex::kNormal]);
    const Vec3 n{Dot(normal, Xyz(vertex.c(9))), Dot(normal, Xyz(vertex.c(10))), -Dot(normal, Xyz(vertex.c(11)))};
    return vertex.b(0) ? Normalised(n) : n;
}

// The literals as the registers hold them.
constexpr double kEmissiveScale = 14.4288f;
constexpr double kNarrowestCone = 0.001f;
constexpr Vec3 kLuminance{0.212671f, 0.71516f, 0.072169f};
constexpr double kLeastLuminance = 0.0001f;
constexpr double kLeastGraded = 0.000001f;

// reflectionShift moves each light's V.R by that much, to see how far a rounding of it carries.
Outputs Reference(const Vertex& vertex, std::array<LightDecisions, 2>* decisions = nullptr,
                  double reflectionShift = 0) {
    const auto& in = vertex.inputs;
    Outputs out{};
    // The clip position
    for (std::uint32_t k = 0; k < 4; ++k) out[0][k] = Dot4(in[Vertex::kPosition], vertex.c(4 + k));
    // The texture coordinates
    const Float4& t0 = in[Vertex::kTexcoord0];
    out[3] = {t0[0], t0[1], t0[2], t0[2]};
    for (std::size_t k = 0; k < 4; ++k) out[4][k] = in[Vertex::kTexcoord1][k];
    // Unlit
    if (!vertex.b(1)) {
        for (std::size_t k = 0; k < 4; ++k) out[1][k] = in[Vertex::kColor0][k];
        out[2] = {0, 0, 0, 0};
        return out;
    }
    // The surface in lighting space
    const Vec3 N = LightingNormal(vertex);
    const Vec3 P = LightingPosition(vertex);
    const Vec3 V = vertex.b(3) ? Normalised(-P) : Vec3{0, 0, -1};
    // The material
    Vec3 diffuse, specular, ambient, emissive;
    double alpha = 0;
    double power = 0;
    if (vertex.b(2)) {
        diffuse = Xyz(in[Vertex::kColor0]);
        alpha = in[Vertex::kColor0][3];
        specular = Xyz(in[Vertex::kColor1]);
        ambient = Xyz(in[Vertex::kColor2]);
        power = 255.0 * in[Vertex::kColor1][3] + in[Vertex::kColor2][3];
        emissive = Xyz(in[Vertex::kColor3]) * std::exp2(kEmissiveScale * in[Vertex::kColor3][3]);
    } else {
        diffuse = Xyz(vertex.c(14));
        alpha = vertex.c(14)[3];
        ambient = Xyz(vertex.c(15));
        specular = Xyz(vertex.c(16));
        emissive = Xyz(vertex.c(17));
        power = vertex.c(18)[0];
    }
    // The lights
    Vec3 diffuseSum{}, specularSum{};
    for (std::uint32_t k = 0; k < 2; ++k) {
        const Float4 position = vertex.c(94 + k);
        const Float4 direction = vertex.c(169 + k);
        const Float4 colour = vertex.c(19 + k);
        const Vec3 toLight = Xyz(position) - P;
        const double d = Length(toLight);
        const Vec3 L = position[3] < 0 ? -Normalised(Xyz(direction)) : toLight * (1.0 / d);
        const double w = colour[3];
        const double a = w > 0 ? w / (d * d + 1) : w < 0 ? 1 / (0.5 - w * d) : 1;
        double s = 1;
        double c = 0;
        const bool spot = position[3] >= 0 && direction[3] >= 0;
        if (spot) {
            c = Dot(L, -Normalised(Xyz(direction)));
            if (c <= direction[3]) {
                s = 0;
            } else if (c > position[3]) {
                s = 1;
            } else {
                const double t = (c - direction[3]) / std::max(double{position[3]} - direction[3], kNarrowestCone);
                s = t * t * (3 - 2 * t);
            }
        }
        const double n = Dot(N, L);
        const Vec3 R = N * (2 * n) - L;
        if (n > 0) {
            diffuseSum = diffuseSum + Xyz(colour) * (n * a * s);
            specularSum =
                specularSum + Xyz(colour) * (std::pow(std::max(Dot(V, R) + reflectionShift, 0.0), power) * a * s);
        }
        if (decisions != nullptr) (*decisions)[k] = {n, d, spot, c};
    }
    // The lit and specular colours
    Vec3 lit = diffuseSum * diffuse + Xyz(vertex.c(13)) * ambient + emissive;
    Vec3 spec = specularSum * specular;
    const Float4 grading = vertex.c(244);
    // Tone mapping
    if (vertex.b(4)) {
        const double Y = Dot(lit + spec, kLuminance);
        const double x = Y * grading[1];
        const double f = (x + grading[2] * x * x) / (std::max(Y, kLeastLuminance) * (1 + x));
        lit = lit * f;
        spec = spec * f;
    }
    // At most 1
    if (vertex.b(5)) {
        const Vec3 S = lit + spec;
        const double m = std::max({1.0, S[0], S[1], S[2]});
        lit = lit * (1 / m);
        spec = spec * (1 / m);
    }
    // The gamma curve
    if (vertex.b(6)) {
        const Vec3 S = lit + spec;
        for (std::size_t k = 0; k < 3; ++k) {
            const double G = std::exp2(grading[0] * std::log2(S[k]));
            const double f = G / std::max(S[k], kLeastGraded);
            lit[k] *= f;
            spec[k] *= f;
        }
    }
    // The colour outputs
    out[1] = {lit[0], lit[1], lit[2], alpha};
    out[2] = {spec[0], spec[1], spec[2], 1};
    return out;
}

enum class LightKind { Directional, Point, PointWithoutDirection, SpotOutside, SpotInside, SpotBetween, SpotNarrow };
constexpr int kLightKinds = 7;
enum class Attenuation { Growing, Falling, None };  // Ck.w > 0, < 0, = 0
constexpr int kAttenuations = 3;

const char* Name(LightKind kind) {
    switch (kind) {
        case LightKind::Directional: return "directional";
        case LightKind::Point: return "point";
        case LightKind::PointWithoutDirection: return "point without direction";
        case LightKind::SpotOutside: return "spot, outside the cone";
        case LightKind::SpotInside: return "spot, inside the inner cone";
        case LightKind::SpotBetween: return "spot, between the cones";
        case LightKind::SpotNarrow: break;
    }
    return "spot, cones less than 0.001 apart";
}

struct LightSetting {
    LightKind kind;
    Attenuation attenuation;
};

class SceneMaker {
public:
    explicit SceneMaker(unsigned seed) : random_(seed) {}

    // A random vertex whose lights are of these kinds, kept clear of the places where a
    // branch of the steps flips, so that float rounding cannot take the other branch.
    Vertex Make(unsigned switches, const std::array<LightSetting, 2>& lights) {
        for (;;) {
            Vertex vertex = Surface(switches);
            const Vec3 P = LightingPosition(vertex);
            if (Length(P) < 0.05) continue;
            for (std::uint32_t k = 0; k < 2; ++k) Light(vertex, k, lights[k], P);
            if (!vertex.b(1)) return vertex;  // unlit: no light is evaluated
            std::array<LightDecisions, 2> decisions;
            Reference(vertex, &decisions);
            bool clear = true;
            for (std::uint32_t k = 0; k < 2; ++k) {
                const LightDecisions& light = decisions[k];
                clear = clear && std::fabs(light.n) > 1e-3 && light.d > 1e-2;
                if (light.spot) {
                    clear = clear && std::fabs(light.c - vertex.c(169 + k)[3]) > 1e-4 &&
                            std::fabs(light.c - vertex.c(94 + k)[3]) > 1e-4;
                }
            }
            if (clear) return vertex;
        }
    }

private:
    float U(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random_); }
    Float4 Random4(float low, float high) { return {U(low, high), U(low, high), U(low, high), U(low, high)}; }
    Vec3 Direction() {
        for (;;) {
            const Vec3 v{U(-1, 1), U(-1, 1), U(-1, 1)};
            if (Length(v) > 0.2 && Length(v) <= 1) return Normalised(v);
        }
    }
    static Float4 Of(const Vec3& v, double w) {
        return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), static_cast<float>(w)};
    }
    // Rows near the identity's, with a translation in w.
    void NearIdentity(Vertex& vertex, std::uint32_t first, float spread, bool translated) {
        for (std::uint32_t row = 0; row < 3; ++row) {
            Float4 value = Random4(-spread, spread);
            value[row] += 1;
            value[3] = translated ? U(-1, 1) : U(-9, 9);  // dp3 must not read w
            vertex.constants[first + row] = value;
        }
    }

    Vertex Surface(unsigned switches) {
        Vertex vertex;
        vertex.switches = switches;
        vertex.inputs[Vertex::kPosition] = {U(-2, 2), U(-2, 2), U(-2, 2), U(0.5f, 2)};
        // Normals within some 6% of unit length: b0 shows, and an unnormalised N keeps
        // |R| near enough to 1 that V.R^256 stays a float.
        vertex.inputs[Vertex::kNormal] = Of(Direction() * U(0.97f, 1.03f), U(-9, 9));
        for (int k = Vertex::kColor0; k <= Vertex::kColor3; ++k)
            vertex.inputs[static_cast<std::size_t>(k)] = Random4(0, 1);
        vertex.inputs[Vertex::kColor3][3] = U(0, 0.6f);  // emissive scale up to 2^8.7
        vertex.inputs[Vertex::kTexcoord0] = Random4(-2, 2);
        vertex.inputs[Vertex::kTexcoord1] = Random4(-2, 2);
        NearIdentity(vertex, 0, 0.3f, true);
        for (std::uint32_t row = 4; row < 8; ++row) vertex.constants[row] = Random4(-1, 1);
        NearIdentity(vertex, 9, 0.02f, false);
        vertex.constants[13] = Random4(0, 0.5f);
        for (std::uint32_t row = 14; row < 18; ++row) vertex.constants[row] = Random4(0, 1);
        vertex.constants[18] = {U(1, 64), U(-9, 9), U(-9, 9), U(-9, 9)};
        vertex.constants[244] = {U(0.4f, 2.4f), U(0.1f, 3), U(0, 0.5f), U(-9, 9)};
        return vertex;
    }

    void Light(Vertex& vertex, std::uint32_t k, const LightSetting& setting, const Vec3& P) {
        Float4 colour = Random4(0, 1.5f);
        colour[3] = setting.attenuation == Attenuation::Growing   ? U(0.2f, 3)
                    : setting.attenuation == Attenuation::Falling ? U(-2, -0.1f)
                                                                  : 0.0f;
        vertex.constants[19 + k] = colour;
        Float4 position = Of(P + Direction() * U(0.5f, 4), U(0, 1));
        Float4 direction = Of(Direction() * U(0.5f, 2), -U(0.1f, 1));
        switch (setting.kind) {
            case LightKind::Directional:
                position = Of(Xyz(Random4(-5, 5)), -U(0.1f, 1));
                direction[3] = U(-1, 1);
                break;
            case LightKind::Point: break;
            case LightKind::PointWithoutDirection: direction = {0, 0, 0, direction[3]}; break;
            default: {
                // Pointing near the vertex, so that the cone cosine c lies well above 0.
                const Vec3 L = Normalised(Xyz(position) - P);
                const Vec3 axis = Normalised(L + Direction() * U(0, 0.5f));
                direction = Of(-axis * U(0.5f, 2), 0);
                const double c = Dot(L, -Normalised(Xyz(direction)));
                double outer = 0;
                double inner = 0;
                if (setting.kind == LightKind::SpotOutside) {
                    outer = c + U(0.02f, 0.3f);
                    inner = U(0, 1);
                } else if (setting.kind == LightKind::SpotInside) {
                    inner = c - U(0.02f, 0.3f);
                    outer = inner * U(0, 1);
                } else if (setting.kind == LightKind::SpotBetween) {
                    outer = c - U(0.02f, 0.3f);
                    inner = c + U(0.02f, 0.3f);
                } else {
                    outer = c - U(0.0002f, 0.0004f);
                    inner = c + U(0.0002f, 0.0004f);
                }
                position[3] = static_cast<float>(std::max(inner, 0.0));
                direction[3] = static_cast<float>(std::max(outer, 0.0));
            }
        }
        vertex.constants[94 + k] = position;
        vertex.constants[169 + k] = direction;
    }

    std::mt19937 random_;
};

// vs_3_0 declares its outputs; vs_2_0 writes the fixed ones.
bool DeclaresOutputs(const ReplacementProgram& program) { return (program.tokens[0] >> 8 & 0xFFu) >= 3; }

interp::Environment EnvironmentOf(const Vertex& vertex) {
    interp::Environment env;
    for (std::uint32_t k = 0; k < 8; ++k) env.Input(k, vertex.inputs[k]);
    for (const auto& [n, value] : vertex.constants) env.Const(n, value);
    for (std::uint32_t k = 0; k < 7; ++k) env.Bool(k, vertex.b(k));
    return env;
}

const interp::OutputRegister* Find(const interp::Execution& run, bool declared, std::size_t output) {
    static constexpr const char* kFixed[] = {"oPos", "oD0", "oD1", "oT0", "oT1"};
    static constexpr std::pair<Usage, std::uint8_t> kDeclared[] = {
        {Usage::Position, 0}, {Usage::Color, 0}, {Usage::Color, 1}, {Usage::TexCoord, 0}, {Usage::TexCoord, 1}};
    return declared ? run.Find(kDeclared[output].first, kDeclared[output].second) : run.Find(kFixed[output]);
}

constexpr const char* kOutputNames[] = {"position", "COLOR0", "COLOR1", "TEXCOORD0", "TEXCOORD1"};

// The steps in float: a few units in the last place per operation (1e-7), which the specular
// power, up to 256, multiplies in COLOR1 (3.5e-5 seen). Cones less than 0.001 apart divide
// c - Dk.w by 0.001: c's rounding grows a thousandfold in t (1e-3 seen in COLOR1). Beyond
// that, 1e-6 absolute for the position's dot products, whose terms may cancel, and 1e-12 for
// the colours, whose terms do not but whose specular powers may underflow. V.R, a dot product
// of unit vectors, is off by a few units in the last place of 1 whatever its size (4 here); near 0 that
// is much of it, so a colour may also differ by what moving V.R that far changes in the steps.
constexpr double kRelativeTolerance = 1e-4;
constexpr double kNarrowConeTolerance = 4e-3;
constexpr double kAbsoluteTolerance[] = {1e-6, 1e-12, 1e-12, 0, 0};
constexpr double kReflectionRounding = 4 * std::numeric_limits<float>::epsilon();

// Runs one vertex through the program and compares all five outputs in full.
::testing::AssertionResult MatchesReference(const bytecode::Program& program, bool declared, const Vertex& vertex,
                                            double relative = kRelativeTolerance) {
    const interp::Execution run = interp::Run(program, EnvironmentOf(vertex));
    if (!run.ok()) return ::testing::AssertionFailure() << run.error->message;
    const Outputs expected = Reference(vertex);
    const Outputs lower = Reference(vertex, nullptr, -kReflectionRounding);
    const Outputs upper = Reference(vertex, nullptr, kReflectionRounding);
    for (std::size_t output = 0; output < 5; ++output) {
        const interp::OutputRegister* written = Find(run, declared, output);
        if (written == nullptr || written->writtenMask != 0xF) {
            return ::testing::AssertionFailure() << kOutputNames[output] << " is not written whole";
        }
        for (std::size_t k = 0; k < 4; ++k) {
            const double difference = std::fabs(written->value[k] - expected[output][k]);
            const double reflection = std::max(std::fabs(lower[output][k] - expected[output][k]),
                                               std::fabs(upper[output][k] - expected[output][k]));
            if (!(difference <= relative * std::fabs(expected[output][k]) + kAbsoluteTolerance[output] + reflection)) {
                return ::testing::AssertionFailure()
                       << kOutputNames[output] << "."
                       << "xyzw"[k] << " is " << written->value[k] << ", the steps give " << expected[output][k];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class TwoLightPrograms : public ::testing::TestWithParam<ReplacementProgram> {
protected:
    void SetUp() override {
        const auto decoded = bytecode::Decode(GetParam().tokens);
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        program = decoded.value();
    }
    bytecode::Program program;
};

// Case n of 21 gives each light each kind with each attenuation case.
constexpr int kLightCases = kLightKinds * kAttenuations;
std::array<LightSetting, 2> LightsOfCase(int n) {
    return {LightSetting{static_cast<LightKind>(n % kLightKinds), static_cast<Attenuation>(n / kLightKinds)},
            LightSetting{static_cast<LightKind>((n + 3) % kLightKinds),
                         static_cast<Attenuation>((n / kLightKinds + 1) % kAttenuations)}};
}

double RelativeToleranceOf(const std::array<LightSetting, 2>& lights) {
    const bool narrow = lights[0].kind == LightKind::SpotNarrow || lights[1].kind == LightKind::SpotNarrow;
    return narrow ? kNarrowConeTolerance : kRelativeTolerance;
}

std::string Describe(unsigned switches, const std::array<LightSetting, 2>& lights) {
    return "b0..b6 = " + std::to_string(switches) + ", lights " + Name(lights[0].kind) + " and " +
           Name(lights[1].kind) + ", attenuation cases " + std::to_string(static_cast<int>(lights[0].attenuation)) +
           " and " + std::to_string(static_cast<int>(lights[1].attenuation));
}

// For each of the 128 settings, every light kind with every attenuation case on each light.
TEST_P(TwoLightPrograms, FollowTheStepsForEverySwitchLightKindAndAttenuation) {
    SceneMaker scenes(2404);
    for (unsigned switches = 0; switches < 128; ++switches) {
        for (int n = 0; n < kLightCases; ++n) {
            const std::array<LightSetting, 2> lights = LightsOfCase(n);
            const Vertex vertex = scenes.Make(switches, lights);
            ASSERT_TRUE(MatchesReference(program, DeclaresOutputs(GetParam()), vertex, RelativeToleranceOf(lights)))
                << Describe(switches, lights);
        }
    }
}

// Scenes so dim that the lower bounds of the tone mapping and the gamma curve (0.0001 and
// 0.000001) take over, and a specular power of 0, where 0^0 is 1, as in C, never a NaN.
TEST_P(TwoLightPrograms, FollowTheStepsAtTheirLowerBounds) {
    SceneMaker scenes(2504);
    for (unsigned switches = 0; switches < 128; ++switches) {
        for (int n = 0; n < kLightCases; n += 4) {
            const std::array<LightSetting, 2> lights = LightsOfCase(n);
            Vertex dim = scenes.Make(switches, lights);
            for (int k = Vertex::kColor0; k <= Vertex::kColor3; ++k) {
                for (std::size_t j = 0; j < 3; ++j) dim.inputs[static_cast<std::size_t>(k)][j] *= 1e-7f;
            }
            dim.inputs[Vertex::kColor3][3] = 0;
            for (std::uint32_t r : {13u, 14u, 15u, 16u, 17u, 19u, 20u}) {
                for (std::size_t j = 0; j < 3; ++j) dim.constants[r][j] *= 1e-7f;
            }
            dim.constants[244][0] = 0.5f;  // S^0.5 / 0.000001 is far from S^0.5 / S
            ASSERT_TRUE(MatchesReference(program, DeclaresOutputs(GetParam()), dim, RelativeToleranceOf(lights)))
                << "dim, " << Describe(switches, lights);

            Vertex flat = scenes.Make(switches, lights);
            flat.constants[18][0] = 0;
            flat.inputs[Vertex::kColor1][3] = 0;
            flat.inputs[Vertex::kColor2][3] = 0;
            ASSERT_TRUE(MatchesReference(program, DeclaresOutputs(GetParam()), flat, RelativeToleranceOf(lights)))
                << "power 0, " << Describe(switches, lights);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Library, TwoLightPrograms, ::testing::ValuesIn(kTwoLightPrograms),
                         [](const ::testing::TestParamInfo<ReplacementProgram>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace zeb9
