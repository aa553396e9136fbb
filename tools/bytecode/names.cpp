/*
 * Translates between bytecode values and their assembly spellings, for a disassembler's output as
 * well as an assembler's input. Usages, texture types, comparisons and shifts each have one table
 * searched in both directions, so the two directions cannot drift apart. Registers are handled by
 * a pair of functions instead, because their names depend on shader kind and model; a change to
 * one usually needs its mirror in the other. Unknown values give an empty view or a fallback name,
 * and unknown text gives nullopt.
 */
#include "bytecode/names.hpp"

#include <cstdio>
#include <iterator>
#include <utility>

#include "bytecode/registers.hpp"

namespace zeb9::bytecode {

namespace {

// The position in this array is the usage value itself, so the order must match the Usage
// enumerators: texcoord, at index 5, is usage 5.
constexpr std::string_view kUsageNames[] = {"position", "blendweight", "blendindices", "normal",     "psize",
                                            "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                            "color",    "fog",         "depth",        "sample"};

constexpr std::pair<TextureType, std::string_view> kTextureTypeNames[] = {{TextureType::Tex1D, "1d"},
                                                                          {TextureType::Tex2D, "2d"},
                                                                          {TextureType::Cube, "cube"},
                                                                          {TextureType::Volume, "volume"}};

constexpr std::pair<Comparison, std::string_view> kComparisonSuffixes[] = {
    {Comparison::Gt, "_gt"}, {Comparison::Eq, "_eq"}, {Comparison::Ge, "_ge"},
    {Comparison::Lt, "_lt"}, {Comparison::Ne, "_ne"}, {Comparison::Le, "_le"}};

// The keys are four-bit two's complement exponents: 0xF is -1 and halves, 0xE is -2 and quarters.
// Shift 0 has no entry.
constexpr std::pair<std::uint8_t, std::string_view> kShiftSuffixes[] = {{1, "_x2"},   {2, "_x4"},   {3, "_x8"},
                                                                        {0xF, "_d2"}, {0xE, "_d4"}, {0xD, "_d8"}};

// Each row holds the modifier, the text before the register and the text after it. BiasNegate on
// r0 thus reads -r0_bias, and Complement reads 1-r0.
constexpr ModifierSpelling kModifierSpellings[] = {
    {SourceModifier::None, "", ""},           {SourceModifier::Negate, "-", ""},
    {SourceModifier::Bias, "", "_bias"},      {SourceModifier::BiasNegate, "-", "_bias"},
    {SourceModifier::Sign, "", "_bx2"},       {SourceModifier::SignNegate, "-", "_bx2"},
    {SourceModifier::Complement, "1-", ""},   {SourceModifier::X2, "", "_x2"},
    {SourceModifier::X2Negate, "-", "_x2"},   {SourceModifier::Dz, "", "_dz"},
    {SourceModifier::Dw, "", "_dw"},          {SourceModifier::Abs, "", "_abs"},
    {SourceModifier::AbsNegate, "-", "_abs"}, {SourceModifier::Not, "!", ""}};

// A linear search suits these short tables. A missing key yields an empty view, which no entry
// uses as its name, so callers can tell it from a match.
template <typename Key, std::size_t N>
std::string_view NameIn(const std::pair<Key, std::string_view> (&table)[N], Key key) {
    for (const auto& [k, name] : table) {
        if (k == key) return name;
    }
    return {};
}

// The reverse search compares whole names, case included, and returns the first match; nullopt
// keeps a failed search distinct from a key whose value is zero.
template <typename Key, std::size_t N>
std::optional<Key> KeyIn(const std::pair<Key, std::string_view> (&table)[N], std::string_view name) {
    for (const auto& [k, n] : table) {
        if (n == name) return k;
    }
    return std::nullopt;
}

}  // namespace

std::string_view UsageName(std::uint8_t usage) {
    // The bound check lets a raw byte from a token be passed directly; 14 and above give an empty
    // view.
    return usage < std::size(kUsageNames) ? kUsageNames[usage] : std::string_view{};
}

std::optional<Usage> UsageNamed(std::string_view name) {
    for (std::size_t usage = 0; usage < std::size(kUsageNames); ++usage) {
        if (kUsageNames[usage] == name) return static_cast<Usage>(usage);
    }
    return std::nullopt;
}

std::string_view TextureTypeName(std::uint8_t type) {
    // Casting an unlisted byte is harmless to the search: it equals no key and comes back as an
    // empty name.
    return NameIn(kTextureTypeNames, static_cast<TextureType>(type));
}
std::optional<TextureType> TextureTypeNamed(std::string_view name) { return KeyIn(kTextureTypeNames, name); }

std::string_view ComparisonSuffix(Comparison comparison) { return NameIn(kComparisonSuffixes, comparison); }
std::optional<Comparison> ComparisonNamed(std::string_view suffix) { return KeyIn(kComparisonSuffixes, suffix); }

// Because shift 0 finds nothing, the result can be appended to an opcode without a special case
// for unshifted results.
std::string_view ShiftSuffix(std::uint8_t shift) { return NameIn(kShiftSuffixes, shift); }
std::optional<std::uint8_t> ShiftNamed(std::string_view suffix) { return KeyIn(kShiftSuffixes, suffix); }

// The span refers to the static table, so it stays valid after the call and its contents must not
// be treated as the caller's own.
std::span<const ModifierSpelling> ModifierSpellings() { return kModifierSpellings; }

std::string ModelName(const Version& version) {
    std::string name = version.kind == ShaderKind::Vertex ? "vs_" : "ps_";
    name += std::to_string(version.major);
    name += '_';
    // Version 2.1 is written with an x, giving ps_2_x or vs_2_x, while other minors such as 4 in
    // ps_1_4 are printed as numbers.
    if (version.major == 2 && version.minor == 1) {
        name += 'x';
    } else if (version.minor == 0xFF) {
        name += "sw";  // the software models
    } else {
        name += std::to_string(version.minor);
    }
    return name;
}

// Takes the version because some type values are shared: one number names different registers in
// vertex and pixel shaders, or before and from model 3.
std::string RegisterName(const Version& version, RegisterType type, std::uint32_t number) {
    const std::string n = std::to_string(number);
    const bool vertex = version.kind == ShaderKind::Vertex;
    switch (type) {
        case RegisterType::Temp: return "r" + n;
        case RegisterType::Input: return "v" + n;
        case RegisterType::Const:
        case RegisterType::Const2:
        case RegisterType::Const3:
        // The four types are blocks of a single c range, so the number within the block is not
        // enough to print; ConstNumber takes the type as well.
        case RegisterType::Const4: return "c" + std::to_string(ConstNumber(type, number));
        case RegisterType::Addr: return (vertex ? "a" : "t") + n;
        case RegisterType::RastOut:
            if (number == 0) return "oPos";
            if (number == 1) return "oFog";
            if (number == 2) return "oPts";
            return "oRast" + n;
        case RegisterType::AttrOut: return "oD" + n;
        // Output is oT in vertex models below 3 and plain o otherwise; ParseRegisterName repeats
        // this condition when it accepts oT or o.
        case RegisterType::Output: return (vertex && version.major < 3 ? "oT" : "o") + n;
        case RegisterType::ConstInt: return "i" + n;
        case RegisterType::ColorOut: return "oC" + n;
        case RegisterType::DepthOut: return number == 0 ? "oDepth" : "oDepth" + n;
        case RegisterType::Sampler: return "s" + n;
        case RegisterType::ConstBool: return "b" + n;
        case RegisterType::Loop: return number == 0 ? "aL" : "aL" + n;
        case RegisterType::TempFloat16: return "half" + n;
        case RegisterType::MiscType:
            if (number == 0) return "vPos";
            if (number == 1) return "vFace";
            return "vMisc" + n;
        case RegisterType::Label: return "l" + n;
        case RegisterType::Predicate: return "p" + n;
    }
    // Reached when the type value matches no enumerator, as a cast from raw bits can produce. The
    // numeric type keeps the text distinguishable.
    return "type" + std::to_string(static_cast<unsigned>(type)) + "_" + n;
}

// Splits the name into leading text and trailing digits, then matches the text against the names
// this version allows. For a pixel shader t3 gives Addr number 3, while a3 gives nullopt. The
// number is not checked against the model's register count, which is left to the caller.
std::optional<NamedRegister> ParseRegisterName(const Version& version, std::string_view name) {
    // Scanning backwards takes the digits at the end: c12 splits into c and 12, and a name without
    // digits leaves that part empty.
    std::size_t split = name.size();
    while (split > 0 && name[split - 1] >= '0' && name[split - 1] <= '9') --split;
    const std::string_view letters = name.substr(0, split);
    const std::string_view digits = name.substr(split);
    // Five digits reach at most 99999, so the accumulation below cannot overflow 32 bits.
    if (digits.size() > 5) return std::nullopt;
    std::uint32_t number = 0;
    for (const char d : digits) number = number * 10 + static_cast<std::uint32_t>(d - '0');
    const bool vertex = version.kind == ShaderKind::Vertex;
    auto numbered = [&](RegisterType type) -> std::optional<NamedRegister> { return NamedRegister{type, number}; };
    // For names that stand for one fixed register: the number comes from the table of names here,
    // and trailing digits such as in oPos1 are refused.
    auto alone = [&](RegisterType type, std::uint32_t n) -> std::optional<NamedRegister> {
        if (!digits.empty()) return std::nullopt;
        return NamedRegister{type, n};
    };
    if (letters == "r") return numbered(RegisterType::Temp);
    if (letters == "v") return numbered(RegisterType::Input);
    if (letters == "c") {
        // c2048 and on are the CONST2..CONST4 blocks.
        constexpr RegisterType kBlocks[] = {RegisterType::Const, RegisterType::Const2, RegisterType::Const3,
                                            RegisterType::Const4};
        // Four blocks of 2048 make 8192 constants, and this bound keeps the index into kBlocks
        // below 4. For example, c2050 becomes Const2 number 2.
        if (number >= 8192) return std::nullopt;
        return NamedRegister{kBlocks[number / 2048], number % 2048};
    }
    // a and t map to the same type value, so the shader kind decides which spelling is legal.
    if (letters == "a" && vertex) return numbered(RegisterType::Addr);
    if (letters == "t" && !vertex) return numbered(RegisterType::Addr);
    if (letters == "oPos") return alone(RegisterType::RastOut, 0);
    if (letters == "oFog") return alone(RegisterType::RastOut, 1);
    if (letters == "oPts") return alone(RegisterType::RastOut, 2);
    if (letters == "oD") return numbered(RegisterType::AttrOut);
    if (letters == "oT" && vertex && version.major < 3) return numbered(RegisterType::Output);
    if (letters == "o" && !(vertex && version.major < 3)) return numbered(RegisterType::Output);
    if (letters == "i") return numbered(RegisterType::ConstInt);
    if (letters == "oC") return numbered(RegisterType::ColorOut);
    if (letters == "oDepth") return alone(RegisterType::DepthOut, 0);
    if (letters == "s") return numbered(RegisterType::Sampler);
    if (letters == "b") return numbered(RegisterType::ConstBool);
    if (letters == "aL") return alone(RegisterType::Loop, 0);
    if (letters == "vPos") return alone(RegisterType::MiscType, 0);
    if (letters == "vFace") return alone(RegisterType::MiscType, 1);
    if (letters == "l") return numbered(RegisterType::Label);
    if (letters == "p") return numbered(RegisterType::Predicate);
    return std::nullopt;
}

// Lists the letters of the set bits from bit 0 upwards: 0x5 gives components 0 and 2, and 0 gives
// an empty string. Bits above the low four are ignored.
std::string MaskText(std::uint8_t mask) {
    std::string text;
    for (unsigned i = 0; i < 4; ++i) {
        if ((static_cast<unsigned>(mask) >> i) & 1u) text += ComponentLetter(i);
    }
    return text;
}

std::string Hex(std::uint32_t value, int digits) {
    char buffer[16];
    // digits is a minimum width, padded with zeros: 0x1F with 4 digits gives 0x001F, and a wider
    // value is printed in full. Eight digits with the prefix and terminator need 11 bytes, well
    // within the buffer.
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, static_cast<unsigned>(value));
    return buffer;
}

}  // namespace zeb9::bytecode
