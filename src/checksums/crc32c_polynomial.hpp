// Arithmetic modulo the CRC-32C polynomial, for the constants of the forms that
// join or fold partial CRCs with carry-less multiplication. Compile-time only
// (consteval): the forms are built with different code generation, so no code
// of this header may be emitted into any of them.
#pragma once

#include <cstdint>

namespace zeb9::crc32c_polynomial {

// The Castagnoli polynomial, bit-reflected: bit 31 is x^0, bit 0 is x^31, and
// x^32 is implied.
inline constexpr std::uint32_t kReflectedPoly = 0x82F63B78u;

// The product of two polynomials of degree below 32 modulo P, all reflected.
consteval std::uint32_t MulModP(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) product ^= b;
        b = (b & 1u) != 0 ? (b >> 1) ^ kReflectedPoly : b >> 1;
    }
    return product;
}

// x^n modulo P, reflected.
consteval std::uint32_t XPowModP(std::uint64_t n) {
    std::uint32_t result = 0x80000000u;
    std::uint32_t square = 0x40000000u;
    for (; n != 0; n >>= 1) {
        if ((n & 1u) != 0) result = MulModP(result, square);
        square = MulModP(square, square);
    }
    return result;
}

static_assert(XPowModP(0) == 0x80000000u && XPowModP(31) == 1u);
// x^32 is P less its leading term.
static_assert(XPowModP(32) == kReflectedPoly);

}  // namespace zeb9::crc32c_polynomial
