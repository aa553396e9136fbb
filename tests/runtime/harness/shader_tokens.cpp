/*
 * Decodes shader token streams and builds changed copies of them, leaving the input untouched. The
 * functions that need structure decode first, then use the instructions' offsets to copy ranges of
 * the original tokens, so comments and anything after the end token survive. One rewrite moves
 * definitions to the front, which the comparison uses to ignore where they stand; another adds a
 * call to an empty subroutine; the last repeats the writes to one output into a spare one. Streams
 * that cannot be rewritten raise std::invalid_argument, which the comparison catches when it
 * reorders its inputs.
 */
#include "runtime/harness/shader_tokens.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace zeb9::runtime {

namespace {

using bytecode::Instruction;
using bytecode::Opcode;
using bytecode::Program;

// The length counts the tokens after this one, so a call with its label operand has 1 and a ret
// has 0.
constexpr std::uint32_t InstructionToken(Opcode opcode, std::uint32_t length) {
    return (length << 24) | static_cast<std::uint32_t>(opcode);
}

constexpr std::uint32_t LabelToken(unsigned number) { return 0xA0E41000u | number; }

// A register type is split: its low three bits go to bits 28-30, the rest to bits 11-12. Only type
// and number change, so write mask and modifiers stay. Redirecting 0xC00F0000 to type 6, number 3
// gives 0xE00F0003.
std::uint32_t WithRegister(std::uint32_t parameter, RegisterType type, unsigned number) {
    const auto value = static_cast<std::uint32_t>(type);
    parameter &= ~(0x70000000u | 0x00001800u | 0x7FFu);
    return parameter | ((value & 7) << 28) | ((value >> 3) << 11) | (number & 0x7FF);
}

bool IsDefinition(Opcode opcode) { return opcode == Opcode::Def || opcode == Opcode::DefI || opcode == Opcode::DefB; }

// An instruction's destination, unless it is a dcl's or a def's.
const bytecode::Destination* Written(const Instruction& instruction) {
    if (!instruction.dst || instruction.opcode == Opcode::Dcl || IsDefinition(instruction.opcode)) return nullptr;
    // The pointer leads into the instruction, so it is valid only while the decoded Program lives.
    return &*instruction.dst;
}

// A relative write never matches, since its register is known only at run time; callers have to
// deal with it separately.
bool Writes(const Instruction& instruction, RegisterType type, unsigned number) {
    const bytecode::Destination* destination = Written(instruction);
    return destination != nullptr && !destination->relative && destination->type == type &&
           destination->number == number;
}

std::string Hex(std::span<const std::uint32_t> words) {
    std::string text;
    // A separator, 0x, eight digits and the terminator need 12 bytes.
    char buffer[16];
    for (std::uint32_t word : words) {
        std::snprintf(buffer, sizeof buffer, "%s0x%08X", text.empty() ? "" : " ", word);
        text += buffer;
    }
    return text;
}

std::span<const std::uint32_t> Words(std::span<const std::uint32_t> tokens, const Instruction& instruction) {
    return tokens.subspan(instruction.offset, instruction.tokenCount);
}

void Append(Tokens& to, std::span<const std::uint32_t> tokens, std::size_t from, std::size_t end) {
    to.insert(to.end(), tokens.begin() + static_cast<std::ptrdiff_t>(from),
              tokens.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

Program DecodeOrThrow(std::span<const std::uint32_t> tokens) {
    bytecode::Result<Program> decoded = bytecode::Decode(tokens);
    if (!decoded) throw std::invalid_argument(decoded.error().message);
    return std::move(decoded.value());
}

std::vector<Declaration> Declarations(std::span<const std::uint32_t> tokens) {
    std::vector<Declaration> declarations;
    // Binding the loop to a member of the temporary Program keeps the whole Program alive until
    // the loop ends.
    for (const Instruction& instruction : DecodeOrThrow(tokens).instructions) {
        if (!instruction.dcl || !instruction.dst) continue;
        declarations.push_back({instruction.dst->type, instruction.dst->number,
                                static_cast<Usage>(instruction.dcl->usage), instruction.dcl->usageIndex,
                                instruction.dst->writeMask, instruction.dcl->textureType});
    }
    return declarations;
}

// Version, dcl, def, mov becomes version, def, dcl, mov. Definitions keep their order among
// themselves, so two streams that list them in different orders still differ afterwards.
Tokens WithDefinitionsFirst(std::span<const std::uint32_t> tokens) {
    const Program program = DecodeOrThrow(tokens);
    Tokens result{tokens[0]};
    for (const Instruction& instruction : program.instructions) {
        if (IsDefinition(instruction.opcode)) {
            Append(result, tokens, instruction.offset, instruction.offset + instruction.tokenCount);
        }
    }
    // The rest in its order, comments and what follows the end token included.
    std::size_t at = 1;
    for (const Instruction& instruction : program.instructions) {
        if (!IsDefinition(instruction.opcode)) continue;
        Append(result, tokens, at, instruction.offset);
        at = instruction.offset + instruction.tokenCount;
    }
    Append(result, tokens, at, tokens.size());
    return result;
}

// Returns an empty string when the streams match apart from where their definitions stand,
// otherwise a text about the first difference found.
std::string DescribeDifference(std::span<const std::uint32_t> expected, std::span<const std::uint32_t> actual) {
    Tokens left;
    Tokens right;
    try {
        left = WithDefinitionsFirst(expected);
        right = WithDefinitionsFirst(actual);
    } catch (const std::invalid_argument& error) {
        // A stream that cannot be decoded cannot be reordered either, so only exact equality
        // counts as a match here.
        if (std::ranges::equal(expected, actual)) return {};
        return std::string("unparsable stream (") + error.what() + ")\nexpected:\n" + HexDump(expected) +
               "\nactual:\n" + HexDump(actual);
    }
    if (left == right) return {};
    if (left[0] != right[0])
        return "version " + Hex(std::span(left).first(1)) + " vs " + Hex(std::span(right).first(1));
    const Program a = DecodeOrThrow(left);
    const Program b = DecodeOrThrow(right);
    std::size_t index = 0;
    // Instructions are compared by their words and not their offsets, so a comment that shifts one
    // stream is not reported as a differing instruction.
    while (index < a.instructions.size() && index < b.instructions.size() &&
           std::ranges::equal(Words(left, a.instructions[index]), Words(right, b.instructions[index]))) {
        ++index;
    }
    if (index == a.instructions.size() && index == b.instructions.size()) {
        // If one stream is a prefix of the other, mismatch stops at the shorter one's end and the
        // number is its length.
        const auto token = std::ranges::mismatch(left, right).in1 - left.begin();
        return "the instructions agree; token " + std::to_string(token) +
               " (definitions first, in a comment or past the end) differs";
    }
    // One stream may have run out at this index: with 5 instructions against 6 and the first 5
    // equal, index is 5 and the shorter side prints (end).
    auto describe = [&](const Tokens& words, const Program& program) {
        return index < program.instructions.size() ? Hex(Words(words, program.instructions[index]))
                                                   : std::string("(end)");
    };
    return "instruction " + std::to_string(index) + " (definitions first) differs:\n  expected " + describe(left, a) +
           "\n  actual   " + describe(right, b);
}

std::string HexDump(std::span<const std::uint32_t> tokens) {
    std::string text;
    for (std::size_t at = 0; at < tokens.size(); at += 8) {
        text += Hex(tokens.subspan(at, std::min<std::size_t>(8, tokens.size() - at))) + "\n";
    }
    return text;
}

bool HasSubroutines(std::span<const std::uint32_t> tokens) {
    return std::ranges::any_of(DecodeOrThrow(tokens).instructions,
                               [](const Instruction& i) { return i.opcode == Opcode::Label; });
}

// Without subroutines, "mov, end" becomes "mov, call l0, ret, label l0, ret, end". With one, "call
// l0, ret, label l0, ret, end" becomes "call l0, call l1, ret, label l0, ret, label l1, ret, end".
// The new call has to come before main's ret, or it would not be reached.
Tokens WithTrailingEmptySubroutine(std::span<const std::uint32_t> tokens) {
    const Program program = DecodeOrThrow(tokens);
    if (program.version.major < 2) throw std::invalid_argument("subroutines need shader model 2 or later");
    unsigned label = 0;
    const Instruction* firstLabel = nullptr;
    const Instruction* beforeFirstLabel = nullptr;
    for (const Instruction& instruction : program.instructions) {
        // Ends one above the highest label number used, so labels 0 and 2 give 3, and a program
        // without labels gives 0.
        if (const auto number = instruction.labelNumber()) label = std::max(label, *number + 1);
        if (instruction.opcode == Opcode::Label && firstLabel == nullptr) firstLabel = &instruction;
        // Stops moving once the first label is seen, which leaves it on the last instruction of
        // the main program.
        if (firstLabel == nullptr) beforeFirstLabel = &instruction;
    }
    std::size_t insertAt = program.endOffset;
    Tokens call{InstructionToken(Opcode::Call, 1), LabelToken(label)};
    if (firstLabel != nullptr) {
        if (beforeFirstLabel == nullptr || beforeFirstLabel->opcode != Opcode::Ret) {
            throw std::invalid_argument("the main program does not end with ret before its first label");
        }
        insertAt = beforeFirstLabel->offset;
    } else {
        call.push_back(InstructionToken(Opcode::Ret, 0));  // main needs its ret once a subroutine follows
    }
    Tokens result;
    Append(result, tokens, 0, insertAt);
    result.insert(result.end(), call.begin(), call.end());
    Append(result, tokens, insertAt, program.endOffset);
    // The empty subroutine goes directly before the end token, behind all the existing ones.
    result.insert(result.end(),
                  {InstructionToken(Opcode::Label, 1), LabelToken(label), InstructionToken(Opcode::Ret, 0)});
    Append(result, tokens, program.endOffset, tokens.size());
    return result;
}

// Repeats each write to the given output, aimed at an unused texture coordinate output, so that a
// pixel shader can read the value there. The write itself is repeated because vertex shader
// outputs cannot be read back by a mov. If a program before vs_3_0 never writes the output, the
// tokens come back unchanged.
CopiedOutput WithOutputCopied(std::span<const std::uint32_t> tokens, RegisterType type, unsigned number) {
    const Program program = DecodeOrThrow(tokens);
    if (program.version.kind == bytecode::ShaderKind::Pixel) throw std::invalid_argument("not a vertex program");
    CopiedOutput copied;
    std::size_t declareAfter = 0;  // offset of the end of the copied register's last dcl
    Tokens spareDeclaration;
    if (program.version.major < 3) {
        std::vector<bool> used(8, false);
        for (const Instruction& instruction : program.instructions) {
            // Before vs_3_0 the Output registers are the texture coordinates oT0 to oT7, with no
            // declarations to consult, so the writes show which are taken.
            for (unsigned n = 0; n < 8; ++n) used[n] = used[n] || Writes(instruction, RegisterType::Output, n);
        }
        const auto free = std::ranges::find(used, false);
        if (free == used.end()) throw std::invalid_argument("no spare texture coordinate output");
        // Here register number and texture coordinate index are the same thing: with oT0 and oT1
        // written, both become 2.
        copied.spare = copied.usageIndex = static_cast<unsigned>(free - used.begin());
    } else {
        if (type != RegisterType::Output) throw std::invalid_argument("vs_3_0 outputs are o# registers");
        std::vector<bool> registers(12, false);
        std::vector<bool> texcoords(16, false);
        unsigned mask = 0;
        for (const Instruction& instruction : program.instructions) {
            if (!instruction.dcl || !instruction.dst || instruction.dst->type != RegisterType::Output) continue;
            const unsigned n = instruction.dst->number;
            if (n < registers.size()) registers[n] = true;
            if (instruction.dcl->usage == static_cast<std::uint8_t>(Usage::TexCoord)) {
                texcoords[instruction.dcl->usageIndex] = true;
            }
            if (n == number) {
                // Several dcls may share one register, each with some of its components. Masks 3
                // (xy) and 12 (zw) add up to 15, so the spare is declared with all the components
                // that may be written.
                mask |= instruction.dst->writeMask;
                declareAfter = instruction.offset + instruction.tokenCount;
            }
        }
        const auto freeRegister = std::ranges::find(registers, false);
        const auto freeTexcoord = std::ranges::find(texcoords, false);
        // Offset 0 holds the version token, so no dcl can end there and 0 can stand for "none
        // found".
        if (declareAfter == 0) throw std::invalid_argument("the output is not declared");
        if (freeRegister == registers.end() || freeTexcoord == texcoords.end()) {
            throw std::invalid_argument("no spare output register");
        }
        copied.spare = static_cast<unsigned>(freeRegister - registers.begin());
        copied.usageIndex = static_cast<unsigned>(freeTexcoord - texcoords.begin());
        // For texture coordinate 1 in o2 with mask 15, the operands are 0x80010005 and 0xE00F0002.
        spareDeclaration = {InstructionToken(Opcode::Dcl, 2),
                            0x80000000u | (copied.usageIndex << 16) | static_cast<unsigned>(Usage::TexCoord),
                            0xE0000000u | (mask << 16) | copied.spare};
    }
    std::size_t at = 0;
    for (const Instruction& instruction : program.instructions) {
        const std::size_t end = instruction.offset + instruction.tokenCount;
        Append(copied.tokens, tokens, at, end);  // with the comments before it
        at = end;
        // Placing the new dcl after an existing one keeps it among the declarations, ahead of the
        // code that writes the register. Before vs_3_0 declareAfter stays 0, which no
        // instruction's end equals.
        if (end == declareAfter) {
            copied.tokens.insert(copied.tokens.end(), spareDeclaration.begin(), spareDeclaration.end());
        }
        const bytecode::Destination* destination = Written(instruction);
        // Such a write might hit the wanted register or not, depending on the address register, so
        // a copy could be wrong.
        if (destination != nullptr && destination->type == type && destination->relative) {
            throw std::invalid_argument("relative output writes cannot be copied");
        }
        // The repeat stands right beside the original, so it runs in the same branch or loop pass
        // and sees the same source values.
        if (Writes(instruction, type, number)) {
            const std::size_t copy = copied.tokens.size();
            Append(copied.tokens, tokens, instruction.offset, end);
            // The destination's offset counts from the start of the stream. For an instruction at
            // 10 with its destination at 11, a copy that starts at 40 is patched at 41.
            copied.tokens[copy + (destination->offset - instruction.offset)] =
                WithRegister(destination->token, RegisterType::Output, copied.spare);
        }
    }
    // What is left is the end token and whatever surrounds it after the last instruction.
    Append(copied.tokens, tokens, at, tokens.size());
    return copied;
}

}  // namespace zeb9::runtime
