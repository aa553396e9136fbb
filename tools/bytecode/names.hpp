// How the shader tools spell models, registers, usages, modifiers and raw words in their
// text: what the disassembler writes and the assembler reads back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bytecode/decoder.hpp"

namespace zeb9::bytecode {

// `vs_1_1`, `vs_2_x`, `ps_3_0`...
std::string ModelName(const Version& version);

// `r3`, `oPos`, `oT2` (vs < 3) / `o2` (vs_3_0), `vFace`, `c2100` for CONST2 #52...
std::string RegisterName(const Version& version, RegisterType type, std::uint32_t number);

// The register a name means in this version: `c2100` is CONST2 #52, `t0` is TEXTURE in a
// pixel shader; a name without its digits (`c`, `v`, `o`) is register 0, as in `c[a0.x + 2]`.
struct NamedRegister {
    RegisterType type = RegisterType::Temp;
    std::uint32_t number = 0;
};
std::optional<NamedRegister> ParseRegisterName(const Version& version, std::string_view name);

// The usage of a dcl as the assembler spells it (`texcoord`); empty for an unknown one.
std::string_view UsageName(std::uint8_t usage);
std::optional<Usage> UsageNamed(std::string_view name);

// `2d`, `cube`, `volume`, `1d`; empty for another texture type.
std::string_view TextureTypeName(std::uint8_t type);
std::optional<TextureType> TextureTypeNamed(std::string_view name);

// `_gt` .. `_le`; empty for a reserved comparison.
std::string_view ComparisonSuffix(Comparison comparison);
std::optional<Comparison> ComparisonNamed(std::string_view suffix);

// The ps_1_x result shift: `_x2`, `_x4`, `_x8`, `_d2`, `_d4`, `_d8`; empty for 0 or another.
std::string_view ShiftSuffix(std::uint8_t shift);
std::optional<std::uint8_t> ShiftNamed(std::string_view suffix);

// A source modifier as text around the register: `-` before, `_bx2` after, `1-` before.
struct ModifierSpelling {
    SourceModifier modifier;
    std::string_view prefix;
    std::string_view suffix;
};
std::span<const ModifierSpelling> ModifierSpellings();

// `x`, `y`, `z` or `w` for component 0..3.
inline char ComponentLetter(unsigned component) { return "xyzw"[component & 3u]; }

// `xz` for the mask 0x5: the letters of the set components, in order.
std::string MaskText(std::uint8_t mask);

// `0x0000FFFF`: upper-case digits, zero-padded to `digits`.
std::string Hex(std::uint32_t value, int digits = 8);

}  // namespace zeb9::bytecode
