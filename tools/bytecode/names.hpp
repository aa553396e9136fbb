// How the shader tools spell models, registers, usages and raw words in their text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bytecode/decoder.hpp"

namespace zeb9::bytecode {

// `vs_1_1`, `vs_2_x`, `ps_3_0`...
std::string ModelName(const Version& version);

// `r3`, `oPos`, `oT2` (vs < 3) / `o2` (vs_3_0), `vFace`, `c2100` for CONST2 #52...
std::string RegisterName(const Version& version, RegisterType type, std::uint32_t number);

// The usage of a dcl as the assembler spells it (`texcoord`); empty for an unknown one.
std::string_view UsageName(std::uint8_t usage);

// `x`, `y`, `z` or `w` for component 0..3.
inline char ComponentLetter(unsigned component) { return "xyzw"[component & 3u]; }

// `xz` for the mask 0x5: the letters of the set components, in order.
std::string MaskText(std::uint8_t mask);

// `0x0000FFFF`: upper-case digits, zero-padded to `digits`.
std::string Hex(std::uint32_t value, int digits = 8);

}  // namespace zeb9::bytecode
