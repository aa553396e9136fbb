#include "runtime/harness/shader_tokens.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace zeb9::runtime {

namespace {

constexpr std::uint32_t kEnd = 0x0000FFFF;
constexpr std::uint32_t kComment = 0xFFFE;
constexpr std::uint32_t kCall = 0x19;
constexpr std::uint32_t kCallNz = 0x1A;
constexpr std::uint32_t kRet = 0x1C;
constexpr std::uint32_t kLabel = 0x1E;
constexpr std::uint32_t kDcl = 0x1F;
constexpr std::uint32_t kDefB = 0x2F;
constexpr std::uint32_t kDefI = 0x30;
constexpr std::uint32_t kDef = 0x51;

RegisterType TypeOf(std::uint32_t parameter) {
    return static_cast<RegisterType>(((parameter >> 28) & 7) | ((parameter >> 8) & 0x18));
}

std::uint32_t WithRegister(std::uint32_t parameter, RegisterType type, unsigned number) {
    const auto value = static_cast<std::uint32_t>(type);
    parameter &= ~(0x70000000u | 0x00001800u | 0x7FFu);
    return parameter | ((value & 7) << 28) | ((value >> 3) << 11) | (number & 0x7FF);
}

bool IsDefinition(std::uint32_t opcode) { return opcode == kDef || opcode == kDefI || opcode == kDefB; }

std::uint32_t LabelToken(unsigned number) { return 0xA0E41000u | number; }

std::string Hex(std::span<const std::uint32_t> words) {
    std::string text;
    char buffer[16];
    for (std::uint32_t word : words) {
        std::snprintf(buffer, sizeof buffer, "%s0x%08X", text.empty() ? "" : " ", word);
        text += buffer;
    }
    return text;
}

std::span<const std::uint32_t> Words(std::span<const std::uint32_t> tokens, const Instruction& instruction) {
    return tokens.subspan(instruction.offset, instruction.size);
}

// Whether the instruction writes the register, other than through a dcl or def.
bool Writes(std::span<const std::uint32_t> tokens, const Instruction& instruction, RegisterType type,
            unsigned number) {
    if (instruction.opcode == kComment || instruction.opcode == kDcl || IsDefinition(instruction.opcode) ||
        instruction.size < 2) {
        return false;
    }
    const std::uint32_t destination = tokens[instruction.offset + 1];
    return (destination & 0x80000000u) != 0 && (destination & 0x2000u) == 0 && TypeOf(destination) == type &&
           (destination & 0x7FF) == number;
}

}  // namespace

const char* UsageName(Usage usage) {
    static const char* const names[] = {"position", "blendweight", "blendindices", "normal", "psize",
                                        "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                        "color",    "fog",         "depth",        "sample"};
    const auto index = static_cast<unsigned>(usage);
    return index < std::size(names) ? names[index] : "unknown";
}

StreamLayout ParseLayout(std::span<const std::uint32_t> tokens) {
    if (tokens.empty() || ((tokens[0] >> 16) != 0xFFFE && (tokens[0] >> 16) != 0xFFFF)) {
        throw std::invalid_argument("not a shader version token");
    }
    StreamLayout layout;
    layout.pixel = (tokens[0] >> 16) == 0xFFFF;
    layout.major = (tokens[0] >> 8) & 0xFF;
    layout.minor = tokens[0] & 0xFF;
    std::size_t at = 1;
    for (;;) {
        if (at >= tokens.size()) throw std::invalid_argument("no end token");
        const std::uint32_t token = tokens[at];
        if (token == kEnd) break;
        Instruction instruction{at, 1, token & 0xFFFF};
        if (instruction.opcode == kComment) {
            instruction.size = 1 + ((token >> 16) & 0x7FFF);
        } else if (layout.major >= 2) {
            instruction.size = 1 + ((token >> 24) & 0xF);
        } else if (instruction.opcode == kDef) {
            instruction.size = 6;
        } else {
            // Before SM2 there is no length: parameters are the tokens with bit 31 set.
            while (at + instruction.size < tokens.size() && (tokens[at + instruction.size] & 0x80000000u) != 0) {
                ++instruction.size;
            }
        }
        if (at + instruction.size > tokens.size()) throw std::invalid_argument("instruction runs past the end");
        layout.instructions.push_back(instruction);
        at += instruction.size;
    }
    layout.endOffset = at;
    return layout;
}

std::vector<Declaration> Declarations(std::span<const std::uint32_t> tokens) {
    std::vector<Declaration> declarations;
    for (const Instruction& instruction : ParseLayout(tokens).instructions) {
        if (instruction.opcode != kDcl || instruction.size < 3) continue;
        const std::uint32_t usage = tokens[instruction.offset + 1];
        const std::uint32_t destination = tokens[instruction.offset + 2];
        declarations.push_back({TypeOf(destination), destination & 0x7FF, static_cast<Usage>(usage & 0x1F),
                                (usage >> 16) & 0xF, (destination >> 16) & 0xF, (usage >> 27) & 0xF});
    }
    return declarations;
}

Tokens WithDefinitionsFirst(std::span<const std::uint32_t> tokens) {
    const StreamLayout layout = ParseLayout(tokens);
    Tokens result{tokens[0]};
    for (bool definitions : {true, false}) {
        for (const Instruction& instruction : layout.instructions) {
            if (IsDefinition(instruction.opcode) == definitions) {
                const auto words = Words(tokens, instruction);
                result.insert(result.end(), words.begin(), words.end());
            }
        }
    }
    result.insert(result.end(), tokens.begin() + static_cast<std::ptrdiff_t>(layout.endOffset), tokens.end());
    return result;
}

std::string DescribeDifference(std::span<const std::uint32_t> expected, std::span<const std::uint32_t> actual) {
    Tokens left;
    Tokens right;
    try {
        left = WithDefinitionsFirst(expected);
        right = WithDefinitionsFirst(actual);
    } catch (const std::invalid_argument& error) {
        if (std::ranges::equal(expected, actual)) return {};
        return std::string("unparsable stream (") + error.what() + ")\nexpected:\n" + HexDump(expected) +
               "\nactual:\n" + HexDump(actual);
    }
    if (left == right) return {};
    if (left[0] != right[0]) return "version " + Hex(std::span(left).first(1)) + " vs " + Hex(std::span(right).first(1));
    const StreamLayout a = ParseLayout(left);
    const StreamLayout b = ParseLayout(right);
    std::size_t index = 0;
    while (index < a.instructions.size() && index < b.instructions.size() &&
           std::ranges::equal(Words(left, a.instructions[index]), Words(right, b.instructions[index]))) {
        ++index;
    }
    auto describe = [&](const Tokens& words, const StreamLayout& layout) {
        return index < layout.instructions.size() ? Hex(Words(words, layout.instructions[index])) : std::string("(end)");
    };
    return "instruction " + std::to_string(index) + " (definitions first) differs:\n  expected " +
           describe(left, a) + "\n  actual   " + describe(right, b);
}

std::string HexDump(std::span<const std::uint32_t> tokens) {
    std::string text;
    for (std::size_t at = 0; at < tokens.size(); at += 8) {
        text += Hex(tokens.subspan(at, std::min<std::size_t>(8, tokens.size() - at))) + "\n";
    }
    return text;
}

bool HasSubroutines(std::span<const std::uint32_t> tokens) {
    const StreamLayout layout = ParseLayout(tokens);
    return std::ranges::any_of(layout.instructions, [](const Instruction& i) { return i.opcode == kLabel; });
}

Tokens WithTrailingEmptySubroutine(std::span<const std::uint32_t> tokens) {
    const StreamLayout layout = ParseLayout(tokens);
    if (layout.major < 2) throw std::invalid_argument("subroutines need shader model 2 or later");
    unsigned label = 0;
    const Instruction* firstLabel = nullptr;
    const Instruction* beforeFirstLabel = nullptr;
    for (const Instruction& instruction : layout.instructions) {
        if ((instruction.opcode == kCall || instruction.opcode == kCallNz || instruction.opcode == kLabel) &&
            instruction.size >= 2) {
            label = std::max(label, (tokens[instruction.offset + 1] & 0x7FFu) + 1);
        }
        if (instruction.opcode == kLabel && firstLabel == nullptr) firstLabel = &instruction;
        if (firstLabel == nullptr && instruction.opcode != kComment) beforeFirstLabel = &instruction;
    }
    std::size_t insertAt = layout.endOffset;
    Tokens call{0x01000000u | kCall, LabelToken(label)};
    if (firstLabel != nullptr) {
        if (beforeFirstLabel == nullptr || beforeFirstLabel->opcode != kRet) {
            throw std::invalid_argument("the main program does not end with ret before its first label");
        }
        insertAt = beforeFirstLabel->offset;
    } else {
        call.push_back(kRet);  // main needs its ret once a subroutine follows
    }
    const auto begin = tokens.begin();
    Tokens result(begin, begin + static_cast<std::ptrdiff_t>(insertAt));
    result.insert(result.end(), call.begin(), call.end());
    result.insert(result.end(), begin + static_cast<std::ptrdiff_t>(insertAt),
                  begin + static_cast<std::ptrdiff_t>(layout.endOffset));
    result.insert(result.end(), {0x01000000u | kLabel, LabelToken(label), kRet});
    result.insert(result.end(), begin + static_cast<std::ptrdiff_t>(layout.endOffset), tokens.end());
    return result;
}

CopiedOutput WithOutputCopied(std::span<const std::uint32_t> tokens, RegisterType type, unsigned number) {
    const StreamLayout layout = ParseLayout(tokens);
    if (layout.pixel) throw std::invalid_argument("not a vertex program");
    CopiedOutput copied;
    std::size_t declareAfter = 0;  // offset of the end of the copied register's last dcl
    Tokens spareDeclaration;
    if (layout.major < 3) {
        std::vector<bool> used(8, false);
        for (const Instruction& instruction : layout.instructions) {
            for (unsigned n = 0; n < 8; ++n) used[n] = used[n] || Writes(tokens, instruction, RegisterType::Output, n);
        }
        const auto free = std::ranges::find(used, false);
        if (free == used.end()) throw std::invalid_argument("no spare texture coordinate output");
        copied.spare = copied.usageIndex = static_cast<unsigned>(free - used.begin());
    } else {
        if (type != RegisterType::Output) throw std::invalid_argument("vs_3_0 outputs are o# registers");
        std::vector<bool> registers(12, false);
        std::vector<bool> texcoords(16, false);
        unsigned mask = 0;
        for (const Instruction& instruction : layout.instructions) {
            if (instruction.opcode != kDcl || instruction.size < 3) continue;
            const std::uint32_t usage = tokens[instruction.offset + 1];
            const std::uint32_t destination = tokens[instruction.offset + 2];
            if (TypeOf(destination) != RegisterType::Output) continue;
            const unsigned n = destination & 0x7FF;
            if (n < registers.size()) registers[n] = true;
            if ((usage & 0x1F) == static_cast<unsigned>(Usage::Texcoord)) texcoords[(usage >> 16) & 0xF] = true;
            if (n == number) {
                mask |= (destination >> 16) & 0xF;
                declareAfter = instruction.offset + instruction.size;
            }
        }
        const auto freeRegister = std::ranges::find(registers, false);
        const auto freeTexcoord = std::ranges::find(texcoords, false);
        if (declareAfter == 0) throw std::invalid_argument("the output is not declared");
        if (freeRegister == registers.end() || freeTexcoord == texcoords.end()) {
            throw std::invalid_argument("no spare output register");
        }
        copied.spare = static_cast<unsigned>(freeRegister - registers.begin());
        copied.usageIndex = static_cast<unsigned>(freeTexcoord - texcoords.begin());
        spareDeclaration = {0x0200001Fu, 0x80000000u | (copied.usageIndex << 16) | static_cast<unsigned>(Usage::Texcoord),
                            0xE0000000u | (mask << 16) | copied.spare};
    }
    copied.tokens.push_back(tokens[0]);
    for (const Instruction& instruction : layout.instructions) {
        const auto words = Words(tokens, instruction);
        copied.tokens.insert(copied.tokens.end(), words.begin(), words.end());
        if (instruction.offset + instruction.size == declareAfter) {
            copied.tokens.insert(copied.tokens.end(), spareDeclaration.begin(), spareDeclaration.end());
        }
        if (instruction.opcode != kComment && instruction.opcode != kDcl && !IsDefinition(instruction.opcode) &&
            instruction.size >= 2 && TypeOf(words[1]) == type && (words[1] & 0x2000u) != 0) {
            throw std::invalid_argument("relative output writes cannot be copied");
        }
        if (Writes(tokens, instruction, type, number)) {
            const std::size_t at = copied.tokens.size();
            copied.tokens.insert(copied.tokens.end(), words.begin(), words.end());
            copied.tokens[at + 1] = WithRegister(words[1], RegisterType::Output, copied.spare);
        }
    }
    copied.tokens.insert(copied.tokens.end(), tokens.begin() + static_cast<std::ptrdiff_t>(layout.endOffset),
                         tokens.end());
    return copied;
}

}  // namespace zeb9::runtime
