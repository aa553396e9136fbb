// Runs shader programs on a real Direct3D 9 runtime (Wine's, under Xvfb in CI)
// and reads their results back as exact floats from A32B32G32R32F targets.
//
// A pixel program runs once per case, each case one pixel of a point list whose
// vertices carry the case's v# values (points are not interpolated). A vertex
// program runs once per vertex, each vertex drawn as a point in a viewport of
// its own; a pass-through pixel program copies one output to the target per
// pass, and the written pixel is found by looking for the sentinel's absence.
//
// One device serves the whole process: making it costs about half a second.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "runtime/harness/shader_tokens.hpp"

namespace zeb9::runtime {

using Float4 = std::array<float, 4>;
using Int4 = std::array<std::int32_t, 4>;

// What every run starts from: registers not given here are zero.
struct ShaderConstants {
    std::map<unsigned, Float4> floats;
    std::map<unsigned, Int4> ints;
    std::map<unsigned, bool> bools;
};

enum class TexelFormat { Float32x4, Argb8 };  // A32B32G32R32F, A8R8G8B8
enum class TextureAddress : unsigned { Wrap = 1, Mirror = 2, Clamp = 3 };

// One mip level, point sampled. Texels run x fastest, then y, then z.
struct Texture {
    bool volume = false;
    TexelFormat format = TexelFormat::Float32x4;
    unsigned width = 1;
    unsigned height = 1;
    unsigned depth = 1;
    std::vector<Float4> floats;       // Float32x4: r, g, b, a
    std::vector<std::uint32_t> argb;  // Argb8: 0xAARRGGBB
    TextureAddress address = TextureAddress::Wrap;

    static Texture Float2D(unsigned width, unsigned height, std::vector<Float4> texels);
    static Texture FloatVolume(unsigned width, unsigned height, unsigned depth, std::vector<Float4> texels);
    static Texture Argb2D(unsigned width, unsigned height, std::vector<std::uint32_t> texels);
    static Texture ArgbVolume(unsigned width, unsigned height, unsigned depth, std::vector<std::uint32_t> texels);
};

// v0..v9 of a ps_3_0 program; below ps_3_0 the colours v0 and v1, which the pipeline clamps
// to [0, 1], then the texture coordinates t0..t7.
using PixelInputs = std::array<Float4, 10>;
using VertexInputs = std::array<Float4, 16>;  // v0..v15 of a vertex program

// A texture stage's bump-environment matrix and luminance (texbem, texbeml, bem).
struct BumpEnvironment {
    float m00 = 0, m01 = 0, m10 = 0, m11 = 0;
    float scale = 0, offset = 0;
};

struct PixelRun {
    Tokens program;  // any pixel model
    ShaderConstants constants;
    std::map<unsigned, Texture> textures;      // by sampler number, the texture stage below ps_2_0
    std::map<unsigned, BumpEnvironment> bump;  // by texture stage
    std::vector<PixelInputs> cases;
    unsigned colorOutputs = 1;  // oC0 .. oC(n-1) are read
};

struct PixelOutput {
    // Empty when the pixel was not written (texkill) or the output not read.
    std::array<std::optional<Float4>, 4> color;
    unsigned x = 0;  // the pixel, as vPos sees it
    unsigned y = 0;
};

// A vertex program output by meaning: before vs_3_0 the fixed registers
// (oPos, oFog, oPts, oD#, oT#), in vs_3_0 the o# declared with that usage.
struct VertexOutput {
    enum class Kind { Position, Fog, PointSize, Color, Texcoord, Register } kind = Kind::Position;
    unsigned index = 0;

    static VertexOutput Position() { return {Kind::Position, 0}; }
    static VertexOutput Fog() { return {Kind::Fog, 0}; }
    static VertexOutput PointSize() { return {Kind::PointSize, 0}; }
    static VertexOutput Color(unsigned n) { return {Kind::Color, n}; }
    static VertexOutput Texcoord(unsigned n) { return {Kind::Texcoord, n}; }
    static VertexOutput Register(unsigned n) { return {Kind::Register, n}; }  // vs_3_0 o#
};

struct VertexRun {
    Tokens program;  // vs_1_1, vs_2_0 or vs_3_0
    ShaderConstants constants;
    std::map<unsigned, Texture> textures;  // vs_3_0 samplers s0..s3
    std::vector<VertexInputs> vertices;
    std::vector<VertexOutput> outputs;
};

// [vertex][output]; empty when the point was clipped.
using VertexResults = std::vector<std::vector<std::optional<Float4>>>;

// The four floats a target holds where nothing was drawn.
inline constexpr Float4 kSentinel{-123456.75f, 98765.25f, -4321.125f, 8765.5f};

class RenderHarness {
public:
    // Made on first use; throws std::runtime_error if Direct3D 9 cannot be used.
    static RenderHarness& Shared();

    RenderHarness(const RenderHarness&) = delete;
    RenderHarness& operator=(const RenderHarness&) = delete;
    ~RenderHarness();

    // The HRESULT of creating (then releasing) the program as a vertex or pixel shader.
    long CreateShader(std::span<const std::uint32_t> program);

    // Each throws std::runtime_error naming the failing step. A program with
    // subroutines is created as it is, then rendered in the form that Wine
    // renders right (WithTrailingEmptySubroutine).
    std::vector<PixelOutput> RenderPixels(const PixelRun& run);
    VertexResults RenderVertices(const VertexRun& run);

    unsigned MaxColorOutputs() const;

private:
    RenderHarness();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zeb9::runtime
