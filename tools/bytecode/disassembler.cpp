/*
 * Turns a decoded program into D3D9 assembly text. Disassemble writes the model name and then a
 * line for each instruction from FormatInstruction, which adds the prefixes and hands the body to
 * one of three formatters: declaration, definition or general operation. They and their operand
 * helpers share one Notes object per line; whatever the syntax cannot express goes into it and
 * ends up in a comment at the end of that line. The overload that takes raw tokens decodes them
 * first and returns the decoder's error unchanged.
 */
#include "bytecode/disassembler.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <vector>

#include "bytecode/registers.hpp"

namespace zeb9::bytecode {
namespace {

// tex and texcoord below ps_1_4, texld and texcrd from it.
std::string_view MnemonicOf(const Version& version, const OpcodeInfo& info) {
    return version.Ps1x() && version.minor < 4 ? info.mnemonicPs1x : info.mnemonic;
}

// The control bits an instruction's mnemonic spells: a comparison, or texld's variant.
std::uint32_t SpelledControls(const Version& version, Opcode opcode) {
    // FormatOperation and FormatInstruction subtract these bits before they report leftovers, so a
    // control that gains a spelling must be added here too, or it is both spelled and noted.
    switch (opcode) {
        case Opcode::IfC:
        case Opcode::BreakC:
        case Opcode::SetP: return fields::kComparisonControl.Bits();
        case Opcode::Tex: return version.Ps1x() && version.minor < 4 ? 0u : fields::kTexldControl.Bits();
        default: return 0;
    }
}

// What a line could not spell, for its trailing comment.
class Notes {
public:
    void Add(std::string note) { notes_.push_back(std::move(note)); }
    // Leaves the line untouched when nothing was noted; otherwise two notes come out as ` //
    // first; second`.
    void AppendTo(std::string& line) const {
        if (notes_.empty()) return;
        line += " // ";
        for (std::size_t i = 0; i < notes_.size(); ++i) {
            if (i != 0) line += "; ";
            line += notes_[i];
        }
    }

private:
    std::vector<std::string> notes_;
};

// A full mask and an empty one both give no text, so the text alone reads as a full mask;
// FormatDestination notes the empty case.
std::string WriteMask(std::uint8_t mask) {
    if (mask == 0xF || mask == 0) return {};
    return "." + MaskText(mask);
}

// The identity order gives nothing, one repeated component a single letter ({3, 3, 3, 3} is `.w`),
// and anything else all four letters ({0, 1, 0, 1} is `.xyxy`).
std::string Swizzle(const std::array<std::uint8_t, 4>& s) {
    if (s[0] == 0 && s[1] == 1 && s[2] == 2 && s[3] == 3) return {};
    std::string text = ".";
    if (IsReplicate(s)) {
        text += ComponentLetter(s[0]);
        return text;
    }
    for (std::uint8_t c : s) text += ComponentLetter(c);
    return text;
}

std::string ResultModifiers(std::uint8_t modifiers, Notes& notes) {
    std::string text;
    if (modifiers & kResultSaturate) text += "_sat";
    if (modifiers & kResultPartialPrecision) text += "_pp";
    if (modifiers & kResultCentroid) text += "_centroid";
    if (modifiers & kResultModifiersReserved) notes.Add("result modifier bit 0x8");
    return text;
}

void CheckReservedParameterBits(std::uint32_t token, Notes& notes) {
    if (token & fields::kParameterReserved.Bits()) notes.Add("reserved bits in " + Hex(token));
}

// The register number becomes an offset inside the brackets, so c5 indexed by a0.x reads `c[a0.x +
// 5]`; with number 0 the digit stays outside, as in `c0[a0.x]`.
std::string Indexed(const Version& version, RegisterType type, std::uint32_t number, const RelativeAddress& rel,
                    Notes& notes) {
    std::string index;
    if (rel.implicit) {
        index = "a0.x";
    } else if (rel.type == RegisterType::Loop) {
        // The loop counter is a scalar, so its component is not written.
        index = "aL";
    } else {
        index = RegisterName(version, rel.type, rel.number);
        index += '.';
        index += ComponentLetter(rel.component);
    }
    // An implicit index has no token of its own, so there are no bits to check.
    if (!rel.implicit) CheckReservedParameterBits(rel.token, notes);
    std::string base = RegisterName(version, type, 0);
    // The name of register 0 without its digit: `c`, `v`, `o`.
    while (!base.empty() && base.back() >= '0' && base.back() <= '9') base.pop_back();
    // Relative addressing only exists on types whose name ends in their number.
    if (number == 0) return base + "0[" + index + "]";
    return base + "[" + index + " + " + std::to_string(number) + "]";
}

std::string FormatDestination(const Version& version, const Destination& dst, Notes& notes) {
    CheckReservedParameterBits(dst.token, notes);
    std::string text = dst.relative ? Indexed(version, dst.type, dst.number, *dst.relative, notes)
                                    : RegisterName(version, dst.type, dst.number);
    if (dst.writeMask == 0) notes.Add("empty write mask");
    text += WriteMask(dst.writeMask);
    return text;
}

// The modifier's prefix and suffix wrap the register name and the swizzle comes last, so a `_bx2`
// suffix on r1 with a replicated x gives `r1_bx2.x`. An indexed register is wrapped whole,
// brackets included.
std::string FormatSource(const Version& version, const Source& src, Notes& notes) {
    CheckReservedParameterBits(src.token, notes);
    std::string reg = src.relative ? Indexed(version, src.type, src.number, *src.relative, notes)
                                   : RegisterName(version, src.type, src.number);
    const std::string swizzle = Swizzle(src.swizzle);
    for (const ModifierSpelling& spelling : ModifierSpellings()) {
        if (spelling.modifier == src.modifier) {
            return std::string(spelling.prefix) + reg + std::string(spelling.suffix) + swizzle;
        }
    }
    // Reached when the table has no spelling for the modifier: the operand is written without it
    // and the note keeps its number.
    notes.Add("source modifier " + std::to_string(static_cast<unsigned>(src.modifier)));
    return reg + swizzle;
}

// Needs both `dst` and `dcl` to be set. The register type decides how the declaration token is
// read: as a texture type for samplers, as usage and index for everything else, each with its own
// set of reserved bits.
std::string FormatDeclaration(const Version& version, const Instruction& inst, Notes& notes) {
    const Destination& dst = *inst.dst;
    const Declaration& dcl = *inst.dcl;
    std::string text = "dcl";
    if (dst.type == RegisterType::Sampler) {
        const std::string_view type = TextureTypeName(dcl.textureType);
        if (type.empty()) {
            notes.Add("texture type " + std::to_string(dcl.textureType));
        } else {
            text += '_';
            text += type;
        }
        if (dcl.token & kSamplerTokenReservedBits) notes.Add("reserved bits in " + Hex(dcl.token));
    } else {
        // ps_2_x inputs and vPos / vFace carry no usage in the text.
        const bool withUsage =
            dst.type != RegisterType::MiscType && !(version.kind == ShaderKind::Pixel && version.major < 3);
        if (withUsage) {
            const std::string_view usage = UsageName(dcl.usage);
            if (usage.empty()) {
                notes.Add("usage " + std::to_string(dcl.usage));
            } else {
                text += '_';
                text += usage;
                // The index is written even when it is 0, so a usage name is followed by its
                // number in each case.
                text += std::to_string(dcl.usageIndex);
            }
        } else if (dcl.usage != 0 || dcl.usageIndex != 0) {
            // No usage is spelled for this register, so a non-zero field would vanish from the
            // text without the note.
            notes.Add("usage " + std::to_string(dcl.usage) + " index " + std::to_string(dcl.usageIndex));
        }
        if (dcl.token & kUsageTokenReservedBits) notes.Add("reserved bits in " + Hex(dcl.token));
    }
    // Modifiers belong to the mnemonic and must come before the space, as in
    // `dcl_texcoord0_centroid v0`.
    text += ResultModifiers(dst.resultModifiers, notes);
    text += ' ';
    text += FormatDestination(version, dst, notes);
    return text;
}

std::string FormatDefinition(const Version& version, const Instruction& inst, Notes& notes) {
    std::string text =
        std::string(MnemonicOf(version, InfoOf(inst.opcode))) + ' ' + FormatDestination(version, *inst.dst, notes);
    for (std::size_t i = 0; i < inst.literalCount; ++i) {
        const std::uint32_t word = inst.literal[i];
        text += ", ";
        if (inst.opcode == Opcode::Def) {
            const float value = std::bit_cast<float>(word);
            // FormatFloat still writes `nan` or `inf` here; the note keeps the exact bits, which
            // for a NaN the word alone would lose.
            if (!std::isfinite(value)) notes.Add("literal " + Hex(word) + " has no decimal form");
            text += FormatFloat(word);
        } else if (inst.opcode == Opcode::DefI) {
            // The stored word is unsigned; the cast makes 0xFFFFFFFF print as -1.
            text += std::to_string(static_cast<std::int32_t>(word));
        } else {
            text += word != 0 ? "true" : "false";
            // Any non-zero word prints as `true`, so a 2 would look the same as a 1 without the
            // note.
            if (word > 1) notes.Add("boolean word " + Hex(word));
        }
    }
    return text;
}

// An instruction of any other kind: mnemonic, suffixes, destination and sources.
std::string FormatOperation(const Version& version, const Instruction& inst, Notes& notes) {
    // The order of the parts is fixed: mnemonic, comparison or texld variant, shift, result
    // modifiers, then operands, as in `mul_x2_sat r0, r1, c0`.
    std::string line;
    line += MnemonicOf(version, InfoOf(inst.opcode));
    switch (inst.opcode) {
        case Opcode::IfC:
        case Opcode::BreakC:
        case Opcode::SetP: {
            const std::string_view suffix = ComparisonSuffix(inst.comparison());
            // An unknown comparison leaves the mnemonic bare, with its number in the note.
            if (suffix.empty()) notes.Add("comparison " + std::to_string(static_cast<unsigned>(inst.comparison())));
            line += suffix;
            break;
        }
        case Opcode::Tex:
            if (SpelledControls(version, inst.opcode) == 0) break;  // tex below ps_1_4 has no variants
            if (inst.texldVariant() == TexldVariant::Projective) line += 'p';
            if (inst.texldVariant() == TexldVariant::Bias) line += 'b';
            if (inst.texldVariant() == TexldVariant::Reserved3) notes.Add("texld variant 3");
            break;
        default: break;
    }
    // Only for models with a length field: below them FormatInstruction compares the whole token,
    // controls included, and would report the same bits twice.
    if (version.HasLengthField() && inst.hasControlsOutside(SpelledControls(version, inst.opcode))) {
        notes.Add("controls " + Hex(inst.controls));
    }
    // A space comes before the first operand, whether destination or source, and a comma before
    // later ones; an instruction without operands gets no trailing space.
    const char* separator = " ";
    if (inst.dst) {
        // The shift first, as in add_x2_sat.
        line += ShiftSuffix(inst.dst->shift);
        if (inst.dst->shift != 0 && ShiftSuffix(inst.dst->shift).empty()) {
            notes.Add("shift " + std::to_string(inst.dst->shift));
        }
        line += ResultModifiers(inst.dst->resultModifiers, notes);
        line += separator;
        line += FormatDestination(version, *inst.dst, notes);
        separator = ", ";
    }
    for (const Source& src : inst.src) {
        line += separator;
        line += FormatSource(version, src, notes);
        separator = ", ";
    }
    return line;
}

}  // namespace

std::string FormatFloat(std::uint32_t bits) {
    const float value = std::bit_cast<float>(bits);
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation: every assembler lexer reads plain digits, not all read exponents.
    char buffer[128];
    // Fixed notation stays well inside the buffer: the largest float has 39 integer digits, and
    // the smallest has 44 zeros after the point before its digits, of which a double needs at most
    // 17.
    const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, shortest.ptr);
    // The shortest form can lie near the midpoint of two floats; a reader that
    // goes through double would then round it the other way.
    double wide = 0;
    std::from_chars(text.data(), text.data() + text.size(), wide, std::chars_format::fixed);
    // Reads the text back the way a double-based lexer would, narrows it and compares bits.
    if (std::bit_cast<std::uint32_t>(static_cast<float>(wide)) != bits) {
        // Widening a float to double is exact, so the shortest text for the double reads back as
        // this very value, and narrowing it restores the original bits.
        const auto exact =
            std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed);
        text.assign(buffer, exact.ptr);
    }
    // Digits alone past 32 bits would overflow a lexer that reads them as an integer.
    if (std::fabs(value) >= 2147483648.0f && text.find('.') == std::string::npos) text += ".0";
    // So 4294967296 leaves as `4294967296.0`, while 16777216 stays without a point.
    return text;
}

std::string FormatInstruction(const Version& version, const Instruction& inst) {
    Notes notes;
    const OpcodeInfo& info = InfoOf(inst.opcode);
    std::string line;
    if (inst.coIssue) line += '+';
    // The predicate is formatted like any other source, so its modifier and swizzle appear inside
    // the parentheses.
    if (inst.predicate) {
        line += '(';
        line += FormatSource(version, *inst.predicate, notes);
        line += ") ";
    }
    // With a length field, the co-issue bit counts as reserved and stray controls are left to
    // FormatOperation.
    if (version.HasLengthField()) {
        if (inst.token & (kInstructionReservedBits | fields::kInstructionCoIssue.Bits())) {
            notes.Add("reserved bits in " + Hex(inst.token));
        }
    } else {
        // Below major version 2 the check is reversed: any bit not spelled is noted. Co-issue
        // counts as spelled only in ps_1_x, where it is the leading `+`; in vs_1_x it is noted, as
        // is a predicate bit.
        const std::uint32_t coIssue = version.Ps1x() ? fields::kInstructionCoIssue.Bits() : 0u;
        const std::uint32_t spelled =
            fields::kInstructionOpcode.Bits() | coIssue | SpelledControls(version, inst.opcode);
        if (inst.token & ~spelled) notes.Add("reserved bits in " + Hex(inst.token));
    }

    if (inst.opcode == Opcode::Dcl) {
        line += FormatDeclaration(version, inst, notes);
    } else if (info.layout == OperandLayout::Def) {
        line += FormatDefinition(version, inst, notes);
    } else {
        line += FormatOperation(version, inst, notes);
    }
    // Must come last, since `//` turns the rest of the line into a comment.
    notes.AppendTo(line);
    return line;
}

std::string Disassemble(const Program& program, const DisassemblyOptions& options) {
    std::string text = ModelName(program.version) + "\n";
    // Index of the next comment to place. It only moves forward, so comments and instructions must
    // both be in ascending offset order.
    std::size_t comment = 0;
    auto commentsBefore = [&](std::size_t offset) {
        while (comment < program.comments.size() && program.comments[comment].offset < offset) {
            if (options.comments) {
                text += "// comment of " + std::to_string(program.comments[comment].words.size()) + " words\n";
            }
            // Advances even when comments are not printed, which keeps the cursor in step with the
            // instructions.
            ++comment;
        }
    };
    for (const Instruction& inst : program.instructions) {
        commentsBefore(inst.offset);
        text += FormatInstruction(program.version, inst);
        text += '\n';
    }
    // Writes the comments that stand between the last instruction and the end token. The end token
    // itself gets no line.
    commentsBefore(program.endOffset);
    return text;
}

// Decoding is the only step that can return an error; its kind, offset and message pass through as
// they are.
Result<std::string> Disassemble(std::span<const std::uint32_t> tokens, const DisassemblyOptions& options) {
    Result<Program> program = Decode(tokens);
    if (!program) return program.error();
    return Disassemble(program.value(), options);
}

}  // namespace zeb9::bytecode
