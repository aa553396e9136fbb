/*
 * Draws a picture by running a shader program in the interpreter for the pixels of a square image.
 * RenderScene looks the scene up in kScenes, lets its setUp fill one base environment with the
 * constants and samplers, then copies that for each pixel, has point add the inputs, runs the
 * program and has colour pick the output to show. Where point returns false the program is not run
 * and the background stays. The sphere scenes with light slots share FillLightSlots, which indexes
 * its tables unchecked and so needs counts of at most kMaxLights in all.
 */
#include "cli/render/scenes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "apps/light_loop_programs.hpp"
#include "bytecode/interpreter.hpp"

namespace zeb9::sim {

namespace {

using namespace bytecode;
using interp::Environment;
using interp::Execution;
using interp::Float4;

struct Vec3 {
    float x, y, z;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// A zero vector would divide by zero and give NaN; the directions and positions passed in here all
// have a length.
Vec3 Normalised(Vec3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}
Float4 Point(Vec3 v, float w) { return {v.x, v.y, v.z, w}; }
// Only the colour is scaled; w goes in as given.
Float4 Scaled(Vec3 colour, float k, float w) { return {colour.x * k, colour.y * k, colour.z * k, w}; }

// The lights of the sphere scenes, taken in order for each kind.
constexpr Vec3 kDirections[kMaxLights] = {{-0.5f, 0.6f, 0.65f}, {0.7f, 0.25f, 0.5f},  {0.0f, -0.7f, 0.7f},
                                          {0.6f, -0.5f, 0.4f},  {-0.8f, -0.2f, 0.4f}, {0.1f, 0.9f, 0.3f},
                                          {0.4f, 0.4f, 0.8f},   {-0.3f, -0.3f, 0.9f}};
// Point lights take these from the front and spot lights from the back. With at most 8 lights in
// all, p point lights use 0 to p-1 and s spot lights 8-s to 7, so no two of them share a position.
constexpr Vec3 kPositions[kMaxLights] = {{1.6f, 1.2f, 1.8f},  {-1.8f, -0.6f, 1.5f}, {0.2f, -1.8f, 1.6f},
                                         {-1.2f, 1.6f, 1.2f}, {1.9f, -0.9f, 1.0f},  {0.0f, 0.0f, 2.5f},
                                         {-1.5f, 0.2f, 2.0f}, {1.0f, 1.0f, 2.2f}};
// Indexed by slot across all kinds, not by a kind's own index, so each light in a picture has a
// different colour.
constexpr Vec3 kColours[kMaxLights] = {{0.9f, 0.8f, 0.6f}, {0.25f, 0.45f, 0.95f}, {0.9f, 0.3f, 0.3f},
                                       {0.3f, 0.9f, 0.4f}, {0.8f, 0.5f, 0.9f},    {0.9f, 0.9f, 0.3f},
                                       {0.4f, 0.9f, 0.9f}, {0.9f, 0.6f, 0.3f}};
constexpr float kSpotFull = 0.97f;  // cosines of the cone: full light, none
constexpr float kSpotNone = 0.90f;
constexpr float kLightStrength = 0.5f;  // of each light's colour: several add up
constexpr Vec3 kBackground = {0.12f, 0.12f, 0.14f};

// Keeps the low 11 bits, 0 to 2047, as the index that Const takes, so a constant can be addressed
// through the program's own Layout instead of a number repeated here.
std::uint32_t Number(assembly::Register<false> reg) { return reg.packed() & 0x7FFu; }

enum class LightKind { Directional, Point, Spot };

// Slot k of the application's seven-register light slots: kind by the counts, then the
// light of that kind's own index.
void FillLightSlots(Environment& environment, const LightCounts& counts) {
    // Runs on through the three fills below. With counts 2,1,1 the directional lights take slots 0
    // and 1 (c0 to c13), the point light slot 2 (c14 to c20) and the spot light slot 3 (c21 to
    // c27).
    std::uint32_t slot = 0;
    const auto fill = [&](LightKind kind, std::uint32_t count) {
        for (std::uint32_t n = 0; n < count; ++n, ++slot) {
            const Vec3 colour = kColours[slot];
            const std::uint32_t base = 7 * slot;
            // Spot lights sit where point lights would, aimed at the sphere's centre.
            const Vec3 position = kPositions[kind == LightKind::Spot ? kMaxLights - 1 - n : n];
            environment.Const(base, Scaled(colour, kLightStrength, 1.0f));
            environment.Const(base + 1, Scaled(colour, 0.04f, 1.0f));
            environment.Const(base + 2, Scaled(colour, kLightStrength, 1.0f));
            // A unit vector towards the light for every kind: taken from the table for a
            // directional light, from the sphere's centre at the origin to the position for the
            // others. Its w is 0 as a direction, while the position after it has w 1.
            environment.Const(base + 3, Point(kind == LightKind::Directional ? Normalised(kDirections[n])
                                                                             : Normalised(position - Vec3{0, 0, 0}),
                                              0.0f));
            environment.Const(base + 4, Point(position, 1.0f));
            environment.Const(base + 5, {1.0f, 0.0f, 0.05f, 20.0f});
            environment.Const(base + 6, {kSpotFull, kSpotNone, 0.0f, 0.0f});
        }
    };
    // The set-up functions work out the first slot of each kind from the counts in this order, so
    // changing it here means changing their sums as well.
    fill(LightKind::Directional, counts.directional);
    fill(LightKind::Point, counts.point);
    fill(LightKind::Spot, counts.spot);
}

float Count(std::uint32_t n) { return static_cast<float>(n); }

// Both lighting programs get the same material, each through its own Layout, so that their
// pictures can be compared with each other. A Layout needs to supply just these register names.
template <class Layout>
void SetMaterial(Environment& environment) {
    environment.Const(Number(Layout::kView), {0.0f, 0.0f, 1.0f, 0.0f});
    environment.Const(Number(Layout::kAlpha), {1.0f, 0.0f, 0.0f, 0.0f});
    environment.Const(Number(Layout::kMaterialAmbient), {1.0f, 1.0f, 1.0f, 1.0f});
    environment.Const(Number(Layout::kMaterialSpecular), {0.6f, 0.6f, 0.6f, 1.0f});
    environment.Const(Number(Layout::kPower), {24.0f, 0.0f, 0.0f, 0.0f});
    environment.Const(Number(Layout::kMaterialDiffuse), {0.85f, 0.85f, 0.85f, 1.0f});
}

void SetUpLightLoop(Environment& environment, const LightCounts& counts) {
    using Layout = programs::light_loop::LoopConstants;
    FillLightSlots(environment, counts);
    SetMaterial<Layout>(environment);
    // A shader loop reads its integer register as iteration count, start value and step, so each
    // kind's loop runs once per light, counting up from 0 by 1. A count of 0 skips the loop.
    environment.Int(0, {static_cast<std::int32_t>(counts.directional), 0, 1, 0});
    environment.Int(1, {static_cast<std::int32_t>(counts.point), 0, 1, 0});
    environment.Int(2, {static_cast<std::int32_t>(counts.spot), 0, 1, 0});
    // Point lights begin after the directional ones and spot lights after both: counts 2,1,1 give
    // 2 and 3.
    environment.Const(Number(Layout::kFirstPointSlot), {Count(counts.directional), 0.0f, 0.0f, 0.0f});
    environment.Const(Number(Layout::kFirstSpotSlot), {Count(counts.directional + counts.point), 0.0f, 0.0f, 0.0f});
}

void SetUpUnrolledLight(Environment& environment, const LightCounts& counts) {
    using Layout = programs::light_loop::UnrolledConstants;
    FillLightSlots(environment, counts);
    SetMaterial<Layout>(environment);
    // This layout takes running totals instead of first slots: counts 2,1,1 give 4 for all, 2 for
    // the directional and 3 for the directional and point lights.
    environment.Const(Number(Layout::kLights), {Count(counts.directional + counts.point + counts.spot), 0, 0, 0});
    environment.Const(Number(Layout::kDirectionalLights), {Count(counts.directional), 0, 0, 0});
    environment.Const(Number(Layout::kDirectionalAndPointLights), {Count(counts.directional + counts.point), 0, 0, 0});
}

// Lighting space is the sphere's with z turned round: the rows c0-c2 and c9-c11 enter with
// their third negated, and the viewer looks along +z there.
void SetUpTwoLight(Environment& environment, const LightCounts&) {
    // The light counts are ignored here: this scene has its two lights fixed, so --lights does not
    // change the picture.
    environment.Const(0, {1, 0, 0, 0}).Const(1, {0, 1, 0, 0}).Const(2, {0, 0, 1, 0});
    environment.Const(4, {1, 0, 0, 0}).Const(5, {0, 1, 0, 0}).Const(6, {0, 0, 1, 0}).Const(7, {0, 0, 0, 1});
    environment.Const(9, {1, 0, 0, 0}).Const(10, {0, 1, 0, 0}).Const(11, {0, 0, 1, 0});
    environment.Const(13, {0.15f, 0.15f, 0.15f, 0});
    environment.Const(14, {0.85f, 0.85f, 0.85f, 1});
    environment.Const(15, {1, 1, 1, 0}).Const(16, {0.6f, 0.6f, 0.6f, 0}).Const(17, {0, 0, 0, 0});
    environment.Const(18, {24, 0, 0, 0});
    environment.Const(19, Scaled(kColours[0], 1.0f, 0.0f)).Const(20, Scaled(kColours[1], 1.0f, 0.0f));
    // Light 0 directional (negative .w), light 1 a spot at kPositions[0] aimed at the centre.
    const Vec3 d0 = kDirections[0];
    const Vec3 p1 = kPositions[0];
    // The position goes in with its z turned round: (1.6, 1.2, 1.8) becomes (1.6, 1.2, -1.8).
    environment.Const(94, {0, 0, 0, -1}).Const(95, {p1.x, p1.y, -p1.z, kSpotFull});
    // From the light to the centre in the turned space, so it is the negative of the position just
    // stored: (-1.6, -1.2, 1.8) before normalising.
    const Vec3 aim = Normalised(Vec3{-p1.x, -p1.y, p1.z});
    // The table's directions point towards the light, and this program is given the way the light
    // travels. Negating d0 and then turning z round leaves z with its own sign: (-0.5, 0.6, 0.65)
    // goes in as (0.5, -0.6, 0.65).
    environment.Const(169, {-d0.x, -d0.y, d0.z, 0}).Const(170, {aim.x, aim.y, aim.z, kSpotNone});
    environment.Const(244, {1, 1, 0, 0});
    environment.Bool(0, true).Bool(1, true);
}

// Fog, clip transform and texture rows stay 0: only the pattern colour is drawn.
void SetUpGrid(Environment& environment, const LightCounts&) {
    environment.Const(0, {1, 0, 0, 0}).Const(1, {0, 1, 0, 0}).Const(2, {0, 0, 1, 0}).Const(3, {0, 0, 0, 1});
    environment.Const(9, {40, 40, -20, -20});            // X, Z0 from the grid coordinates
    environment.Const(10, {1, 1, 0, 0});                 // Y and H scales
    environment.Const(12, {1.0f / 500.0f, 0.1f, 0, 0});  // m from the distance to the eye
    environment.Const(13, {0, 6, 0, 0});                 // the eye
    environment.Const(16, {1, 1, 1, 0});
    environment.Const(19, {0.1f, 0.1f, 0.1f, 0});
}

void SetUpVolumeQuad(Environment& environment, const LightCounts&) {
    environment.Const(1, {1, 0, 0, 0});
    // Textures are formulas evaluated at the coordinates asked for, so there is no filtering and
    // no image to load. The lambda captures nothing, which lets it be copied along with the
    // environment for each pixel.
    environment.sampler = [](const interp::SampleRequest& request) {
        const Float4& c = request.coords;
        switch (request.sampler) {
            case 0:  // the 2D texture: a gradient with rings
                // The distance from the middle of the texture drives the sine, which makes the
                // rings; scaling by 0.5 and adding 0.5 moves it from -1..1 to 0..1. At the centre
                // the distance is 0 and blue is 0.5.
                return Float4{c[0], c[1], 0.5f + 0.5f * std::sin(18.0f * std::hypot(c[0] - 0.5f, c[1] - 0.5f)), 1};
            case 3:  // the first volume
                return Float4{0.5f + 0.5f * std::sin(6 * c[0] + 3 * c[2]), 0.5f + 0.5f * std::cos(5 * c[1]), c[2], 1};
            default:  // s1, the colour ramp
                return Float4{c[0], 0.5f + 0.5f * std::sin(4 * c[1]), 1 - c[0], 1};
        }
    };
}

// Where the sphere is at (u, v), as its normal (= position); false off the sphere.
bool SpherePoint(float u, float v, Vec3& n) {
    // The factor 1.1 leaves a margin of background: u runs over -1.1 to 1.1 in x, so the right
    // edge of the sphere falls at u of about 0.955.
    const float x = (2 * u - 1) * 1.1f;
    // v grows downwards with the picture's rows while y grows upwards, hence the reversed sign.
    const float y = (1 - 2 * v) * 1.1f;
    const float r2 = x * x + y * y;
    // Tested before the square root, which would be NaN for a point outside. At exactly 1 the
    // point is on the rim and z is 0.
    if (r2 > 1) return false;
    n = {x, y, std::sqrt(1 - r2)};
    return true;
}

bool SpherePixel(Environment& environment, float u, float v) {
    Vec3 n{};
    if (!SpherePoint(u, v, n)) return false;
    // On a unit sphere about the origin the normal and the position are the same three numbers;
    // only w differs, 0 for the direction and 1 for the position.
    environment.Input(Usage::TexCoord, 0, Point(n, 0)).Input(Usage::TexCoord, 1, Point(n, 1));
    return true;
}

bool SphereVertex(Environment& environment, float u, float v) {
    Vec3 n{};
    if (!SpherePoint(u, v, n)) return false;
    environment.Input(Usage::Position, 0, Point(n, 1)).Input(Usage::Normal, 0, Point(n, 0));
    // White in all four colour inputs, so a program that multiplies by a vertex colour keeps the
    // lighting's own tint.
    for (std::uint8_t k = 0; k < 4; ++k) environment.Input(Usage::Color, k, {1, 1, 1, 1});
    environment.Input(Usage::TexCoord, 0, {u, v, 0, 1}).Input(Usage::TexCoord, 1, {u, v, 0, 1});
    return true;
}

bool GridVertex(Environment& environment, float u, float v) {
    // Stays within -0.8 to 0.8. Every pixel stands for a vertex here, so the function returns true
    // throughout and the background does not show.
    const float height = 0.8f * std::sin(9 * u) * std::cos(7 * v);
    environment.Input(Usage::Position, 0, {u, v, 0, 1});
    environment.Input(Usage::Position, 1, {height, 0, 0, 1});
    environment.Input(Usage::Position, 2, {0, 1, 0, 1});
    environment.Input(
        Usage::Normal, 0,
        {0.5f + 0.5f * std::sin(13 * u), 0.5f + 0.5f * std::cos(11 * v), 0.5f + 0.5f * std::sin(7 * (u + v)), 1});
    return true;
}

bool QuadPixel(Environment& environment, float u, float v) {
    environment.Input(Usage::TexCoord, 0, {u, v, 0, 1});
    return true;
}

// An output declared with a usage is found by COLOR and its index; otherwise the lookup falls back
// to the register names oD0 and oD1 of the older vertex models. Null when the program has neither,
// which callers must test.
const interp::OutputRegister* Colour(const Execution& execution, std::uint8_t index) {
    if (const auto* output = execution.Find(Usage::Color, index)) return output;
    return execution.Find(fmt::format("oD{}", index));
}

Float4 PixelColour(const Execution& execution) {
    const auto* output = execution.Find("oC0");
    return output == nullptr ? Float4{} : output->value;
}

Float4 LitPlusSpecular(const Execution& execution) {
    Float4 sum{};
    for (std::uint8_t k = 0; k < 2; ++k) {
        if (const auto* output = Colour(execution, k)) {
            for (std::size_t c = 0; c < 3; ++c) sum[c] += output->value[c];
        }
    }
    return sum;
}

Float4 FirstColour(const Execution& execution) {
    const auto* output = Colour(execution, 0);
    return output == nullptr ? Float4{} : output->value;
}

// What sets one scene apart. RenderScene calls setUp once, point for every pixel and colour only
// after a run that ended well; kind must be the kind of program whose inputs point fills in.
struct Scene {
    const char* name;
    ShaderKind kind;
    void (*setUp)(Environment&, const LightCounts&);
    bool (*point)(Environment&, float u, float v);  // false: the background
    Float4 (*colour)(const Execution&);
};

// SceneNames lists the scenes in this order. A new scene needs a row here, and a row in
// kProgramScenes too if a library program should use it without --scene.
constexpr Scene kScenes[] = {
    {"light-loop-sphere", ShaderKind::Pixel, SetUpLightLoop, SpherePixel, PixelColour},
    {"unrolled-light-sphere", ShaderKind::Pixel, SetUpUnrolledLight, SpherePixel, PixelColour},
    {"two-light-sphere", ShaderKind::Vertex, SetUpTwoLight, SphereVertex, LitPlusSpecular},
    {"grid", ShaderKind::Vertex, SetUpGrid, GridVertex, FirstColour},
    {"volume-quad", ShaderKind::Pixel, SetUpVolumeQuad, QuadPixel, PixelColour},
};

struct ProgramScene {
    std::string_view program;
    std::string_view scene;
};

// Tied to kScenes by the text of the name alone, so a scene renamed there must be renamed here or
// RenderScene will not find it.
constexpr ProgramScene kProgramScenes[] = {
    {"VolumeLookupProgram", "volume-quad"},
    {"TwoLightVs20Program", "two-light-sphere"},
    {"TwoLightVs30Program", "two-light-sphere"},
    {"GridVertexProgram0", "grid"},
    {"GridVertexProgram1", "grid"},
    {"GridVertexProgram2", "grid"},
    {"GridVertexProgram3", "grid"},
    {"LightLoopProgram", "light-loop-sphere"},
    {"LightLoopCompanion0", "light-loop-sphere"},
    {"LightLoopCompanion1", "light-loop-sphere"},
    {"LightLoopCompanion2", "light-loop-sphere"},
    {"UnrolledLightProgram", "unrolled-light-sphere"},
};

std::uint8_t Byte(float value) {
    if (!(value > 0)) return 0;  // NaN too
    // Both limits are handled before the cast, since converting a float outside the byte's range
    // is undefined.
    if (value >= 1) return 255;
    // Adding 0.5 rounds to nearest instead of down: 0.14 gives 35.7, then 36.2, and is stored as
    // 36.
    return static_cast<std::uint8_t>(value * 255.0f + 0.5f);
}

}  // namespace

bool ParseLightCounts(const std::string& text, LightCounts& counts) {
    std::istringstream in(text);
    char comma1 = 0;
    char comma2 = 0;
    // Reading the last number runs into the end of the text only if nothing follows it, so
    // \"2,1,1\" passes while \"2,1,1x\" and \"2,1,1 \" fail. Blanks before a number or comma are
    // skipped, so \"2, 1, 1\" passes too. On failure counts may already be partly overwritten.
    if (!(in >> counts.directional >> comma1 >> counts.point >> comma2 >> counts.spot) || comma1 != ',' ||
        comma2 != ',' || !in.eof()) {
        return false;
    }
    return counts.directional + counts.point + counts.spot <= kMaxLights;
}

// The match is exact. The views returned point at string literals, so they stay valid for as long
// as the program runs.
std::string_view DefaultScene(std::string_view programName) {
    for (const ProgramScene& entry : kProgramScenes) {
        if (entry.program == programName) return entry.scene;
    }
    return {};
}

std::string SceneNames() {
    std::string names;
    for (const Scene& scene : kScenes) names += (names.empty() ? "" : ", ") + std::string(scene.name);
    return names;
}

bool RenderScene(std::string_view sceneName, const Program& program, const LightCounts& lights, std::uint32_t size,
                 Image& image, std::string& error) {
    const auto scene =
        std::find_if(std::begin(kScenes), std::end(kScenes), [&](const Scene& s) { return sceneName == s.name; });
    if (scene == std::end(kScenes)) {
        error = fmt::format("no scene named '{}'; the scenes: {}", sceneName, SceneNames());
        return false;
    }
    // Checked before anything runs, because point and colour are written for the inputs and
    // outputs of one kind of program.
    if (program.version.kind != scene->kind) {
        error = fmt::format("the scene {} takes a {} program", scene->name,
                            scene->kind == ShaderKind::Pixel ? "pixel" : "vertex");
        return false;
    }
    Environment base;
    scene->setUp(base, lights);
    // Widened to size_t before multiplying, as size * size alone would wrap in 32 bits from 65536
    // up. The bytes start at 0, so a run that stops leaves the rest of the picture black.
    image = {size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 3)};
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            // Samples at pixel centres: for size 4 the columns fall at 0.125, 0.375, 0.625 and
            // 0.875.
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(size);
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(size);
            // A fresh copy for each pixel, so that inputs set for one do not carry over into the
            // next.
            Environment environment = base;
            Float4 colour = {kBackground.x, kBackground.y, kBackground.z, 1};
            if (scene->point(environment, u, v)) {
                const Execution execution = interp::Run(program, environment);
                if (!execution.ok()) {
                    error = fmt::format("the run at pixel ({}, {}) stopped: {}", x, y, execution.error->message);
                    return false;
                }
                colour = scene->colour(execution);
            }
            // Rows are stored one after another, 3 bytes a pixel: at size 4, x 1 and y 2 give (2 *
            // 4 + 1) * 3 = 27.
            std::uint8_t* pixel = &image.rgb[(std::size_t{y} * size + x) * 3];
            for (std::size_t c = 0; c < 3; ++c) pixel[c] = Byte(colour[c]);
        }
    }
    return true;
}

}  // namespace zeb9::sim
