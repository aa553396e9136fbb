// Folding form of the CRC-32C: 64-byte blocks folded forward by carry-less
// multiplication (AVX-512 VPCLMULQDQ) as crc32c_polynomial.hpp describes, the
// last 16 bytes reduced with the CRC32 instruction. This file alone is compiled
// with AVX-512 code generation and everything in it apart from Crc32cAvx512 has
// internal linkage; Crc32c calls it only where Crc32cAvx512Available() is true.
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

// Four accumulators of 64 bytes, each moved on by 256 bytes a round: the
// products' latency is hidden behind the other three chains.
constexpr std::size_t kLanes = 4;
constexpr std::size_t kBlockBytes = 64;
constexpr std::size_t kRoundBytes = kLanes * kBlockBytes;

constexpr FoldConstants kByRound = FoldBy(8 * kRoundBytes);

// At the end each lane of the four accumulators and of up to three blocks more
// is moved straight to the last lane of the last block, so that no product
// waits for another: the constants for a block d blocks before the last move its
// lane i by 64 d + 16 (3 - i) bytes. The last lane of the last block stays put.
constexpr std::size_t kMaxBlocksBeforeLast = kLanes + kRoundBytes / kBlockBytes - 2;

alignas(64) constexpr auto kToLastLane = crc32c_polynomial::MakeToLastLaneTable<kBlockBytes, kMaxBlocksBeforeLast>();

static_assert(kCrc32cFoldingMinBytes >= kRoundBytes, "FoldedCrc starts with a whole round");

// The folding keeps the carry-less multiplier busy while the CRC32 unit idles,
// and eight CRC32 streams alone run about as fast. So on long inputs a round is
// eight streams of eight words and then the four blocks: the streams start from
// zero, and their CRCs are moved on into the round's first block with one pair
// of products. With 512 bytes of streams to 256 of blocks, the two units finish
// a round at about the same time, and a 1 KiB input is one such round after the
// first blocks.
constexpr std::size_t kStreams = 8;
constexpr std::size_t kStreamWords = 8;
constexpr std::size_t kStreamBytes = 8 * kStreamWords;
constexpr std::size_t kStreamedBytes = kStreams * kStreamBytes;
constexpr std::size_t kMixedRoundBytes = kStreamedBytes + kRoundBytes;

constexpr FoldConstants kByMixedRound = FoldBy(8 * kMixedRoundBytes);

// Streams 2L and 2L + 1 go to lane L of the round's first block.
constexpr auto kStreamConstants = crc32c_polynomial::MakeStreamConstants<kStreams, kStreamBytes>();
static_assert(kStreams == 2 * kBlockBytes / kLaneBytes);

__m512i Broadcast(FoldConstants k) noexcept { return _mm512_broadcast_i32x4(_mm_set_epi64x(k.forLow, k.forHigh)); }

__m512i Load(const unsigned char* p) noexcept { return _mm512_loadu_si512(p); }

__m512i ToLastLane(std::size_t blocksBefore) noexcept {
    return _mm512_load_si512(kToLastLane.byBlocksBefore[blocksBefore]);
}

// acc moved on by the constants' distance, plus the block that ends there.
__m512i Fold(__m512i acc, __m512i k, __m512i block) noexcept {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(acc, k, 0x00), _mm512_clmulepi64_epi128(acc, k, 0x11),
                                     block, 0x96);
}

__m128i Fold(__m128i acc, __m128i k, __m128i block) noexcept {
    return _mm_ternarylogic_epi64(_mm_clmulepi64_si128(acc, k, 0x00), _mm_clmulepi64_si128(acc, k, 0x11), block, 0x96);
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

// The eight streams of a mixed round, their CRCs one to a qword.
__m512i StreamCrcs(const unsigned char* p) noexcept {
    static_assert(kStreams == 8, "one qword of a 512-bit register per stream");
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
    return _mm512_set_epi64(static_cast<long long>(s7), static_cast<long long>(s6), static_cast<long long>(s5),
                            static_cast<long long>(s4), static_cast<long long>(s3), static_cast<long long>(s2),
                            static_cast<long long>(s1), static_cast<long long>(s0));
}

// kRoundBytes or more, a whole number of tokens.
std::uint32_t FoldedCrc(const unsigned char* p, std::size_t size) noexcept {
    __m512i a0 = Load(p);
    __m512i a1 = Load(p + kBlockBytes);
    __m512i a2 = Load(p + 2 * kBlockBytes);
    __m512i a3 = Load(p + 3 * kBlockBytes);
    p += kRoundBytes;
    size -= kRoundBytes;
    if (size >= kMixedRoundBytes) {
        const __m512i byMixedRound = Broadcast(kByMixedRound);
        const __m512i streamConstants = _mm512_loadu_si512(kStreamConstants.byQword);
        for (; size >= kMixedRoundBytes; size -= kMixedRoundBytes, p += kMixedRoundBytes) {
            const __m512i streams = StreamCrcs(p);
            const __m512i moved = _mm512_xor_si512(_mm512_clmulepi64_epi128(streams, streamConstants, 0x00),
                                                   _mm512_clmulepi64_epi128(streams, streamConstants, 0x11));
            const unsigned char* blocks = p + kStreamedBytes;
            a0 = Fold(a0, byMixedRound, _mm512_xor_si512(Load(blocks), moved));
            a1 = Fold(a1, byMixedRound, Load(blocks + kBlockBytes));
            a2 = Fold(a2, byMixedRound, Load(blocks + 2 * kBlockBytes));
            a3 = Fold(a3, byMixedRound, Load(blocks + 3 * kBlockBytes));
        }
    }
    const __m512i byRound = Broadcast(kByRound);
    for (; size >= kRoundBytes; size -= kRoundBytes, p += kRoundBytes) {
        a0 = Fold(a0, byRound, Load(p));
        a1 = Fold(a1, byRound, Load(p + kBlockBytes));
        a2 = Fold(a2, byRound, Load(p + 2 * kBlockBytes));
        a3 = Fold(a3, byRound, Load(p + 3 * kBlockBytes));
    }
    // The accumulators and the whole blocks left, every lane moved to the last.
    const std::size_t blocksLeft = size / kBlockBytes;
    __m512i acc =
        Fold(a0, ToLastLane(blocksLeft + 3),
             Fold(a1, ToLastLane(blocksLeft + 2), Fold(a2, ToLastLane(blocksLeft + 1), _mm512_setzero_si512())));
    __m512i last = a3;
    for (std::size_t block = 0; block < blocksLeft; ++block, p += kBlockBytes) {
        acc = Fold(last, ToLastLane(blocksLeft - block), acc);
        last = Load(p);
    }
    acc = Fold(last, ToLastLane(0), acc);
    size -= blocksLeft * kBlockBytes;
    const __m256i halves = _mm256_xor_si256(_mm512_castsi512_si256(acc), _mm512_extracti64x4_epi64(acc, 1));
    __m128i lane = _mm_ternarylogic_epi64(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1),
                                          _mm512_extracti32x4_epi32(last, 3), 0x96);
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
