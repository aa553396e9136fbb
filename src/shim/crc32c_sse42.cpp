// Hardware form of the CRC-32C. This file alone is compiled with SSE4.2 and
// PCLMULQDQ code generation; everything in it apart from the exported function
// has internal linkage, so no copy of it can stand in for code of the other
// translation units.
#include "shim/crc32c.hpp"

#if defined(__x86_64__) || defined(_M_X64)

#include <cstring>

#include <nmmintrin.h>
#include <wmmintrin.h>

namespace zeb9 {

namespace {

constexpr std::uint32_t kReflectedPoly = 0x82F63B78u;

// Polynomials mod P in the CRC's reflected form: bit 31 is x^0.
constexpr std::uint32_t MulModP(std::uint32_t a, std::uint32_t b) noexcept {
    std::uint32_t product = 0;
    for (std::uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) {
            product ^= b;
        }
        b = (b & 1u) != 0 ? (b >> 1) ^ kReflectedPoly : b >> 1;
    }
    return product;
}

constexpr std::uint32_t XPowModP(std::uint64_t n) noexcept {
    std::uint32_t result = 0x80000000u;
    std::uint32_t square = 0x40000000u;
    for (; n != 0; n >>= 1) {
        if ((n & 1u) != 0) {
            result = MulModP(result, square);
        }
        square = MulModP(square, square);
    }
    return result;
}

// A fixed block is three streams of this many 8-byte words (3 KiB). Longer
// streams would save joins, but the last, shorter block needs a table row for
// every length up to it.
constexpr std::size_t kStride = 128;
// Below three streams of this many words one serial stream is as fast.
constexpr std::size_t kMinStride = 3;

// A CRC state s that has j words still to come is worth s * x^(64 j) at the
// end. The carry-less product of s and K stands for s * K * x, and the CRC32
// instruction that takes the product in multiplies by x^32 again, so the
// factor for j words is x^(64 j - 33).
constexpr std::uint32_t WordsFactor(std::uint64_t words) noexcept {
    return XPowModP(64 * words - 33);
}

// Factors for the last block: a stream there is followed by at most
// 2 * kStride + 2 words.
struct FactorTable {
    std::uint32_t byWords[2 * kStride + 3];
};

constexpr FactorTable MakeFactorTable() noexcept {
    FactorTable table{};
    for (std::size_t j = 1; j < sizeof table.byWords / sizeof table.byWords[0]; ++j) {
        table.byWords[j] = WordsFactor(j);
    }
    return table;
}

alignas(64) constexpr FactorTable kFactors = MakeFactorTable();

constexpr std::uint32_t kFixedFactorA = WordsFactor(2 * kStride);
constexpr std::uint32_t kFixedFactorB = WordsFactor(kStride);
constexpr std::uint32_t kFixedFactorBefore = WordsFactor(3 * kStride);

std::uint64_t Load64(const std::uint32_t* at) noexcept {
    std::uint64_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

__m128i ClMul(std::uint64_t state, std::uint32_t factor) noexcept {
    return _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(state)),
                                _mm_cvtsi32_si128(static_cast<int>(factor)), 0x00);
}

std::uint64_t Low64(__m128i v) noexcept {
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
}

// The stream loops below take two words a step: with one, the loop's own
// instructions take issue slots from the CRC32s, which run one a cycle at best.
// They keep their states in locals, written out in each block, so that no
// compiler has to see through a helper to keep them in registers.

// A fixed block, all three streams from zero so that they need not wait for the
// block before; the CRC so far is moved past the block alongside them. The
// moved states are folded into the last word of stream C.
std::uint64_t FixedBlock(std::uint64_t crc, const std::uint32_t* p) noexcept {
    const std::uint32_t* pa = p;
    const std::uint32_t* pb = p + 2 * kStride;
    const std::uint32_t* pc = p + 4 * kStride;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t c = 0;
    static_assert(kStride % 2 == 0);
    for (std::size_t i = 0; i + 2 < kStride; i += 2) {
        a = _mm_crc32_u64(a, Load64(pa + 2 * i));
        b = _mm_crc32_u64(b, Load64(pb + 2 * i));
        c = _mm_crc32_u64(c, Load64(pc + 2 * i));
        a = _mm_crc32_u64(a, Load64(pa + 2 * i + 2));
        b = _mm_crc32_u64(b, Load64(pb + 2 * i + 2));
        c = _mm_crc32_u64(c, Load64(pc + 2 * i + 2));
    }
    constexpr std::size_t last = kStride - 2;
    a = _mm_crc32_u64(a, Load64(pa + 2 * last));
    b = _mm_crc32_u64(b, Load64(pb + 2 * last));
    c = _mm_crc32_u64(c, Load64(pc + 2 * last));
    a = _mm_crc32_u64(a, Load64(pa + 2 * last + 2));
    b = _mm_crc32_u64(b, Load64(pb + 2 * last + 2));
    const __m128i moved =
        _mm_xor_si128(_mm_xor_si128(ClMul(crc, kFixedFactorBefore), ClMul(a, kFixedFactorA)),
                      ClMul(b, kFixedFactorB));
    return _mm_crc32_u64(c, Load64(pc + 2 * last + 2) ^ Low64(moved));
}

// The last block of `words` words: streams A and B of m words, C of m plus the
// one or two words left over, so no word is left for a serial tail. A starts
// from the CRC so far; this block has nothing after it to overlap with.
std::uint64_t LastBlock(std::uint64_t crc, const std::uint32_t* p, std::size_t words) noexcept {
    const std::size_t m = words / 3;
    const std::size_t cWords = words - 2 * m;
    const std::uint32_t* pa = p;
    const std::uint32_t* pb = p + 2 * m;
    const std::uint32_t* pc = p + 4 * m;
    std::uint64_t a = crc;
    std::uint64_t b = 0;
    std::uint64_t c = 0;
    std::size_t i = 0;
    for (; i + 2 < m; i += 2) {
        a = _mm_crc32_u64(a, Load64(pa + 2 * i));
        b = _mm_crc32_u64(b, Load64(pb + 2 * i));
        c = _mm_crc32_u64(c, Load64(pc + 2 * i));
        a = _mm_crc32_u64(a, Load64(pa + 2 * i + 2));
        b = _mm_crc32_u64(b, Load64(pb + 2 * i + 2));
        c = _mm_crc32_u64(c, Load64(pc + 2 * i + 2));
    }
    for (; i < m; ++i) {
        a = _mm_crc32_u64(a, Load64(pa + 2 * i));
        b = _mm_crc32_u64(b, Load64(pb + 2 * i));
    }
    for (std::size_t j = m - 2 + (m & 1u); j + 1 < cWords; ++j) {
        c = _mm_crc32_u64(c, Load64(pc + 2 * j));
    }
    const __m128i moved = _mm_xor_si128(ClMul(a, kFactors.byWords[m + cWords]),
                                        ClMul(b, kFactors.byWords[cWords]));
    return _mm_crc32_u64(c, Load64(pc + 2 * (cWords - 1)) ^ Low64(moved));
}

}  // namespace

std::uint32_t Crc32cHardware(const std::uint32_t* tokens, std::size_t tokenCount) noexcept {
    std::uint64_t crc = 0;
    const std::uint32_t* p = tokens;
    std::size_t words = tokenCount / 2;

    // Fixed blocks while more than one block's worth remains; the last block
    // then takes up to three words more than a fixed one.
    for (; words > 3 * kStride + 2; words -= 3 * kStride, p += 6 * kStride) {
        crc = FixedBlock(crc, p);
    }
    if (words >= 3 * kMinStride) {
        crc = LastBlock(crc, p, words);
        p += 2 * words;
    } else {
        for (; words != 0; --words, p += 2) {
            crc = _mm_crc32_u64(crc, Load64(p));
        }
    }
    if ((tokenCount & 1u) != 0) {
        return _mm_crc32_u32(static_cast<std::uint32_t>(crc), *p);
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace zeb9

#else

namespace zeb9 {

// No CRC32 instruction on this processor family; Crc32cHardwareAvailable() is
// false here and this only keeps the interface whole.
std::uint32_t Crc32cHardware(const std::uint32_t* tokens, std::size_t tokenCount) noexcept {
    return Crc32cTable(tokens, tokenCount);
}

}  // namespace zeb9

#endif
