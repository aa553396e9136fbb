// The validator's verdict on every corpus shader against Wine's d3d9: a shader the validator
// calls valid the runtime creates, and one the runtime refuses the validator calls invalid.
// Wine's d3d9 is no validator: where it is known to create an invalid shader, the case is
// listed below with the model's rule that makes it invalid. The run prints the counts by model.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "bytecode/validator.hpp"
#include "runtime/harness/render_harness.hpp"
#include "shader_corpus.hpp"

namespace zeb9::runtime {
namespace {

using test::CorpusShader;

// The cases Wine creates though invalid: shaders of `models` (or "*") breaking `rule` whose
// name, without its model, is one of `names` (or "*").
struct Lenient {
    std::string_view models;
    // One rule, compared whole: "*" has no special meaning here, unlike in models and names.
    std::string_view rule;
    std::string_view names;
    std::string_view why;  // the model's rule
};

// ps_1_0 is not among them: the "version" row below names it.
constexpr std::string_view kPs1x = "ps_1_1 ps_1_2 ps_1_3 ps_1_4";

// The first row that fits takes the shader, so a narrow row stands before a wide one of the same
// rule: "no-r0" comes before the "*" row for "output", which would otherwise take its shaders and
// leave it unused, and an unused row fails the test.
const Lenient kLenient[] = {
    {kPs1x, "opcode",
     "foreign-abs foreign-crs foreign-exp foreign-frc foreign-log foreign-m3x2 foreign-m3x3 foreign-m3x4 foreign-m4x3 "
     "foreign-m4x4 foreign-max foreign-min foreign-nrm foreign-pow foreign-rcp foreign-rsq",
     "the ps_1_x instruction set has none of the arithmetic ps_2_0 adds"},
    {"ps_1_1", "opcode", "dp4 foreign-dp4", "dp4 came with ps_1_2"},
    {"ps_1_1 ps_1_2 ps_1_3 ps_1_4 ps_2_0 ps_2_x ps_3_0", "opcode",
     "foreign-dst foreign-expp foreign-logp foreign-sge foreign-slt",
     "dst, expp, logp, sge and slt are vertex shader instructions"},
    {"ps_1_1 ps_1_2 ps_1_3 ps_2_0 ps_2_x ps_3_0", "opcode", "foreign-phase",
     "phase parts a ps_1_4 shader in two and no other model's"},
    {kPs1x, "opcode", "foreign-dcl", "ps_1_x declares no registers: dcl came with ps_2_0"},
    {"ps_1_1 ps_1_2 ps_1_3 ps_1_4 ps_2_0", "opcode", "foreign-defb foreign-defi foreign-setp predication",
     "integer, boolean and predicate registers came with ps_2_x"},
    {"vs_1_0 vs_1_1", "opcode", "foreign-abs foreign-crs foreign-lrp foreign-nrm foreign-pow lrp",
     "abs, crs, lrp, nrm and pow came with vs_2_0"},
    {"vs_1_1", "opcode", "foreign-defb foreign-defi", "integer and boolean constants came with vs_2_0"},
    {"vs_1_1 vs_2_0", "opcode", "foreign-setp foreign-breakp", "the predicate register came with vs_2_x"},
    {"ps_1_0 vs_1_2 ps_2_2", "version", "*", "no Direct3D 9 runtime defines these versions"},
    {"*", "register-type", "*",
     "each model's register tables say which registers it has and where each may stand; Wine refuses only i# and "
     "b# where a model has none"},
    {"*", "register-number", "*",
     "each model's register files have their sizes; Wine checks only those of c#, i# and b#"},
    {"*", "modifier", "*",
     "each model has its modifiers: the ps_1_x source modifiers and shifts, _x2, _dz, _dw, _x8, _d4 and _d8 in "
     "ps_1_4 alone, _abs from SM3, _pp and _centroid from ps_2_0, _sat in vertex shaders from vs_3_0"},
    {"*", "swizzle", "*",
     "the ps_1_x selectors, ps_2_0's five swizzles, scalar sources, matrix operands and samplers below SM3 "
     "restrict swizzles"},
    {"*", "write-mask", "*",
     "the ps_1_x masks, scalar outputs, sincos, the matrix products and texld below SM3 restrict write masks"},
    {"*", "declaration", "*",
     "inputs, samplers and their components are declared before they are read, once, and positions whole"},
    {"*", "order", "*", "definitions and declarations come first, and ps_1_x texture instructions before arithmetic"},
    {"*", "flow-control", "*",
     "blocks close in order, labels are defined once and called, aL and breaks stay inside loops, and no gradient "
     "is taken inside dynamic flow control"},
    {"*", "nesting", "*", "each model nests ifs, loops and calls to its depths"},
    {"*", "literal", "*", "rep and loop count 0 to 255 and loop steps by -128 to 127"},
    {"*", "uninitialized", "*", "a register is written before it is read on every path"},
    {"*", "slots", "*", "each model has its instruction slots"},
    {"*", "phase", "*", "ps_1_4 has one phase marker, bem before it and texdepth, v# and r# coordinates after it"},
    {"*", "co-issue", "*", "a co-issued pair writes colour in one instruction and alpha in the other"},
    {"*", "texture-register", "*",
     "ps_1_x texture registers are written once from lower ones, in whole texm3x2 and texm3x3 sequences"},
    {kPs1x, "output", "no-r0", "what r0 holds at the end is a ps_1_x shader's colour: each writes it"},
    {"*", "output", "*",
     "ps_2_0 and ps_2_x write oC0, each oC# once with mov, and ps_2_x and ps_3_0 no output under dynamic flow "
     "control or a predicate"},
    {"*", "instruction-count", "*", "ps_1_2 and ps_1_3 hold three cmp and four dp4, ps_1_4 one bem and two _dz"},
    {"*", "read-port", "*", "vs_1_1 and ps_1_x read only so many registers of each file in one instruction"},
    {"ps_2_0", "dependent-read", "*",
     "ps_2_0 chains texture reads four levels deep at most, to a dependent read of the third order"},
    {"*", "relative-address", "*", "each model indexes only some registers, by a0 or aL"},
};

// Whole words matter here: the lists hold both foreign-exp and foreign-expp, foreign-log and
// foreign-logp, and a search for a substring would take one for the other.
bool Listed(std::string_view list, std::string_view item) {
    if (list == "*") return true;
    std::istringstream words{std::string(list)};
    for (std::string word; words >> word;) {
        if (word == item) return true;
    }
    return false;
}

// Gives the first row whose models, rule and names all fit, or null when none does. The pointer
// leads into kLenient, so the caller can use it as a key for its counts.
const Lenient* LenientCase(const CorpusShader& shader) {
    // Cuts off the model and the one character after it: "ps_1_1/foreign-abs" loses seven
    // characters and leaves "foreign-abs". The name has to begin with its model in this way; one
    // no longer than the model would make substr throw.
    const std::string_view name = std::string_view(shader.name).substr(shader.model.size() + 1);
    for (const Lenient& lenient : kLenient) {
        if (Listed(lenient.models, shader.model) && lenient.rule == shader.rule && Listed(lenient.names, name)) {
            return &lenient;
        }
    }
    return nullptr;
}

// agree and lenient add up to total, less the shaders reported as failures for a disagreement no
// row explains.
struct Counts {
    int agree = 0;
    int lenient = 0;
    int total = 0;
};

// Asks the runtime and the validator about the same tokens. They may disagree in one direction
// only, where the runtime creates what the validator calls invalid, and then only if a row of
// kLenient covers the case.
TEST(Corpus, ValidatorAgreesWithTheRuntime) {
    const std::vector<CorpusShader>& corpus = test::ShaderCorpus();
    // An empty corpus stops here with one plain failure, rather than with one for each row of
    // kLenient at the end.
    ASSERT_FALSE(corpus.empty());
    RenderHarness& harness = RenderHarness::Shared();
    std::map<std::string, Counts> byModel;
    std::map<const Lenient*, int> used;
    for (const CorpusShader& shader : corpus) {
        const long result = harness.CreateShader(shader.tokens);
        // Read as an HRESULT: a negative result is a failure, and zero or more means the shader
        // was created.
        const bool created = result >= 0;
        // The validator returns what it finds wrong, so an empty result means a valid shader.
        const bool valid = bytecode::Validate(shader.tokens).empty();
        // Checks the validator against the corpus's own label. A mismatch is reported but does not
        // stop the loop, and the comparison with the runtime below goes by the validator's
        // verdict.
        EXPECT_EQ(valid, shader.valid) << shader.name << ": the corpus's verdict is not the validator's";
        Counts& counts = byModel[shader.model];
        ++counts.total;
        // True both for a valid shader created and for an invalid one refused. kLenient is not
        // consulted for these, so a shader Wine refuses after all does not count as a use of its
        // row.
        if (created == valid) {
            ++counts.agree;
        } else if (const Lenient* lenient = created ? LenientCase(shader) : nullptr) {
            // Reached only when the runtime created an invalid shader. When it refuses a valid one
            // the condition above yields null without looking at the list, so no row can excuse
            // that.
            ++counts.lenient;
            ++used[lenient];
        } else {
            // The rule named here is the corpus's, not the validator's finding.
            ADD_FAILURE() << shader.name << ": the validator says " << (valid ? "valid" : shader.rule)
                          << ", the runtime " << (created ? "creates it" : "refuses it");
        }
    }
    std::printf("%-8s %7s %14s %6s\n", "model", "agree", "listed lenient", "total");
    for (const auto& [model, counts] : byModel) {
        std::printf("%-8s %7d %14d %6d\n", model.c_str(), counts.agree, counts.lenient, counts.total);
    }
    for (const Lenient& lenient : kLenient) {
        // A row without a use gets a 0 here and fails, so a row must be taken out once Wine
        // refuses all its cases. A row of many names passes while any one of them is still met, so
        // a single outdated name does not show.
        EXPECT_GT(used[&lenient], 0) << "no corpus shader is the lenient case " << lenient.models << " " << lenient.rule
                                     << " " << lenient.names;
    }
}

}  // namespace
}  // namespace zeb9::runtime
