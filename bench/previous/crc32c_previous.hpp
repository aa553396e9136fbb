// The library's CRC-32C forms as they were before their streams ran across the
// whole input, and its fingerprint before its steps were reordered, kept unchanged
// beside the bench so that every run measures the library's against them on the
// same machine at the same time: copies, each built with its form's code
// generation as the library's are, in a namespace of their own. The table form
// and the processor check are the library's.
#pragma once

#include <cstdint>

#include "checksums/crc32c.hpp"
#include "crc32c_polynomial.hpp"
#include "shader_fingerprint.hpp"

namespace zeb9::previous {

std::uint32_t Crc32c(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept;
std::uint32_t Crc32cSse42(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept;
std::uint32_t Crc32cAvx2(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept;
std::uint32_t Crc32cAvx512(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept;

inline constexpr std::uint32_t kCrc32cFoldingMinBytes = 256;
inline constexpr std::uint32_t kCrc32cAvx2MinBytes = 2048;

// Slowest first, as kCrc32cForms.
inline constexpr Crc32cForm kCrc32cForms[] = {
    {"Table", &Crc32cTable, nullptr},
    {"Sse42", &Crc32cSse42, &Crc32cSse42Available},
    {"Avx2", &Crc32cAvx2, &Crc32cAvx2Available},
    {"Avx512", &Crc32cAvx512, &Crc32cAvx512Available},
};

}  // namespace zeb9::previous
