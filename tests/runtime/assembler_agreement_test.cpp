// The assembler and the disassembler against Wine's d3dcompiler on the corpus: each shader's
// text assembles with D3DAssemble to the tokens ours gives, the dcl and def block taken as a
// set (D3DAssemble puts every dcl first and orders the definitions by kind), and
// D3DDisassemble prints the lines ours prints, once the notations are made one (as
// docs/shader-tools.md lists them). Where Wine is known to fall short, the case is listed
// below with what it gets wrong; the runs print the counts by model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bytecode/assembler.hpp"
#include "bytecode/decoder.hpp"
#include "runtime/harness/shader_oracle.hpp"
#include "shader_corpus.hpp"

namespace zeb9::runtime {
namespace {

using test::CorpusShader;

// Compares whole words split at white space, so a listed name matches only in full and never as a
// part of a longer one. An empty list matches nothing.
bool Listed(std::string_view list, std::string_view name) {
    std::istringstream names{std::string(list)};
    for (std::string word; names >> word;) {
        if (word == name) return true;
    }
    return false;
}

// ---- D3DAssemble --------------------------------------------------------------------------

// Valid shaders Wine's assembler refuses, by name, and why.
struct Refusal {
    // Full corpus names with the model in front, parted by spaces, as Listed splits them.
    std::string_view names;
    std::string_view why;
};

// Consulted only for shaders the corpus calls valid. Each entry must be met at least once in a
// run, or the test fails at its end, so an entry Wine has outgrown cannot linger. One hit is
// enough for an entry: a name that no longer applies goes unnoticed while another in the same
// entry still does.
const Refusal kRefusals[] = {
    {"ps_2_0/arithmetic ps_2_x/arithmetic", "it takes sincos in ps_2_0 and ps_2_x with one source, not three"},
    {"vs_3_0/arithmetic vs_3_0/indexed-outputs", "it takes sgn in vs_3_0 with three sources, not one"},
    {"ps_3_0/lighting ps_3_0/src-vPos", "it has no dcl of vPos"},
    {"vs_2_x/arithmetic vs_2_x/predicates-and-breaks vs_2_x/range-r31",
     "it gives vs_2_x the 12 temporaries of vs_2_0, not NumTemps 32"},
};

// The instructions as words: the dcl and def* ones sorted, the others in order.
struct Shape {
    // Sorted by ShapeOf, so the order of the block drops out of the comparison, but a doubled or
    // missing declaration still shows.
    std::vector<Tokens> block;
    std::vector<Tokens> rest;
    bool operator==(const Shape&) const = default;
};

// Cuts the stream into instructions at the offsets and lengths our decoder finds. Only those
// instructions and the version token enter the comparison.
Shape ShapeOf(const Tokens& tokens) {
    const bytecode::Program program = DecodeOrThrow(tokens);
    Shape shape;
    for (const bytecode::Instruction& instruction : program.instructions) {
        const auto begin = tokens.begin() + static_cast<std::ptrdiff_t>(instruction.offset);
        Tokens words(begin, begin + static_cast<std::ptrdiff_t>(instruction.tokenCount));
        const bool declares =
            instruction.opcode == bytecode::Opcode::Dcl || instruction.opcode == bytecode::Opcode::Def ||
            instruction.opcode == bytecode::Opcode::DefI || instruction.opcode == bytecode::Opcode::DefB;
        (declares ? shape.block : shape.rest).push_back(std::move(words));
    }
    // The words of each instruction stay together and whole instructions are ordered by their
    // words, so "dcl A, def B" and "def B, dcl A" give the same block.
    std::sort(shape.block.begin(), shape.block.end());
    // Without the version, two streams with the same instructions for different models would
    // compare equal.
    shape.rest.push_back({tokens.front()});  // the version
    return shape;
}

// A shader adds to total and to at most one other column. Where the columns fall short of total,
// the rest were reported as failures.
struct AssemblyCounts {
    int same = 0;
    int refused = 0;    // invalid shaders D3DAssemble refuses (or, listed, valid ones)
    int otherwise = 0;  // invalid shaders it encodes otherwise
    int total = 0;
};

// Runs both assemblers on the same text and sorts each shader into one outcome. Wine may refuse or
// differ on an invalid shader; on a valid one a refusal has to be listed and a difference is a
// failure.
TEST(Corpus, AssemblesAsD3DAssemble) {
    std::map<std::string, AssemblyCounts> byModel;
    // Keyed by the address of the entry in kRefusals, which is fixed for the whole run, so the
    // check at the end finds the same keys.
    std::map<const Refusal*, int> used;
    for (const CorpusShader& shader : test::ShaderCorpus()) {
        const bytecode::Assembly ours = bytecode::Assemble(shader.text);
        // ASSERT leaves the test at once: a corpus text our assembler rejects ends the run before
        // the table is printed.
        ASSERT_TRUE(ours.ok()) << shader.name;
        const Assembled wine = Assemble(shader.text);
        AssemblyCounts& counts = byModel[shader.model];
        ++counts.total;
        if (!wine.ok()) {
            ++counts.refused;
            // For an invalid shader a refusal is a good answer and needs no entry.
            if (!shader.valid) continue;
            const auto refusal = std::find_if(std::begin(kRefusals), std::end(kRefusals),
                                              [&](const Refusal& r) { return Listed(r.names, shader.name); });
            if (refusal == std::end(kRefusals)) {
                ADD_FAILURE() << shader.name << ": D3DAssemble refuses it: " << wine.messages;
            } else {
                ++used[refusal];
            }
            continue;
        }
        // Both streams are cut by the same decoder and sorted alike, so what differs here comes
        // from the tokens.
        if (ShapeOf(wine.tokens) == ShapeOf(ours.tokens)) {
            ++counts.same;
        } else if (!shader.valid) {
            // What the model lacks Wine's assembler may encode as something else.
            ++counts.otherwise;
        } else {
            ADD_FAILURE() << shader.name << ": " << DescribeDifference(wine.tokens, ours.tokens);
        }
    }
    std::printf("D3DAssemble on the corpus text\n%-8s %6s %8s %10s %6s\n", "model", "same", "refused", "otherwise",
                "total");
    for (const auto& [model, c] : byModel) {
        std::printf("%-8s %6d %8d %10d %6d\n", model.c_str(), c.same, c.refused, c.otherwise, c.total);
    }
    for (const Refusal& refusal : kRefusals) {
        // An entry never used is created here with 0, which fails the check.
        EXPECT_GT(used[&refusal], 0) << "no valid shader is refused as listed: " << refusal.names;
        // The copies to std::string give %s a terminated string, which a string_view does not
        // promise.
        std::printf("refused though valid: %s\n  because %s\n", std::string(refusal.names).c_str(),
                    std::string(refusal.why).c_str());
    }
}

// ---- D3DDisassemble -------------------------------------------------------------------------

// One notation for both texts (docs/shader-tools.md, "Notation").
std::string Normalised(std::string line, bool wine, const std::string& model) {
    struct Rule {
        std::regex pattern;
        const char* replacement;
    };
    // Order matters: runs of white space become one space first, since the later patterns expect
    // single spaces. "dcl_texcoord0 v0.xy" becomes "dcl_texcoord0 v0". The lists are static so
    // that the expressions are built once and not for each line.
    static const std::vector<Rule> both = {
        {std::regex(R"(\s+)"), " "},
        {std::regex(R"(\.xyzw\b)"), ""},                        // the whole mask or swizzle
        {std::regex(R"(^(dcl\S*) (\S+)\.[xyzw]+$)"), "$1 $2"},  // declared components
    };
    // Each rule sees what the ones before it left. "|r0.x|" becomes "r0_abs.x", "def c0 = "
    // becomes "def c0, " as the literal step below needs, and "dcl_blend v2" becomes
    // "dcl_blendindices v2", still without its index.
    static const std::vector<Rule> wineOnly = {
        {std::regex(R"(^(ps|vs)_2_1$)"), "$1_2_x"},
        {std::regex(R"(^(def[ib]?) (\w+) = )"), "$1 $2, "},
        {std::regex(R"(oDepth0)"), "oDepth"},
        {std::regex(R"(\|(\w+(?:\[[^\]]*\])?)(\.\w+)?\|)"), "$1_abs$2"},
        {std::regex(R"(^if_nz )"), "if "},
        {std::regex(R"(^breakp_nz )"), "breakp "},
        {std::regex(R"(^breakc_)"), "break_"},
        {std::regex(R"(^texkill_nz )"), "texkill "},
        {std::regex(R"(\baL0\b)"), "aL"},
        {std::regex(R"(\[a0 )"), "[a0.x "},
        {std::regex(R"(^dcl_position0 (vPos|vFace)$)"), "dcl $1"},
        {std::regex(R"(^dcl_3d )"), "dcl_volume "},
        {std::regex(R"(^dcl_texture)"), "dcl_texcoord"},
        {std::regex(R"(^dcl_blend(\d*) )"), "dcl_blendindices$1 "},
        {std::regex(R"(^dcl_weight)"), "dcl_blendweight"},
    };
    // "c0[a0.x]" becomes "c[a0.x + 0]". An index that already holds a + is left as it is.
    static const std::vector<Rule> oursOnly = {
        {std::regex(R"(\b([a-zA-Z]+)0\[([^\]+]+)\])"), "$1[$2 + 0]"},
    };
    // The optional + of a co-issued instruction is captured and put back.
    static const std::vector<Rule> ps1Names = {
        {std::regex(R"(^(\+?)tex )"), "$1texld "},
        {std::regex(R"(^(\+?)texcoord )"), "$1texcrd "},
    };
    const auto apply = [&](const std::vector<Rule>& rules) {
        for (const Rule& rule : rules) line = std::regex_replace(line, rule.pattern, rule.replacement);
    };
    apply(both);
    // A line of blanks has no first non-blank; substr then starts at the size and gives an empty
    // line, where npos itself would throw.
    line = line.substr(line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (wine) {
        apply(wineOnly);
        // A usage Wine writes without its index 0.
        static const std::regex unnumbered(
            R"(^dcl_(position|blendweight|blendindices|normal|psize|texcoord|tangent|binormal|tessfactor|positiont|color|fog|depth|sample)((?:_\w+)? .*)$)");
        std::smatch usage;
        // "dcl_weight v1" is "dcl_blendweight v1" by now and becomes "dcl_blendweight0 v1";
        // "dcl_texcoord1 v1" does not match and stays. The new text is complete before it replaces
        // the line that the match points into.
        if (std::regex_match(line, usage, unnumbered)) line = "dcl_" + usage[1].str() + "0" + usage[2].str();
        // Once more, because in the first pass an indented line still began with a space, which
        // the ^dcl pattern does not match.
        apply(both);
    } else {
        apply(oursOnly);
        if (model == "ps_1_0" || model == "ps_1_1" || model == "ps_1_2" || model == "ps_1_3") apply(ps1Names);
    }
    // def literals as the floats they are.
    static const std::regex def(R"(^def (c\d+), (.*)$)");
    // Comes after the notation rules, which give Wine's def its comma. Only def matches, not defi
    // or defb. Nine significant digits tell any two floats apart, so "0.1" and "0.100000001" both
    // become 0.100000001, while literals that are different floats stay different.
    std::smatch match;
    if (std::regex_match(line, match, def)) {
        std::string literals;
        std::istringstream values{match[2].str()};
        for (std::string value; std::getline(values, value, ',');) {
            const float f = std::strtof(value.c_str(), nullptr);
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(f));
            literals += (literals.empty() ? "" : ", ") + std::string(buffer);
        }
        line = "def " + match[1].str() + ", " + literals;
    }
    return line;
}

std::vector<std::string> Lines(const std::string& text, bool wine, const std::string& model) {
    std::vector<std::string> lines;
    std::istringstream stream{text};
    for (std::string line; std::getline(stream, line);) {
        // getline leaves the \r of a CRLF ending, which would keep the patterns anchored at $ from
        // matching.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = Normalised(line, wine, model);
        // Tested after normalising, so that blank lines and indented comments go too. Line numbers
        // in the failures therefore count only the lines kept.
        if (!line.empty() && !line.starts_with("//")) lines.push_back(line);
    }
    return lines;
}

// What Wine's disassembler is known to print wrong: our line, made into what Wine prints.
struct Fault {
    // Matched against our line after Normalised, so its patterns are written in the common
    // notation.
    std::regex ours;
    const char* wine;
    // Also the key of the count: entries with the same words, as the two for sampler swizzles, are
    // added up together.
    const char* what;
};

// "setp_gt p0, r0, r1" becomes "setp p0, r0, r1". The entries are tried one at a time and not
// combined, so a line with two of these faults is reported as a difference.
const std::vector<Fault>& Faults() {
    static const std::vector<Fault> faults = {
        {std::regex(R"(^(texldb)(\S*) )"), "texld$2 ", "it prints texldb as texld, without the bias"},
        {std::regex(R"(^(texldl\S* \S+ \S+) (s\d+)\.\w+$)"), "$1 $2", "it leaves out a sampler's swizzle"},
        {std::regex(R"(^(tex\w*\S* .*, s\d+)\.\w+$)"), "$1", "it leaves out a sampler's swizzle"},
        {std::regex(R"(^setp_\w+ )"), "setp ", "it prints setp without its comparison"},
        {std::regex(R"(^dcl_1d )"), "dcl_unknown_resource_type(0x2) ", "it names the 1D sampler type unknown"},
    };
    return faults;
}

// Shaders not given to D3DDisassemble: Wine 8's never returns on an if_comp and on some
// streams that break the model's register and flow-control rules.
bool Hangs(const CorpusShader& shader) {
    const bytecode::Program program = DecodeOrThrow(shader.tokens);
    const bool ifComparison = std::any_of(
        program.instructions.begin(), program.instructions.end(),
        [](const bytecode::Instruction& instruction) { return instruction.opcode == bytecode::Opcode::IfC; });
    // The if_comp test reads the tokens and so holds back valid shaders as well; the others go by
    // the rule the corpus says the shader breaks.
    return ifComparison || shader.rule == "register-type" || shader.rule == "register-number" ||
           shader.rule == "flow-control" || shader.rule == "nesting";
}

struct DisassemblyCounts {
    int same = 0;
    int faults = 0;    // the same but for a listed fault of Wine's
    int refused = 0;   // invalid shaders it does not disassemble
    int notGiven = 0;  // Hangs()
    int total = 0;
};

// Compares the two texts line by line in the common notation. A line may differ only by one listed
// fault, and a shader counts as the same, or as faulted, only when every line passes.
TEST(Corpus, DisassemblesAsD3DDisassemble) {
    std::map<std::string, DisassemblyCounts> byModel;
    std::map<std::string, int> faultsSeen;
    for (const CorpusShader& shader : test::ShaderCorpus()) {
        DisassemblyCounts& counts = byModel[shader.model];
        ++counts.total;
        // Has to come before the call to Disassemble, which might not return.
        if (Hangs(shader)) {
            ++counts.notGiven;
            continue;
        }
        const Disassembled wine = Disassemble(shader.tokens);
        // An empty text counts as a refusal, even when the call reports success.
        if (!wine.ok() || wine.text.empty()) {
            ++counts.refused;
            EXPECT_FALSE(shader.valid) << shader.name << ": D3DDisassemble refuses it";
            continue;
        }
        const std::vector<std::string> theirs = Lines(wine.text, true, shader.model);
        const std::vector<std::string> ours = Lines(shader.text, false, shader.model);
        bool faulted = false;
        // With unequal counts the loop is skipped, so theirs[n] is never read past its end.
        bool differs = theirs.size() != ours.size();
        // Stops at the first line no fault explains, so that one slip does not bring a failure for
        // every line after it.
        for (std::size_t n = 0; !differs && n < ours.size(); ++n) {
            if (theirs[n] == ours[n]) continue;
            // A fault whose pattern does not match leaves our line unchanged, and that is already
            // known to differ from Wine's, so only a fault that really rewrites the line can be
            // chosen.
            const auto fault = std::find_if(Faults().begin(), Faults().end(), [&](const Fault& f) {
                return std::regex_replace(ours[n], f.ours, f.wine) == theirs[n];
            });
            if (fault == Faults().end()) {
                differs = true;
                ADD_FAILURE() << shader.name << " line " << n + 1 << ": D3DDisassemble prints '" << theirs[n]
                              << "', ours '" << ours[n] << "'";
            } else {
                faulted = true;
                ++faultsSeen[fault->what];
            }
        }
        if (theirs.size() != ours.size()) {
            ADD_FAILURE() << shader.name << ": D3DDisassemble prints " << theirs.size() << " lines, ours "
                          << ours.size() << ":\n"
                          << wine.text;
        }
        if (!differs) ++(faulted ? counts.faults : counts.same);
    }
    std::printf("D3DDisassemble on the corpus tokens\n%-8s %6s %12s %8s %10s %6s\n", "model", "same", "Wine's fault",
                "refused", "not given", "total");
    for (const auto& [model, c] : byModel) {
        std::printf("%-8s %6d %12d %8d %10d %6d\n", model.c_str(), c.same, c.faults, c.refused, c.notGiven, c.total);
    }
    // Counts lines, not shaders. Unlike the refusals above, a fault that is never seen does not
    // fail the test.
    for (const auto& [what, count] : faultsSeen) std::printf("%4d lines where %s\n", count, what.c_str());
}

}  // namespace
}  // namespace zeb9::runtime
