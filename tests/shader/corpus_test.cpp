// The shader corpus against the tools: each shader's verdict is the validator's, for an
// invalid one by the rule it names alone; its text is its disassembly; and together the
// shaders of a model use every instruction, modifier and register type.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "bytecode/assembler.hpp"
#include "bytecode/disassembler.hpp"
#include "bytecode/validator.hpp"
#include "shader_corpus.hpp"

namespace zeb9::bytecode {
namespace {

using test::CorpusShader;
using test::ShaderCorpus;

std::string Describe(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& f : findings) text += "\n  " + FormatFinding(f);
    return text;
}

TEST(ShaderCorpus, VerdictsAreTheValidators) {
    ASSERT_FALSE(ShaderCorpus().empty());
    for (const CorpusShader& shader : ShaderCorpus()) {
        const std::vector<Finding> findings = Validate(shader.tokens);
        if (shader.valid) {
            EXPECT_TRUE(findings.empty()) << shader.name << " is valid, yet:" << Describe(findings);
            continue;
        }
        EXPECT_FALSE(findings.empty()) << shader.name << " breaks " << shader.rule << ", yet has no finding";
        for (const Finding& f : findings) {
            EXPECT_EQ(RuleName(f.rule), shader.rule) << shader.name << ": " << FormatFinding(f);
        }
    }
}

TEST(ShaderCorpus, TextIsTheDisassembly) {
    for (const CorpusShader& shader : ShaderCorpus()) {
        const Result<std::string> text = Disassemble(shader.tokens);
        ASSERT_TRUE(text.ok()) << shader.name << ": " << text.error().message;
        EXPECT_EQ(text.value(), shader.text) << shader.name;
    }
}

// The tokens without their comment blocks, which the text does not hold.
std::vector<std::uint32_t> WithoutComments(const std::vector<std::uint32_t>& tokens) {
    const Result<Program> program = Decode(tokens);
    if (!program.ok()) return tokens;
    std::vector<std::uint32_t> kept;
    std::size_t at = 0;
    for (const Comment& comment : program.value().comments) {
        kept.insert(kept.end(), tokens.begin() + static_cast<std::ptrdiff_t>(at),
                    tokens.begin() + static_cast<std::ptrdiff_t>(comment.offset));
        at = comment.offset + 1 + comment.words.size();
    }
    kept.insert(kept.end(), tokens.begin() + static_cast<std::ptrdiff_t>(at), tokens.end());
    return kept;
}

// Every shader's text assembles back to its tokens, comment blocks aside: the corpus holds no
// field without a spelling, which the disassembler would name in a note on its line.
TEST(ShaderCorpus, TextAssemblesToTheTokens) {
    for (const CorpusShader& shader : ShaderCorpus()) {
        const Assembly assembly = Assemble(shader.text);
        ASSERT_TRUE(assembly.ok()) << shader.name << ": " << FormatAssemblyError(shader.name, assembly.errors.front());
        EXPECT_EQ(assembly.tokens, WithoutComments(shader.tokens)) << shader.name;
    }
}

// What a model's shaders use: opcodes in valid and in invalid ones, source modifiers, result
// modifiers and shifts, and register types in any operand.
struct Uses {
    std::set<Opcode> valid, invalid;
    std::set<SourceModifier> sourceModifiers;
    std::set<std::uint8_t> resultModifiers, shifts;
    std::set<RegisterType> types;
};

Uses UsesOf(const Version& version) {
    Uses uses;
    for (const CorpusShader& shader : ShaderCorpus()) {
        const Result<Program> program = Decode(shader.tokens);
        if (!program || program->version.token != version.token) continue;
        for (const Instruction& inst : program->instructions) {
            (shader.valid ? uses.valid : uses.invalid).insert(inst.opcode);
            if (inst.dst) {
                uses.types.insert(inst.dst->type);
                for (const std::uint8_t bit : {kResultSaturate, kResultPartialPrecision, kResultCentroid}) {
                    if (inst.dst->resultModifiers & bit) uses.resultModifiers.insert(bit);
                }
                if (inst.dst->shift != 0) uses.shifts.insert(inst.dst->shift);
            }
            for (const Source& s : inst.src) {
                uses.types.insert(s.type);
                uses.sourceModifiers.insert(s.modifier);
            }
        }
    }
    return uses;
}

TEST(ShaderCorpus, CoversEveryModel) {
    for (const Model model : kModels) {
        // The model's own version (vs_1_1 rather than vs_1_0, which reads as it).
        std::optional<Version> version;
        for (const CorpusShader& shader : ShaderCorpus()) {
            const Result<Program> program = Decode(shader.tokens);
            if (program && ModelOf(program->version) == model && program->version.minor + 1 > (model == Model::Vs11)) {
                version = program->version;
                break;
            }
        }
        ASSERT_TRUE(version) << "no shader of model " << static_cast<int>(model);
        SCOPED_TRACE(ModelName(*version));
        const Uses uses = UsesOf(*version);
        for (const OpcodeInfo& row : Opcodes()) {
            if (row.In(model)) {
                EXPECT_TRUE(uses.valid.count(row.opcode)) << row.MnemonicIn(model) << " in no valid shader";
            } else {
                EXPECT_TRUE(uses.invalid.count(row.opcode)) << row.MnemonicIn(model) << " in no invalid shader";
            }
        }
        for (const ModifierSpelling& spelling : ModifierSpellings()) {
            EXPECT_TRUE(uses.sourceModifiers.count(spelling.modifier))
                << "source modifier " << static_cast<int>(spelling.modifier);
        }
        for (const std::uint8_t bit : {kResultSaturate, kResultPartialPrecision, kResultCentroid}) {
            EXPECT_TRUE(uses.resultModifiers.count(bit)) << "result modifier " << static_cast<int>(bit);
        }
        for (const int shift : {1, 2, 3, 0xD, 0xE, 0xF}) {
            EXPECT_TRUE(uses.shifts.count(static_cast<std::uint8_t>(shift))) << "shift " << shift;
        }
        for (const RegisterType type :
             {RegisterType::Temp, RegisterType::Input, RegisterType::Const, RegisterType::Addr, RegisterType::RastOut,
              RegisterType::AttrOut, RegisterType::Output, RegisterType::ConstInt, RegisterType::ColorOut,
              RegisterType::DepthOut, RegisterType::Sampler, RegisterType::ConstBool, RegisterType::Loop,
              RegisterType::MiscType, RegisterType::Label, RegisterType::Predicate}) {
            EXPECT_TRUE(uses.types.count(type)) << "register type " << static_cast<int>(type);
        }
    }
}

}  // namespace
}  // namespace zeb9::bytecode
