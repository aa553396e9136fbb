// CRC-32C of a shader token stream, as the host's shader marks expect it:
// reflected Castagnoli polynomial 0x82F63B78, initial value 0, no final
// inversion, over the tokens as little-endian 32-bit words (the shader's bytes
// in memory order). Each form reads exactly sizeInBytes / 4 tokens, as the
// fingerprint does: a code size may carry up to three bytes that belong to no
// token. Zero tokens give 0.
//
// Declarations only: the hardware form is compiled with SSE4.2 code generation,
// so no inline code may be shared between its translation unit and the others.
#pragma once

#include <cstdint>

namespace zeb9 {

// Picks the hardware form when the processor has it, else the table form; the
// choice is made when the library is loaded, and until then the table form runs.
std::uint32_t Crc32c(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept;

// Portable form, slicing by 8 over compile-time tables.
std::uint32_t Crc32cTable(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept;

// Processor CRC32 instruction, three interleaved streams joined by carry-less
// multiplication. Call only where Crc32cHardwareAvailable() is true; elsewhere
// it faults on an unknown instruction. On a build for a processor family
// without that instruction it is the table form.
std::uint32_t Crc32cHardware(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept;

// True when the processor has both SSE4.2 (CRC32) and PCLMULQDQ, which the
// hardware form needs.
bool Crc32cHardwareAvailable() noexcept;

}  // namespace zeb9
