// CRC-32C of a shader token stream, as the host's shader marks expect it:
// reflected Castagnoli polynomial 0x82F63B78, initial value 0, no final
// inversion, over the tokens as little-endian 32-bit words (the shader's bytes
// in memory order). Each form reads exactly sizeInBytes / 4 tokens, as the
// fingerprint does: a code size may carry up to three bytes that belong to no
// token. Zero tokens give 0.
//
// Declarations only: the instruction forms are compiled with their own code
// generation, so no inline code may be shared between their translation units
// and the others.
#pragma once

#include <cstdint>

namespace zeb9 {

// Runs the fastest form the processor has (the last of kCrc32cForms whose
// check passes); the choice is made when the library is loaded, and until then
// the table form runs.
std::uint32_t Crc32c(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept;

// Portable form, slicing by 8 over compile-time tables.
std::uint32_t Crc32cTable(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept;

// Processor CRC32 instruction, interleaved streams joined by carry-less
// multiplication. Call only where Crc32cSse42Available() is true; elsewhere it
// faults on an unknown instruction. On a build for a processor family without
// that instruction it is the table form.
std::uint32_t Crc32cSse42(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept;

// 32-byte blocks folded with 256-bit carry-less multiplication (AVX2 and
// VPCLMULQDQ), for inputs of kCrc32cAvx2MinBytes or more; shorter ones go to
// Crc32cSse42. Call only where Crc32cAvx2Available() is true, as for Crc32cSse42.
std::uint32_t Crc32cAvx2(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept;

// 64-byte blocks folded with AVX-512 carry-less multiplication, for inputs of
// kCrc32cFoldingMinBytes or more; shorter ones go to Crc32cSse42. Call only
// where Crc32cAvx512Available() is true.
std::uint32_t Crc32cAvx512(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept;

// Below this size folding's set-up and its reduction to 32 bits take longer
// than the CRC32 streams.
inline constexpr std::uint32_t kCrc32cFoldingMinBytes = 256;
// A 256-bit product folds half the bytes of a 512-bit one, and may take as
// long: the AVX2 form's set-up and reduction are repaid only from here.
inline constexpr std::uint32_t kCrc32cAvx2MinBytes = 2048;

// True when the processor has both SSE4.2 (CRC32) and PCLMULQDQ.
bool Crc32cSse42Available() noexcept;

// True when the processor has what Crc32cSse42 needs, and AVX2 with VPCLMULQDQ,
// and the operating system saves the 256-bit registers.
bool Crc32cAvx2Available() noexcept;

// True when the processor has what Crc32cSse42 needs, and AVX-512 (F, BW, VL)
// with VPCLMULQDQ, and the operating system saves the AVX-512 registers.
bool Crc32cAvx512Available() noexcept;

using Crc32cFunction = std::uint32_t (*)(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept;

struct Crc32cForm {
    const char* name;
    Crc32cFunction crc;
    // Null for the table form, which runs everywhere.
    bool (*available)() noexcept;
};

// Slowest first.
inline constexpr Crc32cForm kCrc32cForms[] = {
    {"Table", &Crc32cTable, nullptr},
    {"Sse42", &Crc32cSse42, &Crc32cSse42Available},
    {"Avx2", &Crc32cAvx2, &Crc32cAvx2Available},
    {"Avx512", &Crc32cAvx512, &Crc32cAvx512Available},
};

}  // namespace zeb9
