// "acad"'s five lighting programs: the companions are the light-loop program without its rep
// blocks, token for token, and every program lights as a reference written from what they
// are meant to compute, on our interpreter over many random light sets.
#include "apps/light_loop_programs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bytecode/decoder.hpp"
#include "bytecode/interpreter.hpp"

namespace zeb9 {
namespace {

namespace interp = bytecode::interp;
using bytecode::Opcode;
using bytecode::RegisterType;
using interp::Float4;
using Tokens = std::vector<std::uint32_t>;

// Copies the span into a vector, so that the expected and the actual program can be spliced and
// compared as the same type.
Tokens TokensOf(std::span<const std::uint32_t> tokens) { return Tokens(tokens.begin(), tokens.end()); }

// `tokens` without the rep block over i<n>, from the rep through its endrep.
Tokens WithoutRepOver(const Tokens& tokens, std::uint32_t n) {
    // Decoding gives each instruction its token offset and length, so the cut below falls on
    // instruction boundaries. If it fails, the failure is recorded and the tokens come back
    // unchanged, which lets the calling test go on.
    const auto program = bytecode::Decode(tokens);
    if (!program.ok()) {
        ADD_FAILURE() << program.error().message;
        return tokens;
    }
    const std::vector<bytecode::Instruction>& code = program.value().instructions;
    // Token ranges to cut, first token included and second excluded.
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    for (std::size_t k = 0; k < code.size(); ++k) {
        const bytecode::Instruction& rep = code[k];
        if (rep.opcode != Opcode::Rep || rep.src.at(0).type != RegisterType::ConstInt || rep.src[0].number != n)
            continue;
        // The depth becomes 1 at the rep itself, rises at a nested rep or loop and falls at each
        // end; the first return to 0 is the matching endrep. For rep, loop, endloop, endrep it
        // runs 1, 2, 1, 0. A rep that is never closed adds no block.
        int depth = 0;
        for (std::size_t j = k; j < code.size(); ++j) {
            if (code[j].opcode == Opcode::Rep || code[j].opcode == Opcode::Loop) ++depth;
            if (code[j].opcode == Opcode::EndRep || code[j].opcode == Opcode::EndLoop) --depth;
            if (depth == 0) {
                // The offset plus the token count is one past the closing instruction, so the
                // endrep is cut together with its rep.
                blocks.emplace_back(rep.offset, code[j].offset + code[j].tokenCount);
                break;
            }
        }
    }
    // With no block, or with several, there is no single cut to make, so the count itself is a
    // failure and the tokens are returned whole.
    if (blocks.size() != 1) {
        ADD_FAILURE() << blocks.size() << " closed rep blocks over i" << n;
        return tokens;
    }
    Tokens rest(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(blocks[0].first));
    rest.insert(rest.end(), tokens.begin() + static_cast<std::ptrdiff_t>(blocks[0].second), tokens.end());
    return rest;
}

// Returns an empty string for equal programs, which is what the test compares with. The
// four-iterator mismatch stops at the shorter end, so a program that is a prefix of the other is
// also caught: 5 tokens against the same 5 plus 2 more reports sizes 5 and 7 and a first
// difference at token 5.
std::string FirstDifference(const Tokens& expected, const Tokens& actual) {
    const auto [e, a] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    if (e == expected.end() && a == actual.end()) return "";
    std::ostringstream text;
    text << "sizes " << expected.size() << " and " << actual.size() << ", first difference at token "
         << (e - expected.begin());
    return text.str();
}

// Which of its rep blocks each program of the light-loop family keeps: the program itself,
// then its companions.
struct Loops {
    bool point;  // over i1
    bool spot;   // over i2
};
// Matched to kLightLoopPrograms by index: entry 0 keeps both loops, 1 neither, 2 the spot loop, 3
// the point loop. Reordering either table means reordering the other.
constexpr Loops kLoopsOf[] = {{true, true}, {false, false}, {false, true}, {true, false}};
// This pins the number of entries but not their order; a wrong order shows up as a token
// difference in the next test.
static_assert(std::size(kLoopsOf) == std::size(kLightLoopPrograms));

TEST(LightLoopCompanions, AreTheLightLoopProgramWithoutItsRepBlocks) {
    const Tokens full = TokensOf(kLightLoopProgram.tokens);
    for (std::size_t k = 0; k < std::size(kLightLoopPrograms); ++k) {
        SCOPED_TRACE(kLightLoopPrograms[k].name);
        Tokens expected = full;
        // The cuts are made one after the other. The second call decodes the shortened program
        // afresh, so its offsets are right even though the first cut moved the later tokens.
        if (!kLoopsOf[k].point) expected = WithoutRepOver(expected, 1);
        if (!kLoopsOf[k].spot) expected = WithoutRepOver(expected, 2);
        EXPECT_EQ(FirstDifference(expected, TokensOf(kLightLoopPrograms[k].tokens)), "");
    }
}

// Where each family keeps its own literals.
struct Family {
    std::span<const ReplacementProgram> programs;
    // Lowest and highest constant register that a def may write, both included.
    std::uint32_t firstLiteral;
    std::uint32_t lastLiteral;
    // Set when the program must do without rep, loop and integer constant sources.
    bool unrolled;
};

// The literal ranges begin right after the last constant the environments set, c63 for the loop
// programs and c64 for the unrolled one. A def inside its range therefore never hides a value that
// the application supplies.
const Family kFamilies[] = {
    {kLightLoopPrograms, 64, 68, false},
    {{&kUnrolledLightProgram, 1}, 65, 70, true},
};

// Literals first, then TEXCOORD0 and TEXCOORD1, no textures, only temporaries and oC0
// written; the unrolled program without loops or integer constants.
TEST(LightPrograms, HaveTheShapeOfTheApplicationsShaders) {
    for (const Family& family : kFamilies) {
        for (const ReplacementProgram& program : family.programs) {
            SCOPED_TRACE(program.name);
            const auto decoded = bytecode::Decode(program.tokens);
            ASSERT_TRUE(decoded.ok());
            const std::vector<bytecode::Instruction>& code = decoded.value().instructions;
            // One cursor runs through the three parts in turn: the defs, the two declarations,
            // then the body. Each part starts where the one before stopped, so the checks fix the
            // order as well as the contents.
            std::size_t at = 0;
            for (; at < code.size() && code[at].opcode == Opcode::Def; ++at) {
                EXPECT_GE(code[at].dst->number, family.firstLiteral);
                EXPECT_LE(code[at].dst->number, family.lastLiteral);
            }
            EXPECT_GT(at, 0u);
            // Stops the test before the next loop could read past the end of a program that has no
            // room for two declarations.
            ASSERT_LE(at + 2, code.size());
            for (std::uint8_t usageIndex = 0; usageIndex < 2; ++usageIndex, ++at) {
                ASSERT_EQ(code[at].opcode, Opcode::Dcl);
                EXPECT_EQ(code[at].dst->type, RegisterType::Input);
                EXPECT_EQ(code[at].dcl->usage, static_cast<std::uint8_t>(bytecode::Usage::TexCoord));
                EXPECT_EQ(code[at].dcl->usageIndex, usageIndex);
            }
            const bool unrolled = family.unrolled;
            for (; at < code.size(); ++at) {
                const bytecode::Instruction& inst = code[at];
                EXPECT_TRUE(inst.opcode != Opcode::Def && inst.opcode != Opcode::DefI && inst.opcode != Opcode::DefB &&
                            inst.opcode != Opcode::Dcl && inst.opcode != Opcode::Tex && inst.opcode != Opcode::TexLdl)
                    << "token " << inst.offset;
                // Instructions that have no destination, such as flow control, pass this check.
                if (inst.dst && inst.dst->type != RegisterType::Temp) {
                    EXPECT_TRUE(inst.dst->type == RegisterType::ColorOut && inst.dst->number == 0)
                        << "token " << inst.offset;
                }
                if (unrolled) {
                    EXPECT_TRUE(inst.opcode != Opcode::Rep && inst.opcode != Opcode::Loop) << "token " << inst.offset;
                    for (const bytecode::Source& source : inst.src) EXPECT_NE(source.type, RegisterType::ConstInt);
                }
            }
        }
    }
}

// --- The lighting they are meant to compute, in double ---

using Vec = std::array<double, 3>;

// Drops w, which the scenes often fill with NaN, so it cannot leak into the reference.
Vec V3(const Float4& f) { return {f[0], f[1], f[2]}; }
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec Plus(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec Minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Scaled(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
// Has no guard for a zero vector, which would give NaN. Callers must pass something with a length.
Vec Normalized(const Vec& a) { return Scaled(a, 1.0 / std::sqrt(Dot(a, a))); }

// One light slot as the application writes it: seven registers.
struct Slot {
    // The fields stand in register order. Attenuation holds the constant, linear and quadratic
    // factors in x, y and z and the range in w. Cone holds the cosine of full light in x and the
    // cosine of no light in y.
    Float4 diffuse, ambient, specular, direction, position, attenuation, cone;
};

// Everything the lighting depends on besides the counts. Both environment builders take the same
// scene and differ in the registers they put it in.
struct Scene {
    std::array<Slot, 8> slots;
    Float4 view, materialAmbient, materialDiffuse, materialSpecular;
    float power = 1, alpha = 1;
    Float4 normal, surface;  // TEXCOORD0, TEXCOORD1
};

enum class Kind { Directional, Point, Spot };
// The kind comes from the counts and not from the slot's contents, so one slot may be listed
// twice, even as a point and as a spot light.
struct Light {
    Kind kind;
    int slot;
};

struct Lit {
    Vec rgb{};
    Vec magnitude{};  // of every term summed, for the tolerance
    // What float rounding of a spot light's cosine can move its term by: the cone divides
    // it by (full - none), and an attenuation up to 1000000 multiplies it.
    Vec coneSlack{};
    // A light within reach of a step of the model (its range, the sign of N.L), where float
    // and double may fall on different sides.
    bool fragile = false;
};

double Saturate(double x) { return std::clamp(x, 0.0, 1.0); }

// Sums the given lights at one surface point with a halfway-vector specular term. Ambient is
// collected apart from the rest, because the material's ambient colour is applied once at the end
// and attenuation does not touch it.
Lit Reference(const Scene& scene, const std::vector<Light>& lights) {
    const Vec n = Normalized(V3(scene.normal));
    const Vec p = V3(scene.surface);
    Vec ambient{}, lit{}, magnitude{}, coneSlack{};
    bool fragile = false;
    for (const Light& light : lights) {
        const Slot& slot = scene.slots.at(static_cast<std::size_t>(light.slot));
        Vec l{};
        double attenuation = 1;
        double slack = 0;
        // A directional light uses its direction as it stands, as the vector towards the light,
        // and keeps an attenuation of 1 with no range or cone.
        if (light.kind == Kind::Directional) {
            l = Normalized(V3(slot.direction));
        } else {
            const Vec toLight = Minus(V3(slot.position), p);
            const double d = std::sqrt(Dot(toLight, toLight));
            l = Scaled(toLight, 1 / d);
            const double range = slot.attenuation[3];
            // The comparison is strict, so a surface exactly at the range is still lit.
            if (d > range) {
                attenuation = 0;
            } else {
                const double denominator = slot.attenuation[0] + slot.attenuation[1] * d + slot.attenuation[2] * d * d;
                // Zero and negative denominators also take the cap. A denominator of -0.3 gives
                // 1000000, while 0.0000025 gives 400000.
                attenuation = denominator <= 0.000001 ? 1000000 : 1 / denominator;
            }
            // The margin grows with the range but is at least 0.0001: a range of 5 makes any
            // distance within 0.0005 of it fragile.
            fragile = fragile || std::fabs(d - range) < 1e-4 * std::max(1.0, std::fabs(range));
            if (light.kind == Kind::Spot) {
                const double cosine = Dot(l, Normalized(V3(slot.direction)));
                const double width = slot.cone[0] - slot.cone[1];
                // Taken before the cone factor is applied, so a light at the outer edge, whose
                // factor is 0, still gets its slack. An attenuation of 1000000 with a cone width
                // of 0.05 gives a slack of 20 for each unit of the unattenuated term.
                slack = attenuation * 1e-6 / std::fabs(width);
                // Falls linearly from 1 at cone x to 0 at cone y. With x 0.9 and y 0.7, a cosine
                // of 0.8 gives 0.5.
                attenuation *= Saturate((cosine - slot.cone[1]) / width);
            }
        }
        // The view vector is added at its own length, and just the sum is normalized. Normalizing
        // the view first would turn the halfway vector and change the highlight.
        const Vec halfway = Plus(l, V3(scene.view));
        const Vec h = Normalized(halfway);
        const double nl = Dot(n, l);
        const double nh = Dot(n, h);
        // Near N.L = 0 the diffuse and specular terms switch on or off, and a very short halfway
        // vector has no reliable direction once rounded.
        fragile = fragile || std::fabs(nl) < 1e-3 || Dot(halfway, halfway) < 1e-4;
        const double diffuse = nl > 0 ? nl : 0;
        // A surface turned away from the light gets no highlight even where N.H is positive.
        // Testing N.H also keeps pow from a negative base, which gives NaN for a fractional power.
        const double specular = nl > 0 && nh > 0 ? std::pow(nh, static_cast<double>(scene.power)) : 0;
        for (std::size_t c = 0; c < 3; ++c) {
            // Added for every listed light, including one that is out of range or outside its
            // cone.
            ambient[c] += slot.ambient[c];
            const double d = diffuse * scene.materialDiffuse[c] * slot.diffuse[c];
            const double s = specular * scene.materialSpecular[c] * slot.specular[c];
            lit[c] += attenuation * (d + s);
            // Absolute values are summed so that terms which cancel in the result still count
            // towards the rounding error allowed.
            magnitude[c] += attenuation * (std::fabs(d) + std::fabs(s));
            coneSlack[c] += slack * (std::fabs(d) + std::fabs(s));
        }
    }
    Lit result;
    for (std::size_t c = 0; c < 3; ++c) {
        result.rgb[c] = scene.materialAmbient[c] * ambient[c] + lit[c];
        result.magnitude[c] = std::fabs(scene.materialAmbient[c] * ambient[c]) + magnitude[c];
    }
    result.coneSlack = coneSlack;
    result.fragile = fragile;
    return result;
}

// The counts of LightLoopProgram and its companions.
struct LoopCounts {
    int directional = 0, point = 0, spot = 0;  // i0.x, i1.x, i2.x
    float firstPoint = 0, firstSpot = 0;       // c63.x, c57.x
};

// A rep runs between 0 and 255 times, so a count of -1 gives 0 and 300 gives 255.
int Repeats(int count) { return std::clamp(count, 0, 255); }

// Lists the lights a loop program should evaluate. The flags leave out the loops a companion
// lacks, whatever their counts say.
std::vector<Light> LoopLights(const LoopCounts& counts, bool pointLoop, bool spotLoop) {
    std::vector<Light> lights;
    // Directional lights start at slot 0 and stop after the eighth slot, even if the count is
    // larger.
    for (int k = 0; k < std::min(Repeats(counts.directional), 8); ++k) lights.push_back({Kind::Directional, k});
    // Steps through consecutive slots from the first one and skips those that do not exist. A
    // first slot of 6 with a count of 3 visits 6, 7 and 8 and yields two lights; -1 with 3 yields
    // slots 0 and 1; 2.5 yields none.
    const auto walk = [&](int count, float first, Kind kind) {
        for (int n = 0; n < Repeats(count); ++n) {
            // Any index but a whole number from 0 to 7 names no slot.
            const float slot = first + static_cast<float>(n);
            if (slot >= 0 && slot <= 7 && slot == std::floor(slot)) lights.push_back({kind, static_cast<int>(slot)});
        }
    };
    if (pointLoop) walk(counts.point, counts.firstPoint, Kind::Point);
    if (spotLoop) walk(counts.spot, counts.firstSpot, Kind::Spot);
    return lights;
}

// The counts of UnrolledLightProgram: c56.x, c57.x, c64.x.
struct UnrolledCounts {
    // These are running limits, not a count for each kind. Limits of 8, 5 and 2 make slots 0 and 1
    // directional, 2 to 4 point and 5 to 7 spot.
    float lights = 0, directionalAndPoint = 0, directional = 0;
};

std::vector<Light> UnrolledLights(const UnrolledCounts& counts) {
    std::vector<Light> lights;
    for (int k = 0; k < 8; ++k) {
        const auto index = static_cast<float>(k);
        // Comparing as floats lets a fractional limit include the slot below it: a limit of 2.5
        // lights slots 0, 1 and 2.
        if (!(index < counts.lights)) continue;
        // The order of these tests decides when the limits are out of order. With 6, 1 and 3,
        // slots 0 to 2 are directional, because that limit is tested first, and 3 to 5 are spot.
        const Kind kind = index < counts.directional           ? Kind::Directional
                          : index < counts.directionalAndPoint ? Kind::Point
                                                               : Kind::Spot;
        lights.push_back({kind, k});
    }
    return lights;
}

// --- Random light sets ---

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// All values come from one seeded generator, so an added or removed draw changes every scene after
// it.
class SceneMaker {
public:
    explicit SceneMaker(unsigned seed) : random_(seed) {}

    // Every light of every slot lies around the surface point; spot cones are set against the
    // direction from that point. Components the programs must not read are NaN.
    Scene Make() {
        Scene scene;
        scene.surface = {Uniform(-2, 2), Uniform(-2, 2), Uniform(-2, 2), kNaN};
        // The normal's length lies between 0.5 and 2, so a program that skips normalizing it will
        // not match.
        scene.normal = Extend(Scaled(RandomDirection(), Uniform(0.5, 2)));
        scene.view = Extend(Vec{Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)});
        scene.materialAmbient = Colour();
        scene.materialDiffuse = Colour();
        scene.materialSpecular = Colour();
        scene.power = Pick(4) == 0 ? static_cast<float>(1 + Pick(16)) : Uniform(1, 24);
        scene.alpha = Uniform(0, 1);
        // The slots come last because they are placed around the surface point drawn above.
        for (Slot& slot : scene.slots) slot = MakeSlot(V3(scene.surface));
        return scene;
    }

    // Draws in double and then rounds, so the result is exactly the float that the program
    // receives.
    float Uniform(double low, double high) {
        return static_cast<float>(std::uniform_real_distribution<double>(low, high)(random_));
    }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

private:
    static Float4 Extend(const Vec& v) {
        return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), kNaN};
    }
    Float4 Colour() { return {Uniform(0, 1), Uniform(0, 1), Uniform(0, 1), kNaN}; }
    // Points in the cube that lie outside the unit ball are rejected, which keeps directions from
    // crowding towards the cube's corners. Lengths up to 0.2 are rejected too, so the division
    // never meets a vector near zero.
    Vec RandomDirection() {
        for (;;) {
            const Vec v{Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)};
            const double length = std::sqrt(Dot(v, v));
            if (length > 0.2 && length <= 1) return Scaled(v, 1 / length);
        }
    }

    Slot MakeSlot(const Vec& surface) {
        Slot slot;
        slot.diffuse = Colour();
        slot.ambient = Colour();
        slot.specular = Colour();
        const double distance = Uniform(0.3, 6);
        slot.position = Extend(Plus(surface, Scaled(RandomDirection(), distance)));
        // Measured again from the stored float position, since rounding moved it slightly from the
        // drawn distance. The range and cone are then set against what the program will see.
        const Vec toLight = Minus(V3(slot.position), surface);
        const double d = std::sqrt(Dot(toLight, toLight));
        Float4& a = slot.attenuation;
        switch (Pick(6)) {
            case 0:  // a denominator at or around 0.000001: x alone
            case 1: {
                const float floors[] = {0.000001f, 0.000001f * 1.001f, 0.000001f * 0.999f, 0.0000005f, 0.0000025f, 0.0f,
                                        -0.3f};
                // The 0 in w is overwritten by the next switch, which sets a range in each of its
                // branches.
                a = {floors[Pick(7)], 0, 0, 0};
                break;
            }
            default: a = {Uniform(0.2, 1.5), Uniform(0, 0.6), Uniform(0, 0.3), 0}; break;
        }
        // The factors stay at least 5 percent away from the distance itself, which keeps the
        // surface clear of the range limit that Reference marks as fragile.
        switch (Pick(4)) {
            case 0: a[3] = static_cast<float>(d * Uniform(0.1, 0.95)); break;  // the surface out of range
            case 1: a[3] = 1e30f; break;
            default: a[3] = static_cast<float>(d * Uniform(1.05, 3)); break;
        }
        // The axis: at some angle from the light's direction towards the surface's.
        const Vec l = Scaled(toLight, 1 / d);
        // The offset may be longer than the unit vector it is added to, so the axis can even point
        // away from the light.
        const Vec axis = Normalized(Plus(l, Scaled(RandomDirection(), Uniform(0, 1.2))));
        slot.direction = Extend(Scaled(axis, Uniform(0.3, 3)));
        const double cosine = Dot(l, Normalized(V3(slot.direction)));
        const float width = Uniform(0.05, 0.5);
        float full = 0, none = 0;
        // Each case puts the cosine at a chosen place on the cone's ramp. In the between case, an
        // offset of 0.4 times the width gives a cone factor of about 0.4.
        switch (Pick(5)) {
            case 0:
                full = static_cast<float>(cosine - Uniform(0.01, 0.3));
                none = full - width;
                break;  // inside
            case 1:
                none = static_cast<float>(cosine + Uniform(0.01, 0.3));
                full = none + width;
                break;  // outside
            case 2:
                none = static_cast<float>(cosine - width * Uniform(0.1, 0.9));
                full = none + width;
                break;  // between
            case 3:
                none = static_cast<float>(cosine);
                full = none + width;
                break;  // on the outer edge
            default:
                full = static_cast<float>(cosine);
                none = full - width;
                break;  // on the inner edge
        }
        slot.cone = {full, none, kNaN, kNaN};
        return slot;
    }

    std::mt19937 random_;
};

// Register j of slot k is c(7k + j), so the position of slot 2, with j = 4, is c18, and the eight
// slots fill c0 to c55. Both program families share this layout and the two texture coordinates.
void SetSlots(interp::Environment& env, const Scene& scene) {
    for (std::uint32_t k = 0; k < 8; ++k) {
        const Slot& slot = scene.slots[k];
        const Float4 registers[7] = {slot.diffuse,  slot.ambient,     slot.specular, slot.direction,
                                     slot.position, slot.attenuation, slot.cone};
        for (std::uint32_t j = 0; j < 7; ++j) env.Const(7 * k + j, registers[j]);
    }
    env.Input(bytecode::Usage::TexCoord, 0, scene.normal);
    env.Input(bytecode::Usage::TexCoord, 1, scene.surface);
}

Float4 X(float x) { return {x, kNaN, kNaN, kNaN}; }

interp::Environment LoopEnvironment(const Scene& scene, const LoopCounts& counts) {
    interp::Environment env;
    SetSlots(env, scene);
    env.Const(56, scene.view).Const(57, X(counts.firstSpot)).Const(58, X(scene.alpha));
    env.Const(59, scene.materialAmbient).Const(60, scene.materialSpecular).Const(61, X(scene.power));
    env.Const(62, scene.materialDiffuse).Const(63, X(counts.firstPoint));
    // The repeat count is in x. Integers have no NaN, so the other components carry -7 instead.
    env.Int(0, {counts.directional, -7, -7, -7}).Int(1, {counts.point, -7, -7, -7}).Int(2, {counts.spot, -7, -7, -7});
    return env;
}

// Holds the same scene values as LoopEnvironment but mostly in other registers; the view, for
// instance, is in c58 and not in c56. No integer constants are set.
interp::Environment UnrolledEnvironment(const Scene& scene, const UnrolledCounts& counts) {
    interp::Environment env;
    SetSlots(env, scene);
    env.Const(56, X(counts.lights)).Const(57, X(counts.directionalAndPoint)).Const(58, scene.view);
    env.Const(59, X(scene.alpha)).Const(60, scene.materialAmbient).Const(61, scene.materialSpecular);
    env.Const(62, X(scene.power)).Const(63, scene.materialDiffuse).Const(64, X(counts.directional));
    return env;
}

// Float arithmetic against double: a few units in the last place per operation, and pow
// multiplying the relative error of N.H by the power (at most 24).
constexpr double kRelativeTolerance = 2e-5;
// Carries the comparison where the magnitude is 0, as with no lights at all, since the relative
// part is then 0 too.
constexpr double kAbsoluteTolerance = 1e-6;

// Compares oC0 and returns the worst error relative to the terms' magnitude.
double ExpectLit(std::span<const std::uint32_t> program, const interp::Environment& env, const Lit& expected,
                 float alpha, const std::string& what) {
    const interp::Execution run = interp::Run(program, env);
    if (!run.ok()) {
        ADD_FAILURE() << what << ": " << run.error->message;
        return 0;
    }
    const interp::OutputRegister* colour = run.Find("oC0");
    if (colour == nullptr || run.outputs.size() != 1 || colour->writtenMask != 0xF) {
        ADD_FAILURE() << what << ": oC0 alone is not written whole";
        return 0;
    }
    double worst = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        const double error = std::fabs(colour->value[c] - expected.rgb[c]);
        // With a magnitude of 0.5 and no cone slack, the error may reach 0.000011.
        EXPECT_LE(error, kRelativeTolerance * expected.magnitude[c] + expected.coneSlack[c] + kAbsoluteTolerance)
            << what << " component "
            << "rgb"[c] << ": " << colour->value[c] << " for " << expected.rgb[c];
        // Cone slack is taken off first, so the figure shows the remaining error. The tiny addend
        // avoids dividing by zero when nothing was summed.
        worst = std::max(worst, (error - expected.coneSlack[c]) / (expected.magnitude[c] + 1e-30));
    }
    // Alpha is compared exactly, with no tolerance.
    EXPECT_EQ(colour->value[3], alpha) << what;
    return worst;
}

// A light set away from the model's steps, for the lights these counts evaluate.
template <class MakeLights>
Scene SteadyScene(SceneMaker& maker, const MakeLights& lights) {
    // Draws again until the scene is steady. There is no limit on the tries, so the generator must
    // keep fragile scenes from being the rule.
    for (;;) {
        const Scene scene = maker.Make();
        if (!Reference(scene, lights()).fragile) return scene;
    }
}

// Every count from 0 to 8 of each kind, with first slots mostly within 0 to 7 but also past
// them, before them and between whole numbers; companions ignore the counts of the loops they
// leave out.
TEST(LightLoopPrograms, LightAsTheModelForEveryMixOfLights) {
    SceneMaker maker(20240611);
    // Twelve entries, matching the Pick(12) calls below; a change of length must be made in both
    // places.
    const float firstSlots[] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 2.5f};
    double worst = 0;
    for (int directional = 0; directional <= 8; ++directional) {
        for (int point = 0; point <= 8; ++point) {
            for (int spot = 0; spot <= 8; ++spot) {
                LoopCounts counts{directional, point, spot, firstSlots[maker.Pick(12)], firstSlots[maker.Pick(12)]};
                // Steadiness is judged with both loops on. The companions evaluate a subset of
                // those lights, so one scene serves all four programs.
                const Scene scene = SteadyScene(maker, [&] { return LoopLights(counts, true, true); });
                const interp::Environment env = LoopEnvironment(scene, counts);
                for (std::size_t k = 0; k < std::size(kLightLoopPrograms); ++k) {
                    const ReplacementProgram& variant = kLightLoopPrograms[k];
                    std::ostringstream what;
                    what << variant.name << " i0 " << directional << " i1 " << point << " i2 " << spot
                         << " first point " << counts.firstPoint << " first spot " << counts.firstSpot;
                    const Lit expected = Reference(scene, LoopLights(counts, kLoopsOf[k].point, kLoopsOf[k].spot));
                    worst = std::max(worst, ExpectLit(variant.tokens, env, expected, scene.alpha, what.str()));
                }
            }
        }
    }
    // More repeats than slots: still eight directional lights, slots past 7 light nothing.
    for (const LoopCounts counts :
         {LoopCounts{9, 8, 8, 1, 3}, LoopCounts{255, 255, 255, 0, 0}, LoopCounts{12, 3, 2, 6, 7}}) {
        // For first slots 6 and 7 with counts 3 and 2, the point loop lights 6 and 7 and the spot
        // loop lights 7, as slot 8 does not exist.
        const Scene scene = SteadyScene(maker, [&] { return LoopLights(counts, true, true); });
        const Lit expected = Reference(scene, LoopLights(counts, true, true));
        ExpectLit(kLightLoopProgram.tokens, LoopEnvironment(scene, counts), expected, scene.alpha,
                  "LightLoopProgram with i0 " + std::to_string(counts.directional));
    }
    // Written to the test report for information; no expectation depends on it.
    RecordProperty("worst_relative_error", std::to_string(worst));
}

TEST(UnrolledLightProgram, LightsAsTheModelForEveryMixOfLights) {
    SceneMaker maker(1152);
    std::vector<UnrolledCounts> cases;
    for (int directional = 0; directional <= 8; ++directional) {
        for (int point = 0; directional + point <= 8; ++point) {
            for (int spot = 0; directional + point + spot <= 8; ++spot) {
                const auto d = static_cast<float>(directional);
                const auto dp = static_cast<float>(directional + point);
                // Turns counts for each kind into running limits: 2 directional, 3 point and 1
                // spot become 6, 5 and 2. Sums up to 8 give 165 such cases.
                cases.push_back({dp + static_cast<float>(spot), dp, d});
            }
        }
    }
    // Counts past 8, between whole numbers, and out of order.
    cases.insert(cases.end(), {{11, 4, 2}, {100, 100, 100}, {2.5f, 1.5f, 0.5f}, {6, 1, 3}, {5, -1, -2}, {-1, 8, 8}});
    double worst = 0;
    for (const UnrolledCounts& counts : cases) {
        // Each set of counts meets three different scenes, since one alone may miss a branch of
        // the attenuation or the cone.
        for (int repeat = 0; repeat < 3; ++repeat) {
            const Scene scene = SteadyScene(maker, [&] { return UnrolledLights(counts); });
            std::ostringstream what;
            what << "c56.x " << counts.lights << " c57.x " << counts.directionalAndPoint << " c64.x "
                 << counts.directional;
            worst = std::max(worst, ExpectLit(kUnrolledLightProgram.tokens, UnrolledEnvironment(scene, counts),
                                              Reference(scene, UnrolledLights(counts)), scene.alpha, what.str()));
        }
    }
    RecordProperty("worst_relative_error", std::to_string(worst));
}

}  // namespace
}  // namespace zeb9
