// Folding form of the CRC-32C: 64-byte blocks folded forward by carry-less
// multiplication (AVX-512 VPCLMULQDQ), the last 16 bytes reduced with the CRC32
// instruction. This file alone is compiled with AVX-512 code generation and
// everything in it apart from Crc32cAvx512 has internal linkage; Crc32c calls
// it only where Crc32cAvx512Available() is true.
//
// The message is a polynomial whose first bit has the highest degree; a 16-byte
// lane loaded from memory holds the coefficients of x^127 (bit 0) down to x^0
// (bit 127). Its low half H and high half L stand for H x^64 + L. Moving a lane
// F bits further on is H x^(64+F) + L x^F modulo P, two carry-less products of
// a half with a 32-bit constant, which stay below 128 bits.
#include "checksums/crc32c.hpp"

#include "checksums/crc32c_polynomial.hpp"

#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include <cstddef>
#include <cstring>

namespace zeb9 {

namespace {

using crc32c_polynomial::XPowModP;

// The carry-less product of a reflected 64-bit half and a reflected 32-bit
// constant k held in the low bits of its qword is half * k * x^33 (x^32 for
// where k sits in the qword, x for the product's one bit of offset). So the
// constants for a move of F bits are x^(F+31) for H and x^(F-33) for L.
struct FoldConstants {
    long long forHigh;
    long long forLow;
};

consteval FoldConstants FoldBy(std::uint64_t bits) {
    return {static_cast<long long>(XPowModP(bits + 31)), static_cast<long long>(XPowModP(bits - 33))};
}

// Four accumulators of 64 bytes, each moved on by 256 bytes a round: the
// products' latency is hidden behind the other three chains.
constexpr std::size_t kLanes = 4;
constexpr std::size_t kBlockBytes = 64;
constexpr std::size_t kRoundBytes = kLanes * kBlockBytes;

constexpr FoldConstants kByRound = FoldBy(8 * kRoundBytes);
constexpr FoldConstants kByBlock = FoldBy(8 * kBlockBytes);
constexpr FoldConstants kByTwoBlocks = FoldBy(16 * kBlockBytes);
constexpr FoldConstants kByThreeBlocks = FoldBy(24 * kBlockBytes);
constexpr FoldConstants kByLane = FoldBy(128);
constexpr FoldConstants kByTwoLanes = FoldBy(256);
constexpr FoldConstants kByThreeLanes = FoldBy(384);

static_assert(kCrc32cFoldingMinBytes >= kRoundBytes, "FoldedCrc starts with a whole round");

__m512i Broadcast(FoldConstants k) noexcept { return _mm512_broadcast_i32x4(_mm_set_epi64x(k.forLow, k.forHigh)); }

__m512i Load(const unsigned char* p) noexcept { return _mm512_loadu_si512(p); }

// acc moved on by the constants' distance, plus the block that ends there.
__m512i Fold(__m512i acc, __m512i k, __m512i block) noexcept {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(acc, k, 0x00), _mm512_clmulepi64_epi128(acc, k, 0x11),
                                     block, 0x96);
}

__m128i Fold(__m128i acc, __m128i k, __m128i block) noexcept {
    return _mm_ternarylogic_epi64(_mm_clmulepi64_si128(acc, k, 0x00), _mm_clmulepi64_si128(acc, k, 0x11), block,
                                  0x96);
}

std::uint64_t Load64(const unsigned char* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint32_t Load32(const unsigned char* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// kRoundBytes or more, a whole number of tokens.
std::uint32_t FoldedCrc(const unsigned char* p, std::size_t size) noexcept {
    __m512i a0 = Load(p);
    __m512i a1 = Load(p + kBlockBytes);
    __m512i a2 = Load(p + 2 * kBlockBytes);
    __m512i a3 = Load(p + 3 * kBlockBytes);
    p += kRoundBytes;
    size -= kRoundBytes;
    const __m512i byRound = Broadcast(kByRound);
    for (; size >= kRoundBytes; size -= kRoundBytes, p += kRoundBytes) {
        a0 = Fold(a0, byRound, Load(p));
        a1 = Fold(a1, byRound, Load(p + kBlockBytes));
        a2 = Fold(a2, byRound, Load(p + 2 * kBlockBytes));
        a3 = Fold(a3, byRound, Load(p + 3 * kBlockBytes));
    }
    // The four accumulators into the last, each by its distance from it.
    __m512i acc = Fold(a0, Broadcast(kByThreeBlocks),
                       Fold(a1, Broadcast(kByTwoBlocks), Fold(a2, Broadcast(kByBlock), a3)));
    const __m512i byBlock = Broadcast(kByBlock);
    for (; size >= kBlockBytes; size -= kBlockBytes, p += kBlockBytes) {
        acc = Fold(acc, byBlock, Load(p));
    }
    // The four lanes into the last.
    const __m512i byLanes = _mm512_set_epi64(0, 0, kByLane.forLow, kByLane.forHigh, kByTwoLanes.forLow,
                                             kByTwoLanes.forHigh, kByThreeLanes.forLow, kByThreeLanes.forHigh);
    const __m512i moved = _mm512_xor_si512(_mm512_clmulepi64_epi128(acc, byLanes, 0x00),
                                           _mm512_clmulepi64_epi128(acc, byLanes, 0x11));
    const __m256i halves = _mm256_xor_si256(_mm512_castsi512_si256(moved), _mm512_extracti64x4_epi64(moved, 1));
    __m128i lane = _mm_ternarylogic_epi64(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1),
                                          _mm512_extracti32x4_epi32(acc, 3), 0x96);
    const __m128i byLane = _mm_set_epi64x(kByLane.forLow, kByLane.forHigh);
    for (; size >= 16; size -= 16, p += 16) {
        lane = Fold(lane, byLane, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    // H x^64 + L times x^32 is what two CRC32 steps from zero give.
    std::uint64_t crc = _mm_crc32_u64(0, static_cast<std::uint64_t>(_mm_cvtsi128_si64(lane)));
    crc = _mm_crc32_u64(crc, static_cast<std::uint64_t>(_mm_extract_epi64(lane, 1)));
    if (size >= 8) {
        crc = _mm_crc32_u64(crc, Load64(p));
        p += 8;
        size -= 8;
    }
    if (size >= 4) {
        crc = _mm_crc32_u32(static_cast<std::uint32_t>(crc), Load32(p));
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

std::uint32_t Crc32cAvx512(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    const std::size_t size = sizeInBytes & ~3u;
    if (size < kCrc32cFoldingMinBytes) return Crc32cSse42(tokens, sizeInBytes);
    return FoldedCrc(reinterpret_cast<const unsigned char*>(tokens), size);
}

}  // namespace zeb9

#else

namespace zeb9 {

// No such instructions on this processor family; Crc32cAvx512Available() is
// false here and this only keeps the interface whole.
std::uint32_t Crc32cAvx512(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    return Crc32cTable(tokens, sizeInBytes);
}

}  // namespace zeb9

#endif
