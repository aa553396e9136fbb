// render: a picture of what a program computes over a scene.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "cli/render/png_image.hpp"
#include "cli/render/scenes.hpp"
#include "cli/shader/shader_commands.hpp"
#include "cli/shader/shader_source.hpp"

namespace zeb9::sim {

namespace {

// Lets a caller say why on stderr and leave in one statement. The exit code is kShaderUnreadable
// for whatever went wrong, be it an option, the scene or a file that cannot be written.
int Fail(const std::string& message) {
    fmt::print(stderr, "zeb9-sim: {}\n", message);
    return kShaderUnreadable;
}

// The largest difference of one channel between the two pictures.
int Check(const Image& image, const std::string& reference, std::uint32_t tolerance) {
    Image expected;
    std::string error;
    if (!ReadPng(reference, expected, error)) return Fail(error);
    // The loop below indexes both pictures with one i, so unequal sizes must be turned away first
    // or it would read past the end of the smaller one.
    if (expected.width != image.width || expected.height != image.height) {
        fmt::print("{} is {}x{}, the picture {}x{}\n", reference, expected.width, expected.height, image.width,
                   image.height);
        return 1;
    }
    int largest = 0;
    // Both bytes are promoted to int before the subtraction, so 10 against 250 gives -240 and
    // counts as 240 instead of wrapping.
    for (std::size_t i = 0; i < image.rgb.size(); ++i)
        largest = std::max(largest, std::abs(image.rgb[i] - expected.rgb[i]));
    const bool same = static_cast<std::uint32_t>(largest) <= tolerance;
    fmt::print("{} {} the picture: largest channel difference {}, tolerance {}\n", reference,
               same ? "matches" : "does not match", largest, tolerance);
    return same ? 0 : 1;
}

}  // namespace

int ShaderRender(const std::string& argument, const RenderOptions& options) {
    // Equal means both were given or neither was; exactly one of them must be set.
    if (options.output.empty() == options.reference.empty())
        return Fail("render needs either -o OUT.png or --check REFERENCE.png");
    ShaderSource shader;
    std::string error;
    if (!LoadShader(argument, true, shader, error)) return Fail(error);
    const auto program = bytecode::Decode(CodeTokens(shader));
    if (!program.ok()) return Fail(fmt::format("{}: does not decode: {}", argument, DecodeProblem(program.error())));
    std::string scene = options.scene;
    // --scene wins over the table, and a name the table does not list leaves the scene empty,
    // which the next line reports.
    if (scene.empty()) scene = std::string(DefaultScene(argument));
    if (scene.empty()) return Fail(fmt::format("{} needs --scene: one of {}", argument, SceneNames()));
    LightCounts lights;
    // Without --lights the counts keep their defaults, one light of each kind.
    if (!options.lights.empty() && !ParseLightCounts(options.lights, lights)) {
        return Fail(fmt::format("--lights '{}' is not DIRECTIONAL,POINT,SPOT with at most {} in all", options.lights,
                                kMaxLights));
    }
    Image image;
    if (!RenderScene(scene, *program, lights, options.size, image, error)) return Fail(argument + ": " + error);
    if (!options.reference.empty()) return Check(image, options.reference, options.tolerance);
    if (!WritePng(options.output, image, error)) return Fail(error);
    return 0;
}

}  // namespace zeb9::sim
