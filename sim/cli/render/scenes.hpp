// The scenes `shader render` draws a program over. Each fixes everything the program reads
// but the program itself: the inputs of every pixel or vertex, the application's constants,
// the textures, and which output becomes the picture.
//
//   light-loop-sphere      a unit sphere seen from +z, one pixel program run per pixel with
//                          the normal in TEXCOORD0 and the position in TEXCOORD1; light slots
//                          c(7k)..c(7k+6) filled with the directional lights first, then the
//                          point lights, then the spot lights, their counts in i0, i1 and i2
//                          and the first point and spot slots in c63.x and c57.x.
//   unrolled-light-sphere  the same sphere and lights, the counts in c56.x (all), c64.x
//                          (directional) and c57.x (directional and point).
//   two-light-sphere       the sphere for a vertex program run once per pixel: light 0
//                          directional, light 1 a spot light; the picture is COLOR0 + COLOR1.
//   grid                   a vertex program run once per vertex of a grid mesh, one pixel per
//                          vertex: POSITION0.xy the grid coordinates, a rolling height field
//                          and NORMAL0 pattern; the picture is oD0.
//   volume-quad            a pixel program over a quad with TEXCOORD0 from (0, 0) to (1, 1),
//                          a 2D texture on s0 and volume textures on s1 and s3; the picture is oC0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bytecode/decoder.hpp"
#include "cli/render/png_image.hpp"

namespace zeb9::sim {

struct LightCounts {
    std::uint32_t directional = 1;
    std::uint32_t point = 1;
    std::uint32_t spot = 1;
};

// At most this many lights in all: the programs' eight slots.
inline constexpr std::uint32_t kMaxLights = 8;

// "2,1,1" -> counts; false when malformed or more than kMaxLights in all.
bool ParseLightCounts(const std::string& text, LightCounts& counts);

// The scene a library program is drawn over, or empty.
std::string_view DefaultScene(std::string_view programName);

// Draws `program` over the scene; false with `error` set for an unknown scene, a program of
// the wrong kind, or a run that stops.
bool RenderScene(std::string_view scene, const bytecode::Program& program, const LightCounts& lights,
                 std::uint32_t size, Image& image, std::string& error);

// "light-loop-sphere, unrolled-light-sphere, ..."
std::string SceneNames();

}  // namespace zeb9::sim
