// run and compare: programs through the interpreter.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "bytecode/disassembler.hpp"
#include "cli/shader/environment.hpp"
#include "cli/shader/shader_commands.hpp"
#include "cli/shader/shader_source.hpp"

namespace zeb9::sim {

namespace {

using namespace bytecode;

// The program of a file or a library program's name; false after printing why not.
bool LoadProgram(const std::string& argument, Program& program) {
    ShaderSource shader;
    std::string error;
    if (!LoadShader(argument, true, shader, error)) {
        fmt::print(stderr, "zeb9-sim: {}\n", error);
        return false;
    }
    auto decoded = Decode(CodeTokens(shader));
    if (!decoded.ok()) {
        fmt::print(stderr, "zeb9-sim: {}: does not decode: {}\n", argument, DecodeProblem(decoded.error()));
        return false;
    }
    // Assigned only once reading and decoding have both succeeded, so on false the caller's
    // program is unchanged.
    program = std::move(decoded.value());
    return true;
}

std::string RunError(const interp::Error& error) {
    // The interpreter's words name the token.
    return fmt::format("{} [{}]", error.message, interp::ErrorKindName(error.kind));
}

// Largest differences of one output component over the runs.
struct Difference {
    // The two maxima are kept independently and can come from different runs.
    double absolute = 0;
    double relative = 0;
    bool written = false;  // by either program in some run
    bool onlyOne = false;  // by one program only
};

// Widens the maxima by one pair of values. Two NaNs count as agreement and leave the record as it
// is.
void Account(Difference& difference, float a, float b) {
    if (std::isnan(a) && std::isnan(b)) return;
    // Also catches equal infinities, whose subtraction below would give NaN, and 0 against -0.
    if (a == b) return;
    const double absolute = std::isnan(a) || std::isnan(b) ? INFINITY : std::fabs(static_cast<double>(a) - b);
    // The larger magnitude is the scale, so for ordinary numbers it does not matter which program
    // comes first: 2 and 2.5 differ by 0.5 absolute and 0.5 / 2.5 = 0.2 relative.
    const double scale = std::max(std::fabs(static_cast<double>(a)), std::fabs(static_cast<double>(b)));
    difference.absolute = std::max(difference.absolute, absolute);
    difference.relative = std::max(difference.relative, scale > 0 ? absolute / scale : INFINITY);
}

// What an output means, so that a vs_3_0 o# meets the oPos, oD# or oT# of a lower model.
std::string Semantic(const interp::OutputRegister& output) {
    // A declared usage wins over the register type. The names built below must be spelled as
    // UsageName spells them, or outputs of different models would not meet under one key in
    // ShaderCompare.
    if (output.usage)
        return fmt::format("{}{}", UsageName(static_cast<std::uint8_t>(*output.usage)), output.usageIndex);
    switch (output.type) {
        case RegisterType::RastOut: return output.number == 0 ? "position0" : output.number == 1 ? "fog0" : "psize0";
        case RegisterType::AttrOut: return fmt::format("color{}", output.number);
        case RegisterType::Output: return fmt::format("texcoord{}", output.number);
        // Other register types go by their own name.
        default: return output.name;
    }
}

}  // namespace

// Returns 2 when the program or the input file cannot be read, 1 when the run stops with an error
// and 0 otherwise.
int ShaderRun(const std::string& file, const std::string& inputFile) {
    Program program;
    if (!LoadProgram(file, program)) return kShaderUnreadable;
    interp::Environment environment;
    // Set before the input file is read, so a run without one has a sampler too.
    environment.sampler = CoordinateTexel;
    if (!inputFile.empty()) {
        std::string error;
        if (!ReadEnvironment(inputFile, environment, error)) {
            fmt::print(stderr, "zeb9-sim: {}\n", error);
            return kShaderUnreadable;
        }
    }
    const interp::Execution execution = interp::Run(program, environment);
    if (!execution.ok()) {
        fmt::print(stderr, "zeb9-sim: {}: the run stopped: {}\n", file, RunError(*execution.error));
        return 1;
    }
    for (const interp::OutputRegister& output : execution.outputs) {
        std::vector<std::string> values;
        for (int k = 0; k < 4; ++k) {
            // Unwritten components are left out: a mask of binary 0101 prints elements 0 and 2,
            // the ones MaskText stands for before the equals sign.
            if ((output.writtenMask >> k) & 1)
                values.push_back(fmt::format("{}", output.value[static_cast<std::size_t>(k)]));
        }
        fmt::print("{}.{} = {}\n", output.name, MaskText(output.writtenMask), fmt::join(values, " "));
    }
    // A discard does not hold back the outputs, which are already printed above.
    if (execution.discarded) fmt::print("the pixel is discarded (texkill)\n");
    fmt::print("{} instructions executed\n", execution.instructionsExecuted);
    return 0;
}

int ShaderCompare(const std::string& first, const std::string& second, const CompareOptions& options) {
    Program programs[2];
    if (!LoadProgram(first, programs[0]) || !LoadProgram(second, programs[1])) return kShaderUnreadable;
    // The kinds must agree, but the models may differ; Semantic bridges their output names.
    if (programs[0].version.kind != programs[1].version.kind) {
        fmt::print(stderr, "zeb9-sim: {} is a {} program and {} a {} program\n", first, ModelName(programs[0].version),
                   second, ModelName(programs[1].version));
        return kShaderUnreadable;
    }
    ReadRegisters registers;
    // Collected over both programs into one set, so the environments are made with the registers
    // of either in view.
    for (const Program& program : programs) CollectReadRegisters(program, registers);

    std::map<std::string, std::array<Difference, 4>> differences;
    std::size_t failedRuns = 0;
    std::string firstFailure;
    for (std::uint32_t run = 0; run < options.runs; ++run) {
        // Both programs run on the same environment, so a difference in the outputs comes from the
        // programs and not from their inputs.
        const interp::Environment environment = RandomEnvironment(registers, options.seed, run);
        const interp::Execution a = interp::Run(programs[0], environment);
        const interp::Execution b = interp::Run(programs[1], environment);
        if (!a.ok() || !b.ok()) {
            // Stopping with the same kind of error counts as agreement: the run is skipped and
            // adds nothing to the table.
            if (!a.ok() && !b.ok() && a.error->kind == b.error->kind) continue;
            // Only the first such run is put into words; later ones just raise the count.
            if (failedRuns++ == 0) {
                firstFailure = fmt::format("run {}: {} {}, {} {}", run, first, a.ok() ? "ran" : RunError(*a.error),
                                           second, b.ok() ? "ran" : RunError(*b.error));
            }
            continue;
        }
        // Pairs the outputs by meaning. The pointers lead into a and b and last for this run only;
        // an output that one program lacks leaves its side null.
        std::map<std::string, std::pair<const interp::OutputRegister*, const interp::OutputRegister*>> byName;
        for (const auto& output : a.outputs) byName[Semantic(output)].first = &output;
        for (const auto& output : b.outputs) byName[Semantic(output)].second = &output;
        for (const auto& [name, pair] : byName) {
            std::array<Difference, 4>& row = differences[name];
            for (std::size_t k = 0; k < 4; ++k) {
                const bool inA = pair.first != nullptr && ((pair.first->writtenMask >> k) & 1);
                const bool inB = pair.second != nullptr && ((pair.second->writtenMask >> k) & 1);
                row[k].written = row[k].written || inA || inB;
                // Once set this stays set, so a single run is enough to report the component as
                // written by one program only.
                if (inA != inB) row[k].onlyOne = true;
                if (inA && inB) Account(row[k], pair.first->value[k], pair.second->value[k]);
            }
        }
    }

    fmt::print("{} against {}: {} runs from seed {}, tolerance {}\n", first, second, options.runs, options.seed,
               options.tolerance);
    fmt::print("{:<10}  {:<9}  {:>14}  {:>14}\n", "output", "component", "max abs diff", "max rel diff");
    bool beyond = failedRuns > 0;
    for (const auto& [name, row] : differences) {
        for (unsigned k = 0; k < 4; ++k) {
            const Difference& d = row[k];
            // Components that neither program wrote in a compared run get no row.
            if (!d.written) continue;
            if (d.onlyOne) {
                fmt::print("{:<10}  {:<9}  written by one program only\n", name, ComponentLetter(k));
                beyond = true;
                continue;
            }
            fmt::print("{:<10}  {:<9}  {:>14.6g}  {:>14.6g}\n", name, ComponentLetter(k), d.absolute, d.relative);
            // Both differences must exceed the tolerance. With 0.001, the values 1000 and 1000.01
            // pass, as the relative difference is about 0.00001, and so do 0.000001 and 0.000002,
            // as the absolute one is 0.000001.
            if (d.absolute > options.tolerance && d.relative > options.tolerance) beyond = true;
        }
    }
    if (failedRuns > 0) fmt::print("{} runs stopped in one program only; the first: {}\n", failedRuns, firstFailure);
    fmt::print("{}\n", beyond ? "different beyond the tolerance" : "the same within the tolerance");
    return beyond ? 1 : 0;
}

}  // namespace zeb9::sim
