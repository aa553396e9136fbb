// Folding form of the CRC-32C at AVX2 width: 32-byte blocks folded forward by
// 256-bit carry-less multiplication (VPCLMULQDQ) as crc32c_polynomial.hpp
// describes, the last 16 bytes reduced with the CRC32 instruction, for
// processors that have VPCLMULQDQ without AVX-512. This file alone is compiled
// with AVX2 and VPCLMULQDQ code generation and everything in it apart from
// Crc32cAvx2 has internal linkage; Crc32c calls it only where
// Crc32cAvx2Available() is true.
#include "checksums/crc32c.hpp"
#include "checksums/crc32c_polynomial.hpp"

#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include <cstddef>
#include <cstring>

namespace zeb9 {

namespace {

using crc32c_polynomial::FoldBy;
using crc32c_polynomial::FoldConstants;
using crc32c_polynomial::kByLane;
using crc32c_polynomial::kLaneBytes;

// Four accumulators of 32 bytes, each moved on by 128 bytes a round. Even
// where the multiplier takes a 256-bit product a cycle, the eight products of
// a round outlast one chain's product and two additions; more accumulators
// would only make the reduction at the end longer.
constexpr std::size_t kAccumulators = 4;
constexpr std::size_t kBlockBytes = 32;
constexpr std::size_t kRoundBytes = kAccumulators * kBlockBytes;

constexpr FoldConstants kByRound = FoldBy(8 * kRoundBytes);

constexpr std::size_t kMaxBlocksBeforeLast = kAccumulators + kRoundBytes / kBlockBytes - 2;
alignas(32) constexpr auto kToLastLane = crc32c_polynomial::MakeToLastLaneTable<kBlockBytes, kMaxBlocksBeforeLast>();

static_assert(kCrc32cAvx2MinBytes >= kRoundBytes, "FoldedCrc starts with a whole round");

// A 256-bit product takes a 512-bit one's time on some processors, and the
// CRC32 unit idles meanwhile. So on long inputs a round is eight streams of
// four words and then the four blocks, the streams' CRCs moved on into the
// round's first two blocks: with 256 bytes of streams to 128 of blocks the two
// units finish together where the CRC32 unit runs twice the multiplier's bytes.
constexpr std::size_t kStreams = 8;
constexpr std::size_t kStreamWords = 4;
constexpr std::size_t kStreamBytes = 8 * kStreamWords;
constexpr std::size_t kStreamedBytes = kStreams * kStreamBytes;
constexpr std::size_t kMixedRoundBytes = kStreamedBytes + kRoundBytes;

constexpr FoldConstants kByMixedRound = FoldBy(8 * kMixedRoundBytes);

// Streams 2L and 2L + 1 go to lane L of the round's first two blocks.
alignas(32) constexpr auto kStreamConstants = crc32c_polynomial::MakeStreamConstants<kStreams, kStreamBytes>();
static_assert(kStreams == 2 * 2 * kBlockBytes / kLaneBytes);

__m256i Load(const void* p) noexcept { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

__m256i Broadcast(FoldConstants k) noexcept { return _mm256_broadcastsi128_si256(_mm_set_epi64x(k.forLow, k.forHigh)); }

__m256i ToLastLane(std::size_t blocksBefore) noexcept {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(kToLastLane.byBlocksBefore[blocksBefore]));
}

// acc moved on by the constants' distance, plus the block that ends there.
__m256i Fold(__m256i acc, __m256i k, __m256i block) noexcept {
    return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(acc, k, 0x00), block),
                            _mm256_clmulepi64_epi128(acc, k, 0x11));
}

__m128i Fold(__m128i acc, __m128i k, __m128i block) noexcept {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x00), block), _mm_clmulepi64_si128(acc, k, 0x11));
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

__m256i Qwords(std::uint64_t q0, std::uint64_t q1, std::uint64_t q2, std::uint64_t q3) noexcept {
    return _mm256_set_epi64x(static_cast<long long>(q3), static_cast<long long>(q2), static_cast<long long>(q1),
                             static_cast<long long>(q0));
}

// kRoundBytes or more, a whole number of tokens.
std::uint32_t FoldedCrc(const unsigned char* p, std::size_t size) noexcept {
    __m256i a0 = Load(p);
    __m256i a1 = Load(p + kBlockBytes);
    __m256i a2 = Load(p + 2 * kBlockBytes);
    __m256i a3 = Load(p + 3 * kBlockBytes);
    p += kRoundBytes;
    size -= kRoundBytes;
    if (size >= kMixedRoundBytes) {
        const __m256i byMixedRound = Broadcast(kByMixedRound);
        const __m256i streamConstantsLow = Load(kStreamConstants.byQword);
        const __m256i streamConstantsHigh = Load(kStreamConstants.byQword + 4);
        for (; size >= kMixedRoundBytes; size -= kMixedRoundBytes, p += kMixedRoundBytes) {
            static_assert(kStreams == 8, "the streams' CRCs fill two blocks");
            std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
            for (std::size_t w = 0; w < kStreamBytes; w += 8) {
                s0 = _mm_crc32_u64(s0, Load64(p + w));
                s1 = _mm_crc32_u64(s1, Load64(p + kStreamBytes + w));
                s2 = _mm_crc32_u64(s2, Load64(p + 2 * kStreamBytes + w));
                s3 = _mm_crc32_u64(s3, Load64(p + 3 * kStreamBytes + w));
                s4 = _mm_crc32_u64(s4, Load64(p + 4 * kStreamBytes + w));
                s5 = _mm_crc32_u64(s5, Load64(p + 5 * kStreamBytes + w));
                s6 = _mm_crc32_u64(s6, Load64(p + 6 * kStreamBytes + w));
                s7 = _mm_crc32_u64(s7, Load64(p + 7 * kStreamBytes + w));
            }
            const unsigned char* blocks = p + kStreamedBytes;
            a0 = Fold(a0, byMixedRound, Fold(Qwords(s0, s1, s2, s3), streamConstantsLow, Load(blocks)));
            a1 = Fold(a1, byMixedRound, Fold(Qwords(s4, s5, s6, s7), streamConstantsHigh, Load(blocks + kBlockBytes)));
            a2 = Fold(a2, byMixedRound, Load(blocks + 2 * kBlockBytes));
            a3 = Fold(a3, byMixedRound, Load(blocks + 3 * kBlockBytes));
        }
    }
    const __m256i byRound = Broadcast(kByRound);
    for (; size >= kRoundBytes; size -= kRoundBytes, p += kRoundBytes) {
        a0 = Fold(a0, byRound, Load(p));
        a1 = Fold(a1, byRound, Load(p + kBlockBytes));
        a2 = Fold(a2, byRound, Load(p + 2 * kBlockBytes));
        a3 = Fold(a3, byRound, Load(p + 3 * kBlockBytes));
    }
    // The accumulators and the whole blocks left, every lane moved to the last.
    const std::size_t blocksLeft = size / kBlockBytes;
    __m256i acc =
        Fold(a0, ToLastLane(blocksLeft + 3),
             Fold(a1, ToLastLane(blocksLeft + 2), Fold(a2, ToLastLane(blocksLeft + 1), _mm256_setzero_si256())));
    __m256i last = a3;
    for (std::size_t block = 0; block < blocksLeft; ++block, p += kBlockBytes) {
        acc = Fold(last, ToLastLane(blocksLeft - block), acc);
        last = Load(p);
    }
    acc = Fold(last, ToLastLane(0), acc);
    size -= blocksLeft * kBlockBytes;
    __m128i lane = _mm_xor_si128(_mm_xor_si128(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1)),
                                 _mm256_extracti128_si256(last, 1));
    const __m128i byLane = _mm_set_epi64x(kByLane.forLow, kByLane.forHigh);
    for (; size >= kLaneBytes; size -= kLaneBytes, p += kLaneBytes) {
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

std::uint32_t Crc32cAvx2(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    const std::size_t size = sizeInBytes & ~3u;
    if (size < kCrc32cAvx2MinBytes) return Crc32cSse42(tokens, sizeInBytes);
    return FoldedCrc(reinterpret_cast<const unsigned char*>(tokens), size);
}

}  // namespace zeb9

#else

namespace zeb9 {

// No such instructions on this processor family; Crc32cAvx2Available() is
// false here and this only keeps the interface whole.
std::uint32_t Crc32cAvx2(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    return Crc32cTable(tokens, sizeInBytes);
}

}  // namespace zeb9

#endif
