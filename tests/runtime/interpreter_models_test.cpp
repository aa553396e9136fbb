// The interpreter against Wine's d3d9 on the valid corpus shaders of every model, as the
// replacement programs are proven: each shader runs on the runtime and in the interpreter
// with the same inputs, constants, textures and bump environments, and every output the
// interpreter says the shader writes must hold the same values. The run prints, by model,
// the shaders and cases compared and the shaders the interpreter cannot run alone (gradients).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bytecode/interpreter.hpp"
#include "runtime/harness/render_harness.hpp"
#include "runtime/harness/shader_oracle.hpp"
#include "shader_corpus.hpp"

namespace zeb9::runtime {
namespace {

namespace interp = bytecode::interp;
using bytecode::Opcode;
using bytecode::ShaderKind;
using test::CorpusShader;

// Each case is one pixel or one vertex of a single run, so every shader is rendered once and
// interpreted sixteen times, after one dry run that finds its outputs.
constexpr unsigned kPixelCases = 16;
constexpr unsigned kVertexCases = 16;
constexpr unsigned kTextureSize = 4;

// A linear congruential sequence: the runtime and the interpreter see the same exact values.
struct Values {
    // The whole state of the sequence. Each draw advances it, so the order of the draws decides
    // every value: constants first, then texels, then the inputs of the cases. Adding a draw in
    // between changes everything after it.
    std::uint32_t state;

    // Returns a number in [0, range); range must not be zero. The low bits of such a generator
    // repeat with short periods, so eight of them are dropped before the remainder is taken.
    unsigned Next(unsigned range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    }
    // (k + 0.5) / 16 - 4 in [-4, 4): never on a texel's edge when used as a coordinate.
    float Input() { return (static_cast<float>(Next(128)) + 0.5f) / 16.0f - 4.0f; }
    // From 0.03125 to 0.96875, strictly inside the range to which the pipeline clamps colours, so
    // the shader receives the value the interpreter is given.
    float Colour() { return (static_cast<float>(Next(16)) + 0.5f) / 16.0f; }  // (0, 1)
    float Texel() { return static_cast<float>(Next(32)) / 16.0f - 1.0f; }     // [-1, 1)
    // Vertex constants are positive and small, so that an a0 made from one stays in range.
    float VertexConstant() { return static_cast<float>(Next(47) + 1) / 16.0f; }    // [1/16, 3)
    // Pixel constants may be negative, unlike those for vertex programs, because no address
    // register is made from them here. All are multiples of 1/16 and exact in a float.
    float PixelConstant() { return static_cast<float>(Next(64)) / 16.0f - 2.0f; }  // [-2, 2)
};

// What a run is given, for the runtime and, in its own terms, the interpreter.
struct RunSetup {
    // Filled by MakeSetup. BaseEnvironment turns the constants and the bump stages into the
    // interpreter's form, while the textures reach it through a PointSampler.
    ShaderConstants constants;
    std::map<unsigned, Texture> textures;
    std::map<unsigned, BumpEnvironment> bump;
};

// A volume texture for a volume sampler, and for the stage a ps_1_x 3x3 matrix looks up.
bool UsesVolume(const bytecode::Program& program, const std::vector<Declaration>& declarations, unsigned sampler) {
    // A declaration settles the question at the first match, whatever the instructions do. The
    // scan further down is for programs that declare no such sampler.
    for (const Declaration& d : declarations) {
        if (d.type == RegisterType::Sampler && d.number == sampler) return d.samplerType == 4;
    }
    for (const bytecode::Instruction& instruction : program.instructions) {
        // The stage that is sampled is the destination of the last instruction of the matrix
        // sequence, so a lookup writing t3 makes stage 3 a volume and leaves the stages of the
        // earlier rows 2D.
        const bool lookUp = instruction.opcode == bytecode::ps1::TexM3x3Tex ||
                            instruction.opcode == bytecode::ps1::TexM3x3Spec ||
                            instruction.opcode == bytecode::ps1::TexM3x3VSpec;
        if (program.version.Ps1x() && lookUp && instruction.dst && instruction.dst->number == sampler) return true;
    }
    return false;
}

// Builds the constants, textures and bump stages of one shader and advances the caller's sequence,
// which then goes on to supply the inputs. The same setup must serve both sides, so it is made
// once per shader.
RunSetup MakeSetup(const bytecode::Program& program, const std::vector<Declaration>& declarations, Values& values) {
    RunSetup setup;
    const bool pixel = program.version.kind == ShaderKind::Pixel;
    // Registers are given values whether or not the program names them, so that a relative read
    // also finds known contents. The cap keeps the numbers to c0..c255.
    const std::uint32_t floats = std::min<std::uint32_t>(interp::DefaultFloatConstantCount(program.version), 256);
    for (unsigned n = 0; n < floats; ++n) {
        Float4& c = setup.constants.floats[n];
        for (float& component : c) component = pixel ? values.PixelConstant() : values.VertexConstant();
    }
    if (program.version.major >= 2) {
        for (unsigned n = 0; n < 16; ++n) {
            // As a loop register this means two iterations with aL starting at 0 and stepping by
            // 1; rep uses just the count. The bools alternate, b0 true and b1 false, so that both
            // kinds of static branch can occur.
            setup.constants.ints[n] = {2, 0, 1, 0};
            setup.constants.bools[n] = n % 2 == 0;
        }
    }
    // Samplers: s# from SM2, the texture stages t0..t5 of ps_1_x.
    std::vector<unsigned> samplers;
    // ps_1_x has no sampler declarations to go by, so all six stages get a texture, used or not.
    // Later models get one for each declared sampler.
    if (program.version.Ps1x()) {
        for (unsigned stage = 0; stage < 6; ++stage) samplers.push_back(stage);
    } else {
        for (const Declaration& d : declarations) {
            if (d.type == RegisterType::Sampler) samplers.push_back(d.number);
        }
    }
    for (const unsigned sampler : samplers) {
        const bool volume = UsesVolume(program, declarations, sampler);
        // 16 texels for a 2D texture and 64 for a volume, which must agree with the dimensions
        // passed on below.
        const unsigned count = kTextureSize * kTextureSize * (volume ? kTextureSize : 1);
        std::vector<Float4> texels(count);
        for (Float4& texel : texels) {
            for (float& component : texel) component = values.Texel();
        }
        setup.textures[sampler] = volume ? Texture::FloatVolume(kTextureSize, kTextureSize, kTextureSize, texels)
                                         : Texture::Float2D(kTextureSize, kTextureSize, texels);
    }
    if (program.version.Ps1x()) {
        for (unsigned stage = 0; stage < 6; ++stage) {
            // In the order m00, m01, m10, m11, scale, offset. The matrix is not symmetric, so
            // swapping its rows and columns would show, and all six values are exact in binary.
            setup.bump[stage] = {0.5f, -0.25f, 0.25f, 0.75f, 0.5f, 0.25f};
        }
    }
    return setup;
}

// Point sampling with wrapping, as the runtime does it; a coordinate on a texel's edge,
// where the runtime may round either way, makes the case ambiguous.
struct PointSampler {
    // Borrowed, not owned: the map and the flag must outlive every interpreter run that uses this
    // sampler.
    const std::map<unsigned, Texture>* textures = nullptr;
    // The sampler sets this and never clears it, so one doubtful lookup marks the whole run.
    // Callers therefore supply a fresh false flag for each case.
    bool* ambiguous = nullptr;

    // Maps a coordinate to a texel number in [0, size). For example -0.3 with size 4 wraps to 0.7,
    // scales to 2.8 and selects texel 2.
    unsigned Index(float coordinate, unsigned size) const {
        // NaN and infinity have no texel, and converting them to unsigned would be undefined, so
        // they leave before the arithmetic.
        if (!std::isfinite(coordinate)) {
            *ambiguous = true;
            return 0;
        }
        const float scaled = (coordinate - std::floor(coordinate)) * static_cast<float>(size);
        // The margin is a thousandth of a texel. It also catches values next to 0 and next to
        // size, where the two sides could land on opposite ends of the texture.
        if (std::fabs(scaled - std::round(scaled)) < 1e-3f) *ambiguous = true;
        // A tiny negative coordinate can round to exactly 1 after the subtraction, which scales to
        // size itself; the minimum keeps the index inside the texture.
        return std::min(static_cast<unsigned>(scaled), size - 1);
    }

    interp::Float4 operator()(const interp::SampleRequest& request) const {
        const auto it = textures->find(request.sampler);
        if (it == textures->end()) {
            *ambiguous = true;  // the runtime's unbound texture
            return {};
        }
        // Reads the float texels, so every texture in the map has to be in the Float32x4 format,
        // as MakeSetup makes them.
        const Texture& texture = it->second;
        const unsigned x = Index(request.coords[0], texture.width);
        const unsigned y = Index(request.coords[1], texture.height);
        // The third coordinate is ignored for a 2D texture, so an edge or a NaN in it does not
        // make the case ambiguous.
        const unsigned z = texture.volume ? Index(request.coords[2], texture.depth) : 0;
        // With size 4 throughout, x = 1, y = 2, z = 3 gives (3 * 4 + 2) * 4 + 1 = 57. The widening
        // of z makes the whole sum size_t.
        return texture.floats[(std::size_t{z} * texture.height + y) * texture.width + x];
    }
};

// Holds what is the same for all cases of a shader. The callers add the inputs, and then a sampler
// with the flag of that case.
interp::Environment BaseEnvironment(const RunSetup& setup) {
    interp::Environment environment;
    for (const auto& [n, value] : setup.constants.floats) environment.Const(n, value);
    for (const auto& [n, value] : setup.constants.ints) environment.Int(n, value);
    for (const auto& [n, value] : setup.constants.bools) environment.Bool(n, value);
    for (const auto& [stage, b] : setup.bump) {
        environment.bump[stage] = {b.m00, b.m01, b.m10, b.m11, b.scale, b.offset};
    }
    return environment;
}

// The GPU fuses multiplies and adds and approximates the transcendental functions.
bool Close(float rendered, float interpreted, float tolerance) {
    // NaN matches only NaN. It has to be handled first, because every ordinary comparison with it
    // is false.
    if (std::isnan(rendered) || std::isnan(interpreted)) return std::isnan(rendered) && std::isnan(interpreted);
    // An approximated reciprocal or power may stop at a huge finite number where the interpreter
    // overflows, so any magnitude above 1e30 is accepted for an infinity, whatever its sign.
    if (std::isinf(interpreted)) return rendered == interpreted || std::fabs(rendered) > 1e30f;
    // Relative above 1 and absolute below it: with a tolerance of 1e-5, an expected 100 allows
    // 1e-3 and an expected 0.01 allows 1e-5. A rendered infinity against a finite value does not
    // match.
    return std::fabs(rendered - interpreted) <= tolerance * std::max(1.0f, std::fabs(interpreted));
}

// One such instruction anywhere loosens the tolerance of the whole shader from 1e-5 to 2e-3, since
// its error can flow into any later result.
bool Approximate(const bytecode::Program& program) {
    for (const bytecode::Instruction& instruction : program.instructions) {
        switch (instruction.opcode) {
            case Opcode::Exp:
            case Opcode::ExpP:
            case Opcode::Log:
            case Opcode::LogP:
            case Opcode::Lit:
            case Opcode::Pow:
            case Opcode::SinCos:
            case Opcode::Rcp:
            case Opcode::Rsq:
            case Opcode::Nrm: return true;
            default: break;
        }
    }
    return false;
}

// Counts for one shader model. A shader that could not be rendered is a test failure and is
// counted in none of these.
struct Tally {
    int shaders = 0;
    int cases = 0;
    int ambiguous = 0;  // cases whose texture coordinates lay on an edge, or clipped points
    int notRun = 0;     // shaders the interpreter cannot run for one pixel or vertex
    int pinned = 0;     // vertex shaders run with their position pinned
};

// The column widths of the heading and of the rows must be kept equal. The map's order lists the
// models alphabetically.
void Print(const char* title, const std::map<std::string, Tally>& tallies) {
    std::printf("%s\n%-8s %8s %7s %6s %10s %8s\n", title, "model", "shaders", "pinned", "cases", "not shown",
                "not run");
    for (const auto& [model, t] : tallies) {
        std::printf("%-8s %8d %7d %6d %10d %8d\n", model.c_str(), t.shaders, t.pinned, t.cases, t.ambiguous, t.notRun);
    }
}

// Shaders whose result on Wine's d3d9 is not Direct3D 9's, by name and the model's rule.
struct WineDifference {
    // Shader names separated by spaces. They are compared as whole words, so a name that merely
    // begins like a listed one is not matched.
    std::string_view names;
    std::string_view why;
};

// Both rendering tests count these shaders as not run. WineDifferencesNameCorpusShaders checks
// that each name still exists, since a renamed shader would otherwise quietly drop out of the
// list's effect.
const WineDifference kWineDifferences[] = {
    {"ps_1_1/kill-and-reg2gb ps_1_2/kill-and-reg2gb ps_1_3/kill-and-reg2gb",
     "below ps_1_4 texkill tests the stage's texture coordinates; Wine tests the t register, which a texcoord "
     "before it has clamped"},
    {"ps_3_0/packed-inputs", "Wine 8 links only the last declaration of an input register that holds several"},
    {"ps_1_1/matrix-3x3-vspec ps_1_2/matrix-3x3-vspec ps_1_3/matrix-3x3-vspec",
     "texm3x3vspec looks up R = 2 N (N.E) / (N.N) - E; Wine normalises N and E first, which changes R's length, "
     "seen by a volume texture, and not its direction, all that a cube map sees"},
    {"vs_2_x/predicates-and-breaks vs_3_0/indexed-outputs",
     "breakp and callnz on p0 are vertex shader instructions from vs_2_x; Wine 8 draws nothing from a vertex "
     "program with either"},
};

// Returns the entry that lists the shader, or null when it is to be compared. The pointer is into
// the static table and stays valid.
const WineDifference* Differs(const CorpusShader& shader) {
    for (const WineDifference& difference : kWineDifferences) {
        std::istringstream names{std::string(difference.names)};
        for (std::string name; names >> name;) {
            if (name == shader.name) return &difference;
        }
    }
    return nullptr;
}

// The harness has no cube textures.
bool SamplesCube(const std::vector<Declaration>& declarations) {
    return std::any_of(declarations.begin(), declarations.end(),
                       [](const Declaration& d) { return d.type == RegisterType::Sampler && d.samplerType == 3; });
}

bool Runnable(const CorpusShader& shader, ShaderKind kind) {
    // These have to be turned away before decoding, as DecodeOrThrow throws on a stream it cannot
    // read.
    if (!shader.valid || shader.rule == "version") return false;
    const bytecode::Program program = DecodeOrThrow(shader.tokens);
    return program.version.kind == kind;
}

// A dry run: which outputs the shader writes, or why the interpreter cannot run it.
interp::Execution DryRun(const bytecode::Program& program, interp::Environment environment,
                         const std::map<unsigned, Texture>& textures) {
    // The edge flag is dropped because the dry run's values are not compared. The environment is a
    // copy, so setting its sampler here does not reach the caller.
    bool ignored = false;
    environment.sampler = PointSampler{&textures, &ignored};
    return interp::Run(program, environment);
}

void ExpectOutput(const CorpusShader& shader, unsigned n, const interp::OutputRegister& output, const Float4& rendered,
                  bool clampColour, float tolerance) {
    for (std::size_t c = 0; c < 4; ++c) {
        // Components the interpreter did not write have no defined value to compare. A mask of 5,
        // for example, checks x and z.
        if ((output.writtenMask & (1u << c)) == 0) continue;
        float expected = output.value[c];
        // Needed for vertex colours before vs_3_0, which the pipeline clamps on the way to the
        // pixel program that reads them back, while the interpreter reports them as computed.
        if (clampColour) expected = std::clamp(expected, 0.0f, 1.0f);
        EXPECT_PRED3(Close, rendered[c], expected, tolerance)
            << shader.name << " case " << n << " " << output.name << "."
            << "xyzw"[c];
    }
}

TEST(InterpreterModels, PixelShadersOfEveryModelRenderAsInterpreted) {
    RenderHarness& harness = RenderHarness::Shared();
    std::map<std::string, Tally> tallies;
    for (const CorpusShader& shader : test::ShaderCorpus()) {
        if (!Runnable(shader, ShaderKind::Pixel)) continue;
        const bytecode::Program program = DecodeOrThrow(shader.tokens);
        const std::vector<Declaration> declarations = Declarations(shader.tokens);
        // Taken before any shader is skipped, so a model appears in the table even when none of
        // its shaders was run.
        Tally& tally = tallies[shader.model];
        if (SamplesCube(declarations)) {
            ++tally.notRun;
            continue;
        }
        // Seeding by name makes a shader's values independent of its place in the corpus, so
        // adding other shaders does not change them.
        Values values{static_cast<std::uint32_t>(std::hash<std::string>{}(shader.name))};
        const RunSetup setup = MakeSetup(program, declarations, values);
        const bool sm3 = program.version.major == 3;
        const bool below14 = program.version.Ps1x() && program.version.minor < 4;
        if (Differs(shader)) {
            ++tally.notRun;
            continue;
        }

        PixelRun run;
        run.program = shader.tokens;
        run.constants = setup.constants;
        run.textures = setup.textures;
        run.bump = setup.bump;
        for (unsigned n = 0; n < kPixelCases; ++n) {
            PixelInputs inputs{};
            for (std::size_t r = 0; r < inputs.size(); ++r) {
                // Below ps_3_0 the first two inputs are the clamped colours and the other eight
                // are texture coordinates; in ps_3_0 all ten are plain v# registers.
                for (float& component : inputs[r]) component = !sm3 && r < 2 ? values.Colour() : values.Input();
                // Wine's texcoord keeps the coordinate's w, clamped, where Direct3D 9 gives 1.
                if (below14 && r >= 2) inputs[r][3] = 1.0f;
            }
            run.cases.push_back(inputs);
        }

        const auto environmentOf = [&](const PixelInputs& inputs, unsigned x, unsigned y) {
            interp::Environment environment = BaseEnvironment(setup);
            // ps_3_0 inputs are matched by register number. Earlier models are matched by meaning,
            // with t0..t7 taken from elements 2 to 9 of the case.
            if (sm3) {
                for (std::uint32_t r = 0; r < inputs.size(); ++r) environment.Input(r, inputs[r]);
            } else {
                environment.Input(Usage::Color, 0, inputs[0]).Input(Usage::Color, 1, inputs[1]);
                for (std::uint8_t t = 0; t < 8; ++t) environment.Input(Usage::TexCoord, t, inputs[2u + t]);
            }
            // The pixel a case lands on is known only after rendering, so the dry run passes 0, 0
            // and the comparison passes the place the harness reports.
            environment.position = {static_cast<float>(x), static_cast<float>(y), 0, 0};
            environment.face = 1.0f;
            return environment;
        };

        const interp::Execution dry = DryRun(program, environmentOf(run.cases[0], 0, 0), setup.textures);
        if (!dry.ok()) {
            // An unsupported instruction is the one accepted reason not to run. Any other error
            // stops the whole test here, including the shaders still to come.
            ASSERT_EQ(dry.error->kind, interp::ErrorKind::UnsupportedInstruction)
                << shader.name << ": " << dry.error->message;
            ++tally.notRun;
            continue;
        }
        for (const interp::OutputRegister& output : dry.outputs) {
            // The harness reads a leading run of targets, so the count is the highest output
            // number plus one: a shader writing oC0 and oC2 asks for three.
            if (output.type == RegisterType::ColorOut) run.colorOutputs = std::max(run.colorOutputs, output.number + 1);
        }
        ASSERT_LE(run.colorOutputs, harness.MaxColorOutputs()) << shader.name;

        std::vector<PixelOutput> rendered;
        try {
            // A throw fails this shader alone, and the loop goes on with the next one.
            rendered = harness.RenderPixels(run);
        } catch (const std::exception& error) {
            ADD_FAILURE() << shader.name << ": " << error.what();
            continue;
        }
        ASSERT_EQ(rendered.size(), run.cases.size());
        ++tally.shaders;
        const float tolerance = Approximate(program) ? 2e-3f : 1e-5f;
        for (unsigned n = 0; n < kPixelCases; ++n) {
            bool ambiguous = false;
            interp::Environment environment = environmentOf(run.cases[n], rendered[n].x, rendered[n].y);
            environment.sampler = PointSampler{&setup.textures, &ambiguous};
            const interp::Execution execution = interp::Run(program, environment);
            // Checked before anything is asserted, because a wrong texel may change every result,
            // even whether the pixel is killed.
            if (ambiguous) {
                ++tally.ambiguous;
                continue;
            }
            ASSERT_TRUE(execution.ok()) << shader.name << ": " << execution.error->message;
            ++tally.cases;
            if (execution.discarded) {
                // A killed pixel leaves the sentinel in the target, which the harness reports as
                // an empty colour.
                EXPECT_FALSE(rendered[n].color[0].has_value()) << shader.name << " case " << n << " is not killed";
                continue;
            }
            for (const interp::OutputRegister& output : execution.outputs) {
                if (output.type != RegisterType::ColorOut) continue;  // oDepth is not read back
                // Also empty for an output that the dry run did not show, since colorOutputs was
                // fixed from the first case; such a case is reported as a failure.
                const std::optional<Float4>& colour = rendered[n].color[output.number];
                if (!colour) {
                    ADD_FAILURE() << shader.name << " case " << n << ": " << output.name << " not written";
                    continue;
                }
                ExpectOutput(shader, n, output, *colour, false, tolerance);
            }
        }
    }
    Print("pixel shaders rendered as interpreted", tallies);
}

std::optional<VertexOutput> Meaning(const interp::OutputRegister& output) {
    switch (output.type) {
        case RegisterType::RastOut:
            if (output.number == 0) return VertexOutput::Position();
            if (output.number == 1) return VertexOutput::Fog();
            return VertexOutput::PointSize();
        case RegisterType::AttrOut: return VertexOutput::Color(output.number);
        // One register type serves both o# and oT#. The vertex test replaces this answer with a
        // texcoord for models before vs_3_0.
        case RegisterType::Output: return VertexOutput::Register(output.number);  // vs_3_0 o#, = oT# before
        default: return std::nullopt;
    }
}

// A vs_3_0 output the harness reads through a copy: the position, fog and point size, and
// a register holding several declarations.
bool NeedsCopy(const std::vector<Declaration>& declarations, unsigned number) {
    // Counts the declarations that share the register: o1 declared as one texcoord in xy and
    // another in zw gives two, and so needs a copy.
    int parts = 0;
    bool special = false;
    for (const Declaration& d : declarations) {
        if (d.type != RegisterType::Output || d.number != number) continue;
        ++parts;
        special = special || d.usage == Usage::Position || d.usage == Usage::PositionT || d.usage == Usage::Fog ||
                  d.usage == Usage::PSize;
    }
    return parts > 1 || special;
}

// The program with its position pinned to the middle of its tile, so that no point is clipped,
// and the position it computes written to a spare output that is read like the others. None
// when the program declares no position or writes its outputs by index.
std::optional<Tokens> PositionPinned(const Tokens& tokens, const bytecode::Program& program,
                                     const std::vector<Declaration>& declarations) {
    const bool sm3 = program.version.major == 3;
    std::optional<unsigned> position;
    // Before vs_3_0 the position is fixed as register 0 of the RastOut type; in vs_3_0 it must be
    // found among the declarations.
    if (!sm3) position = 0;
    for (const Declaration& d : declarations) {
        if (sm3 && d.type == RegisterType::Output && d.usage == Usage::Position && d.usageIndex == 0) {
            position = d.number;
        }
    }
    if (!position) return std::nullopt;
    CopiedOutput copied;
    try {
        copied = WithOutputCopied(tokens, sm3 ? RegisterType::Output : RegisterType::RastOut, *position);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    // Decoded again because the copy inserts instructions, so offsets taken from the original
    // program would point to the wrong tokens.
    const bytecode::Program decoded = DecodeOrThrow(copied.tokens);
    // The pinned position's constant: one the program neither names nor reaches by an index.
    std::vector<bool> named(256 + 16, false);
    // The main program ends at the first ret or label, or at the end token if there is neither.
    // The pinning move must go in before that point, or it would be skipped or land in a
    // subroutine.
    std::size_t mainEnd = decoded.endOffset;
    for (const bytecode::Instruction& instruction : decoded.instructions) {
        if ((instruction.opcode == Opcode::Ret || instruction.opcode == Opcode::Label) &&
            mainEnd == decoded.endOffset) {
            mainEnd = instruction.offset;
        }
        std::vector<std::pair<std::uint32_t, bool>> constants;
        if (instruction.dst && instruction.dst->type == RegisterType::Const)
            constants.emplace_back(instruction.dst->number, false);
        for (const bytecode::Source& source : instruction.src) {
            if (source.type == RegisterType::Const) constants.emplace_back(source.number, source.relative.has_value());
        }
        for (const auto& [number, relative] : constants) {
            // A plain c20 marks c20 to c23, as a matrix instruction reads up to four rows. A
            // relative c20 marks c12 to c31 to allow for the index. The maximum keeps the unsigned
            // subtraction from wrapping for numbers below 8.
            const std::uint32_t low = relative ? std::max<std::uint32_t>(number, 8) - 8 : number;
            for (std::uint32_t n = low; n < std::min<std::uint32_t>(number + (relative ? 12 : 4), 256); ++n)
                named[n] = true;
        }
    }
    unsigned pin = 255;
    while (pin > 0 && named[pin]) --pin;
    // The search also stops at c0, so c0 itself must still be tested before it is taken.
    if (named[pin]) return std::nullopt;
    // Only used to assemble the two extra instructions. Their version token is discarded, so a
    // vs_2_x program keeps its own.
    const std::string model = sm3 ? "vs_3_0" : program.version.major == 2 ? "vs_2_0" : "vs_1_1";
    const std::string target = sm3 ? "o" + std::to_string(*position) : "oPos";
    const std::string constant = "c" + std::to_string(pin);
    // The point 0, 0, 0.5, 1 is the centre of the viewport, halfway in depth, which lies within
    // the clip volume.
    const Tokens extra =
        AssembleOrThrow(model + "\ndef " + constant + ", 0, 0, 0.5, 1\nmov " + target + ", " + constant + "\n");
    const auto definition = extra.begin() + 1;  // version, def (6), mov, end
    // A def takes six tokens: the opcode, the destination and four floats.
    const auto move = definition + 6;
    // The order is version, new def, main program, pinning move, and then any ret, subroutines and
    // the end token. The move comes last in the main program so that it overrides the position
    // written there, whose value has already gone to the spare output.
    Tokens pinned{copied.tokens.front()};
    pinned.insert(pinned.end(), definition, move);
    pinned.insert(pinned.end(), copied.tokens.begin() + 1,
                  copied.tokens.begin() + static_cast<std::ptrdiff_t>(mainEnd));
    pinned.insert(pinned.end(), move, extra.end() - 1);
    pinned.insert(pinned.end(), copied.tokens.begin() + static_cast<std::ptrdiff_t>(mainEnd), copied.tokens.end());
    return pinned;
}

TEST(InterpreterModels, VertexShadersOfEveryModelRenderAsInterpreted) {
    RenderHarness& harness = RenderHarness::Shared();
    std::map<std::string, Tally> tallies;
    for (const CorpusShader& shader : test::ShaderCorpus()) {
        if (!Runnable(shader, ShaderKind::Vertex)) continue;
        const bytecode::Program decoded = DecodeOrThrow(shader.tokens);
        const std::vector<Declaration> declarations = Declarations(shader.tokens);
        Tally& tally = tallies[shader.model];
        Values values{static_cast<std::uint32_t>(std::hash<std::string>{}(shader.name))};
        const RunSetup setup = MakeSetup(decoded, declarations, values);
        const bool sm3 = decoded.version.major == 3;
        if (SamplesCube(declarations) || Differs(shader)) {
            ++tally.notRun;
            continue;
        }

        // The pinned program is what both run; its position is read from the spare output.
        const std::optional<Tokens> pinned = PositionPinned(shader.tokens, decoded, declarations);
        // Refers into pinned or into the corpus. Both outlive this pass of the loop, and the run
        // and the interpreter take the same tokens from it.
        const Tokens& tokens = pinned ? *pinned : shader.tokens;
        const bytecode::Program program = DecodeOrThrow(tokens);

        VertexRun run;
        run.program = tokens;
        run.constants = setup.constants;
        run.textures = setup.textures;
        for (unsigned n = 0; n < kVertexCases; ++n) {
            VertexInputs inputs{};
            for (Float4& input : inputs) {
                for (float& component : input) component = values.Input();
            }
            run.vertices.push_back(inputs);
        }
        const auto environmentOf = [&](const VertexInputs& inputs) {
            interp::Environment environment = BaseEnvironment(setup);
            for (std::uint32_t r = 0; r < inputs.size(); ++r) environment.Input(r, inputs[r]);
            return environment;
        };

        const interp::Execution dry = DryRun(program, environmentOf(run.vertices[0]), setup.textures);
        if (!dry.ok()) {
            ASSERT_EQ(dry.error->kind, interp::ErrorKind::UnsupportedInstruction)
                << shader.name << ": " << dry.error->message;
            ++tally.notRun;
            continue;
        }
        // Whether a spare output is left to read the fog and point size through.
        std::size_t used = 0;
        // Counted on the pinned program, so the output already spent on the position is included.
        // A vs_3_0 register with several declarations counts more than once, which can only make
        // the answer more cautious.
        if (sm3) {
            for (const Declaration& d : Declarations(tokens)) used += d.type == RegisterType::Output ? 1 : 0;
        } else {
            for (const interp::OutputRegister& output : dry.outputs) used += output.type == RegisterType::Output;
        }
        // There are twelve o# registers in vs_3_0 and eight oT# before it; one must remain free
        // for the harness's own copy.
        const bool spare = pinned && used < (sm3 ? 12u : 8u);
        // Runs parallel to run.outputs: entry k of both describes the same output, so they must be
        // filled together. The pointers are into dry.outputs, which must stay unchanged while they
        // are used.
        std::vector<const interp::OutputRegister*> read;
        for (const interp::OutputRegister& output : dry.outputs) {
            std::optional<VertexOutput> meaning = Meaning(output);
            if (!meaning) continue;
            const bool position = sm3 ? output.usage == Usage::Position && output.usageIndex == 0
                                      : output.type == RegisterType::RastOut && output.number == 0;
            if (position) continue;  // pinned, or with no spare output to be read through
            // Read through a copy into a spare output.
            if (!spare && (sm3 ? NeedsCopy(declarations, output.number) : output.type == RegisterType::RastOut)) {
                continue;
            }
            // This also covers the spare output that carries the computed position before vs_3_0,
            // which is how the position gets compared.
            if (!sm3 && output.type == RegisterType::Output) meaning = VertexOutput::Texcoord(output.number);
            if (!sm3 && output.type == RegisterType::AttrOut && output.number > 1) continue;
            run.outputs.push_back(*meaning);
            read.push_back(&output);
        }

        VertexResults rendered;
        try {
            rendered = harness.RenderVertices(run);
        } catch (const std::exception& error) {
            ADD_FAILURE() << shader.name << ": " << error.what();
            continue;
        }
        ASSERT_EQ(rendered.size(), run.vertices.size());
        ++tally.shaders;
        if (pinned) ++tally.pinned;
        const int casesBefore = tally.cases;
        const float tolerance = Approximate(program) ? 2e-3f : 1e-5f;
        for (unsigned n = 0; n < kVertexCases; ++n) {
            bool ambiguous = false;
            interp::Environment environment = environmentOf(run.vertices[n]);
            environment.sampler = PointSampler{&setup.textures, &ambiguous};
            const interp::Execution execution = interp::Run(program, environment);
            // A point that was clipped has no values at all. Leaving such cases out is also what
            // makes it valid to dereference the results below.
            const bool clipped = std::any_of(rendered[n].begin(), rendered[n].end(),
                                             [](const std::optional<Float4>& value) { return !value.has_value(); });
            if (ambiguous || clipped) {
                ++tally.ambiguous;
                continue;
            }
            ASSERT_TRUE(execution.ok()) << shader.name << ": " << execution.error->message;
            ++tally.cases;
            for (std::size_t k = 0; k < read.size(); ++k) {
                // Looked up afresh by type and number, because a branch may keep this vertex from
                // writing an output that the dry run's vertex wrote.
                const interp::OutputRegister* output = execution.Find(read[k]->type, read[k]->number);
                if (output == nullptr) continue;  // not written on this case's path
                ExpectOutput(shader, n, *output, *rendered[n][k], !sm3 && output->type == RegisterType::AttrOut,
                             tolerance);
            }
        }
        // Points out a shader that was rendered but had every case ambiguous or clipped, which
        // would otherwise pass without having compared anything.
        if (tally.cases == casesBefore)
            std::printf("%s: no case shown%s\n", shader.name.c_str(), pinned ? "" : " (not pinned)");
    }
    Print("vertex shaders rendered as interpreted", tallies);
}

// Each listed difference names valid corpus shaders; the run prints them with the rule.
TEST(InterpreterModels, WineDifferencesNameCorpusShaders) {
    for (const WineDifference& difference : kWineDifferences) {
        std::istringstream names{std::string(difference.names)};
        for (std::string name; names >> name;) {
            const auto& corpus = test::ShaderCorpus();
            const auto found = std::find_if(corpus.begin(), corpus.end(),
                                            [&](const CorpusShader& shader) { return shader.name == name; });
            // Must stop the test on failure, as the next line dereferences the iterator.
            ASSERT_NE(found, corpus.end()) << name;
            // An invalid shader is never run by the other tests, so listing one as a difference
            // would have no meaning.
            EXPECT_TRUE(found->valid) << name;
            std::printf("not compared: %s\n", name.c_str());
        }
        std::printf("  because %s\n", std::string(difference.why).c_str());
    }
}

}  // namespace
}  // namespace zeb9::runtime
