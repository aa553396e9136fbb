// Folding form of the CRC-32C: 64-byte blocks folded by AVX-512 carry-less
// multiplication (VPCLMULQDQ) as crc32c_polynomial.hpp describes, beside six
// streams of the CRC32 instruction over the words after the blocks. This file
// alone is compiled with AVX-512 code generation and everything in it apart from
// Crc32cAvx512 has internal linkage; Crc32c calls it only where
// Crc32cAvx512Available() is true.
//
// The multiplier takes a product every other cycle, whatever its width, and the
// CRC32 unit about two words a cycle, so each runs at about 16 bytes a cycle. Below
// kCrc32cStreamsMinBytes an input is blocks alone (BlocksCrc). From there it is
// blocks and then six streams, each over a run of words of its own from its start
// to its end; the streams' CRCs are moved on by carry-less products to the input's
// last word and taken in there by the last stream, which takes in the blocks' lane,
// moved on past the streams, with its last two words (Finish). Middle lengths move
// each block straight to the last lane and have streams of a fixed length, their
// code written out (MiddleCrc): on these processors a short call's loops that end
// at varying counts cost more than their work, and calls overlap less. Longer
// inputs fold their blocks in four accumulators, a step beside each chunk of the
// streams (LongCrc). Both start the whole blocks on a 64-byte boundary, a first
// block short where the input does not, and the up to seven words that neither
// the blocks nor the streams take run as a stream of their own: a load that
// straddles two cache lines costs these processors about as much as two loads.
#include "checksums/crc32c.hpp"
#include "checksums/crc32c_polynomial.hpp"

#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include <cstddef>
#include <cstring>
#include <utility>

namespace zeb9 {

namespace {

using crc32c_polynomial::FoldBy;
using crc32c_polynomial::FoldConstants;
using crc32c_polynomial::kLaneBytes;
using crc32c_polynomial::WordsFactor;

constexpr std::size_t kBlockBytes = 64;
constexpr std::size_t kWordBytes = 8;
constexpr std::size_t kBlockWords = kBlockBytes / kWordBytes;

// Four accumulators of a block each, moved on together by a step of four blocks.
constexpr std::size_t kAccumulators = 4;
constexpr std::size_t kStepBytes = kAccumulators * kBlockBytes;
constexpr FoldConstants kByStep = FoldBy(8 * kStepBytes);

// Six streams keep the CRC32 unit busy (three cycles a word, two words a cycle)
// and, with their pointers, fit the general registers. The last outlasts the
// others by kJoinWords, about what moving their CRCs on takes.
constexpr std::size_t kStreams = 6;
constexpr std::size_t kJoinWords = 6;

// Every block's lanes moved straight to the last lane of the last block, so that
// no product waits for another: up to kMaxMovedBlocks blocks.
constexpr std::size_t kMaxMovedBlocks = 16;
alignas(64) constexpr auto kToLastLane = crc32c_polynomial::MakeToLastLaneTable<kBlockBytes, kMaxMovedBlocks - 1>();

// Middle inputs: up to kMaxMovedBlocks blocks, the first short when the input does
// not start on a 64-byte boundary and up to seven words after them, then streams of
// a fixed length, twelve words up to kShortMiddle.endBytes and twenty-four from
// there, so that the blocks stay within the table.
struct MiddleLayout {
    std::size_t streamWords;
    std::size_t streamedWords;
    // From the least with a whole block however it starts to the most whose blocks
    // the table moves.
    std::size_t minBytes;
    std::size_t endBytes;
    // Whether the blocks are moved to the last lane among the rows of the streams'
    // words, one word of each, rather than all before them; and if so, the row
    // before which each is, by the count of blocks after it.
    bool spread;
    std::size_t rowByBlocksAfter[kMaxMovedBlocks - 1];
    // The blocks' lane moved past the streams and the up to seven words before them,
    // by their count, and each of the first five streams' CRCs moved on to the last
    // word.
    FoldConstants pastByHeadWords[kBlockWords];
    std::uint32_t joins[kStreams - 1];
    // The words between the blocks and the streams, as a stream of their own.
    std::uint32_t headJoin;
};

// Every block moved `rows` rows later for each `perBlocks` blocks nearer the last;
// no rows moves them all before the first row.
consteval MiddleLayout MakeMiddleLayout(std::size_t streamWords, std::size_t rows, std::size_t perBlocks) {
    MiddleLayout layout{};
    layout.streamWords = streamWords;
    layout.spread = rows != 0;
    layout.streamedWords = kStreams * streamWords + kJoinWords;
    layout.minBytes = (layout.streamedWords + 2 * kBlockWords - 1) * kWordBytes;
    layout.endBytes = (kMaxMovedBlocks * kBlockWords + layout.streamedWords) * kWordBytes;
    for (std::size_t after = 1; after < kMaxMovedBlocks - 1; ++after) {
        layout.rowByBlocksAfter[after] = (after - 1) * rows / perBlocks;
    }
    for (std::size_t head = 0; head < kBlockWords; ++head) {
        layout.pastByHeadWords[head] = FoldBy(64 * (layout.streamedWords + head));
    }
    for (std::size_t stream = 0; stream + 1 < kStreams; ++stream) {
        layout.joins[stream] = WordsFactor(layout.streamedWords - (stream + 1) * streamWords);
    }
    layout.headJoin = WordsFactor(layout.streamedWords);
    return layout;
}

// The short streams give the blocks' lane little time: their blocks go first,
// entered at their count. The long move a block every row and a fifth, about the
// pace of the multiplier (four cycles a block) beside the CRC32 unit (three a
// row), so that the processor is not left with many of either waiting, which in
// back-to-back calls keeps the next call's work out; each block's test costs less
// there than it saves.
constexpr MiddleLayout kShortMiddle = MakeMiddleLayout(12, 0, 1);
constexpr MiddleLayout kLongMiddle = MakeMiddleLayout(24, 6, 5);
static_assert(kCrc32cStreamsMinBytes >= kShortMiddle.minBytes && kLongMiddle.minBytes <= kShortMiddle.endBytes);
constexpr std::size_t kMiddleMaxBytes = kLongMiddle.endBytes;

// Long inputs: the blocks in the accumulators, a step beside each chunk of six
// words of every stream.
constexpr std::size_t kChunkWords = 6;
constexpr std::size_t kStepAndChunkWords = kAccumulators * kBlockWords + kStreams * kChunkWords;
// Words of every stream after its chunks, beside the accumulators' moves to the
// last lane and the joins' products, which the steps leave to do.
constexpr std::size_t kTailWords = 2;

// An input of at most this many bytes goes through once; a longer one goes in
// parts of kPartBytes, and the last of one to two.
constexpr std::size_t kPartBytes = 64 * 1024;
constexpr std::size_t kMaxPartWords = 2 * kPartBytes / kWordBytes;

// WordsFactor(n) from the table for n up to kNearWords, and else as the product of
// two entries: of kFarFactors, x^(64 kNearWords a - 33), and of kNearFactors.
constexpr std::size_t kNearWords = 256;
alignas(64) constexpr auto kNearFactors = crc32c_polynomial::MakeWordsFactorTable<kNearWords>();

struct FarFactorTable {
    std::uint32_t byNearRuns[kMaxPartWords / kNearWords + 1];
};

consteval FarFactorTable MakeFarFactorTable() {
    FarFactorTable table{};
    for (std::size_t a = 1; a < sizeof table.byNearRuns / sizeof table.byNearRuns[0]; ++a) {
        table.byNearRuns[a] = crc32c_polynomial::XPowModP(64 * kNearWords * a - 33);
    }
    return table;
}

alignas(64) constexpr FarFactorTable kFarFactors = MakeFarFactorTable();

// GCC 12 makes the undefined vectors of its plain broadcasts, extracts and casts
// from 512 bits by initialising them from themselves, which its own check
// reports: the constants are set whole, and the extracts are the zero-masked
// ones with every element kept.
__m512i Broadcast(FoldConstants k) noexcept { return _mm512_set4_epi64(k.forLow, k.forHigh, k.forLow, k.forHigh); }

__m128i Pair(FoldConstants k) noexcept { return _mm_set_epi64x(k.forLow, k.forHigh); }

__m512i Load(const unsigned char* p) noexcept { return _mm512_loadu_si512(p); }

// The words of a block of up to eight words, in its last lanes: zeros before a
// message change no CRC of this variant.
__m512i LoadShort(const unsigned char* p, std::size_t words) noexcept {
    return _mm512_maskz_expandloadu_epi64(static_cast<__mmask8>(0xFF00u >> words), p);
}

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

// The lane all lanes of acc add up to, and the last lane of `last`, which the
// moves to the last lane leave where it is.
__m128i Lane(__m512i acc, __m512i last) noexcept {
    const __m256i halves =
        _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xFF, acc, 0), _mm512_maskz_extracti64x4_epi64(0xFF, acc, 1));
    return _mm_ternarylogic_epi64(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1),
                                  _mm512_maskz_extracti32x4_epi32(0xFF, last, 3), 0x96);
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

std::uint64_t Crc32(std::uint64_t crc, const unsigned char* p) noexcept { return _mm_crc32_u64(crc, Load64(p)); }

std::uint64_t Low(__m128i v) noexcept { return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)); }

std::uint64_t High(__m128i v) noexcept { return static_cast<std::uint64_t>(_mm_extract_epi64(v, 1)); }

std::uint64_t ClMul(std::uint64_t a, std::uint32_t b) noexcept {
    return Low(_mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(a)),
                                    _mm_cvtsi32_si128(static_cast<int>(b)), 0x00));
}

// a times the factor in the low (0) or high (1) quadword of factors.
std::uint64_t ClMul(std::uint64_t a, __m128i factors, int which) noexcept {
    const __m128i va = _mm_cvtsi64_si128(static_cast<long long>(a));
    return Low(which == 0 ? _mm_clmulepi64_si128(va, factors, 0x00) : _mm_clmulepi64_si128(va, factors, 0x10));
}

std::uint32_t Factor(std::size_t words) noexcept {
    if (words <= kNearWords) return kNearFactors.byWords[words];
    const std::size_t far = (words - 1) / kNearWords;
    // The CRC32 instruction reduces the product and multiplies it by x^33, which
    // the far factor's x^-33 takes back.
    return static_cast<std::uint32_t>(
        _mm_crc32_u64(0, ClMul(kFarFactors.byNearRuns[far], kNearFactors.byWords[words - far * kNearWords])));
}

// The words up to the next 64-byte boundary, which a short first block takes.
std::size_t AlignWords(const unsigned char* p) noexcept {
    return (kBlockBytes - reinterpret_cast<std::uintptr_t>(p) % kBlockBytes) % kBlockBytes / kWordBytes;
}

// The CRC of the up to seven words that end at `end`, entered at their count.
std::uint64_t HeadCrc(const unsigned char* end, std::size_t words) noexcept {
    std::uint64_t crc = 0;
    switch (words) {
        case 7: crc = Crc32(crc, end - 7 * kWordBytes); [[fallthrough]];
        case 6: crc = Crc32(crc, end - 6 * kWordBytes); [[fallthrough]];
        case 5: crc = Crc32(crc, end - 5 * kWordBytes); [[fallthrough]];
        case 4: crc = Crc32(crc, end - 4 * kWordBytes); [[fallthrough]];
        case 3: crc = Crc32(crc, end - 3 * kWordBytes); [[fallthrough]];
        case 2: crc = Crc32(crc, end - 2 * kWordBytes); [[fallthrough]];
        case 1: crc = Crc32(crc, end - kWordBytes); [[fallthrough]];
        default: break;
    }
    return crc;
}

// The lanes of block kBefore before the last of the blocks that end at `end`,
// moved to the last lane and added to acc.
template <std::size_t kBefore>
void MoveToLast(__m512i& acc, const unsigned char* end) noexcept {
    acc = Fold(Load(end - (kBefore + 1) * kBlockBytes), ToLastLane(kBefore), acc);
}

// The last two words of the input take in the lane moved onto them and the other
// streams' CRCs, moved on to the last: the CRC32 instruction's state after `last`.
// Before them it runs the words it has beyond the others, which start at r.
inline std::uint32_t Finish(std::uint64_t last, const unsigned char* r, const unsigned char* end, __m128i lane,
                            std::uint64_t joined, bool oddToken) noexcept {
    [&]<std::size_t... I>(std::index_sequence<I...>) { ((last = Crc32(last, r + I * kWordBytes)), ...); }
    (std::make_index_sequence<kJoinWords - 2>{});
    const std::uint64_t lastWord = Load64(end - kWordBytes) ^ High(lane);
    last = _mm_crc32_u64(last, Load64(end - 2 * kWordBytes) ^ Low(lane));
    last = _mm_crc32_u64(last, lastWord ^ joined);
    if (oddToken) return _mm_crc32_u32(static_cast<std::uint32_t>(last), Load32(end));
    return static_cast<std::uint32_t>(last);
}

// From kCrc32cFoldingMinBytes to kCrc32cStreamsMinBytes: four blocks to start the
// accumulators, steps of four, every lane moved to the last, then the lanes and
// words after the blocks. size: the bytes of whole tokens.
std::uint32_t BlocksCrc(const unsigned char* p, std::size_t size) noexcept {
    __m512i a0 = Load(p);
    __m512i a1 = Load(p + kBlockBytes);
    __m512i a2 = Load(p + 2 * kBlockBytes);
    __m512i a3 = Load(p + 3 * kBlockBytes);
    p += kStepBytes;
    size -= kStepBytes;
    const __m512i byStep = Broadcast(kByStep);
    for (; size >= kStepBytes; size -= kStepBytes, p += kStepBytes) {
        a0 = Fold(a0, byStep, Load(p));
        a1 = Fold(a1, byStep, Load(p + kBlockBytes));
        a2 = Fold(a2, byStep, Load(p + 2 * kBlockBytes));
        a3 = Fold(a3, byStep, Load(p + 3 * kBlockBytes));
    }
    const std::size_t blocksLeft = size / kBlockBytes;
    __m512i acc =
        Fold(a0, ToLastLane(blocksLeft + 3),
             Fold(a1, ToLastLane(blocksLeft + 2), Fold(a2, ToLastLane(blocksLeft + 1), _mm512_setzero_si512())));
    __m512i last = a3;
    for (std::size_t block = 0; block < blocksLeft; ++block, p += kBlockBytes) {
        acc = Fold(last, ToLastLane(blocksLeft - block), acc);
        last = Load(p);
    }
    size -= blocksLeft * kBlockBytes;
    __m128i lane = Lane(Fold(last, ToLastLane(0), acc), last);
    const __m128i byLane = Pair(crc32c_polynomial::kByLane);
    for (; size >= kLaneBytes; size -= kLaneBytes, p += kLaneBytes) {
        lane = Fold(lane, byLane, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    // H x^64 + L times x^32 is what two CRC32 steps from zero give.
    std::uint64_t crc = _mm_crc32_u64(_mm_crc32_u64(0, Low(lane)), High(lane));
    if (size >= kWordBytes) {
        crc = Crc32(crc, p);
        p += kWordBytes;
        size -= kWordBytes;
    }
    if (size >= 4) crc = _mm_crc32_u32(static_cast<std::uint32_t>(crc), Load32(p));
    return static_cast<std::uint32_t>(crc);
}

// From kCrc32cStreamsMinBytes to kMiddleMaxBytes: the blocks, each moved straight to
// the last lane at its row of the streams, which are of the layout's length and
// written out, their joins known at compile time.
template <const MiddleLayout& kLayout>
std::uint32_t MiddleCrc(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    const auto* const p = reinterpret_cast<const unsigned char*>(tokens);
    const std::size_t words = sizeInBytes / kWordBytes;
    const std::size_t alignWords = AlignWords(p);
    const std::size_t blocks = (words - kLayout.streamedWords - alignWords) / kBlockWords;
    static_assert((kLayout.endBytes / kWordBytes - 1 - kLayout.streamedWords) / kBlockWords < kMaxMovedBlocks);
    const unsigned char* const blocksEnd = p + (alignWords + blocks * kBlockWords) * kWordBytes;
    const unsigned char* const q = p + (words - kLayout.streamedWords) * kWordBytes;

    // Two sums, so that half as many additions wait for one another.
    __m512i acc = _mm512_setzero_si512();
    __m512i acc2 = _mm512_setzero_si512();
    if (alignWords != 0) acc = Fold(LoadShort(p, alignWords), ToLastLane(blocks), acc);
    constexpr std::size_t stride = kLayout.streamWords * kWordBytes;
    std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0;
    if constexpr (!kLayout.spread) {
        switch (blocks) {
            case 15: MoveToLast<14>(acc, blocksEnd); [[fallthrough]];
            case 14: MoveToLast<13>(acc2, blocksEnd); [[fallthrough]];
            case 13: MoveToLast<12>(acc, blocksEnd); [[fallthrough]];
            case 12: MoveToLast<11>(acc2, blocksEnd); [[fallthrough]];
            case 11: MoveToLast<10>(acc, blocksEnd); [[fallthrough]];
            case 10: MoveToLast<9>(acc2, blocksEnd); [[fallthrough]];
            case 9: MoveToLast<8>(acc, blocksEnd); [[fallthrough]];
            case 8: MoveToLast<7>(acc2, blocksEnd); [[fallthrough]];
            case 7: MoveToLast<6>(acc, blocksEnd); [[fallthrough]];
            case 6: MoveToLast<5>(acc2, blocksEnd); [[fallthrough]];
            case 5: MoveToLast<4>(acc, blocksEnd); [[fallthrough]];
            case 4: MoveToLast<3>(acc2, blocksEnd); [[fallthrough]];
            case 3: MoveToLast<2>(acc, blocksEnd); [[fallthrough]];
            case 2: MoveToLast<1>(acc2, blocksEnd); [[fallthrough]];
            default: break;
        }
        static_assert(kMaxMovedBlocks == 16, "a case for every count of blocks");
    }
    const auto row = [&]<std::size_t kRow>(std::integral_constant<std::size_t, kRow>) {
        const auto move = [&]<std::size_t kAfter>(std::integral_constant<std::size_t, kAfter>) {
            static_assert(kLayout.rowByBlocksAfter[kAfter] < kLayout.streamWords);
            if constexpr (kLayout.spread && kLayout.rowByBlocksAfter[kAfter] == kRow) {
                if (blocks > kAfter) MoveToLast<kAfter>(kAfter % 2 == 0 ? acc : acc2, blocksEnd);
            }
        };
        [&]<std::size_t... kBlock>(std::index_sequence<kBlock...>) {
            (move(std::integral_constant<std::size_t, kBlock + 1>{}), ...);
        }
        (std::make_index_sequence<kMaxMovedBlocks - 2>{});
        constexpr std::size_t at = kRow * kWordBytes;
        s0 = Crc32(s0, q + at);
        s1 = Crc32(s1, q + stride + at);
        s2 = Crc32(s2, q + 2 * stride + at);
        s3 = Crc32(s3, q + 3 * stride + at);
        s4 = Crc32(s4, q + 4 * stride + at);
        s5 = Crc32(s5, q + 5 * stride + at);
    };
    [&]<std::size_t... kRow>(std::index_sequence<kRow...>) { (row(std::integral_constant<std::size_t, kRow>{}), ...); }
    (std::make_index_sequence<kLayout.streamWords>{});

    const std::size_t headWords = static_cast<std::size_t>(q - blocksEnd) / kWordBytes;
    const std::uint64_t head = HeadCrc(q, headWords);
    const __m512i last = Load(blocksEnd - kBlockBytes);
    const __m128i blocksLane = Lane(Fold(last, ToLastLane(0), _mm512_xor_si512(acc, acc2)), last);
    const __m128i past = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kLayout.pastByHeadWords[headWords]));
    const __m128i lane = Fold(blocksLane, past, _mm_setzero_si128());
    const std::uint64_t joined = (ClMul(s0, kLayout.joins[0]) ^ ClMul(s1, kLayout.joins[1])) ^
                                 (ClMul(s2, kLayout.joins[2]) ^ ClMul(s3, kLayout.joins[3])) ^
                                 (ClMul(s4, kLayout.joins[4]) ^ ClMul(head, kLayout.headJoin));
    return Finish(s5, q + kStreams * stride, p + words * kWordBytes, lane, joined, (sizeInBytes & 4u) != 0);
}

// From kMiddleMaxBytes: a first block, short when the input does not start on a
// 64-byte boundary, and three to start the accumulators, a step beside every chunk
// of the streams, then up to five words and the streams: kChunkWords words for
// each step and kTailWords to a dozen more, the last kJoinWords more again. The CRC
// of `words` words from p, then of one token if `oddToken`, that follow bytes whose
// CRC is crcBefore.
std::uint32_t LongCrc(const unsigned char* p, std::size_t words, bool oddToken, std::uint32_t crcBefore) noexcept {
    const std::size_t alignWords = AlignWords(p);
    const std::size_t firstWords = alignWords != 0 ? alignWords : kBlockWords;
    constexpr std::size_t kStartWords = (kAccumulators - 1) * kBlockWords;
    const std::size_t steps =
        (words - firstWords - kStartWords - kStreams * kTailWords - kJoinWords) / kStepAndChunkWords;
    const std::size_t streamedAndHead = words - firstWords - kStartWords - kAccumulators * kBlockWords * steps;
    // The words the streams do not divide among them, as a stream of their own.
    const std::size_t headWords = (streamedAndHead - kJoinWords) % kStreams;
    const std::size_t w = (streamedAndHead - kJoinWords) / kStreams;
    const std::size_t streamWords = kStreams * w + kJoinWords;
    const std::size_t stride = w * kWordBytes;

    // The factors depend on the length alone: found before the loop, they are
    // ready at its end; in vector registers, which the loop leaves free.
    const __m128i factors01 = _mm_set_epi64x(Factor(streamWords - 2 * w), Factor(streamWords - w));
    const __m128i factors23 = _mm_set_epi64x(Factor(streamWords - 4 * w), Factor(streamWords - 3 * w));
    const __m128i factors4h = _mm_set_epi64x(Factor(streamWords), Factor(streamWords - 5 * w));
    const __m128i factorBefore = _mm_cvtsi32_si128(static_cast<int>(crcBefore != 0 ? Factor(words) : 0));
    const __m128i past = _mm_set_epi64x(Factor(streamWords + headWords), Factor(streamWords + headWords + 1));

    // Six streams from two pointers and the stride, so that every address is a
    // register plus a multiple of another and the states stay in registers.
    const unsigned char* q = p + (words - streamWords) * kWordBytes;
    const unsigned char* q3 = q + 3 * stride;
    std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0;
    const auto streamWord = [&](std::size_t) {
        s0 = Crc32(s0, q);
        s1 = Crc32(s1, q + stride);
        s2 = Crc32(s2, q + 2 * stride);
        s3 = Crc32(s3, q3);
        s4 = Crc32(s4, q3 + stride);
        s5 = Crc32(s5, q3 + 2 * stride);
        q += kWordBytes;
        q3 += kWordBytes;
    };
    const auto streamRun = [&]<std::size_t... I>(std::index_sequence<I...>) { (streamWord(I), ...); };

    __m512i a0 = LoadShort(p, firstWords);
    const unsigned char* f = p + firstWords * kWordBytes;
    __m512i a1 = Load(f);
    __m512i a2 = Load(f + kBlockBytes);
    __m512i a3 = Load(f + 2 * kBlockBytes);
    f += 3 * kBlockBytes;
    const __m512i byStep = Broadcast(kByStep);
    for (const unsigned char* const stepsEnd = f + steps * kStepBytes; f != stepsEnd; f += kStepBytes) {
        a0 = Fold(a0, byStep, Load(f));
        a1 = Fold(a1, byStep, Load(f + kBlockBytes));
        a2 = Fold(a2, byStep, Load(f + 2 * kBlockBytes));
        a3 = Fold(a3, byStep, Load(f + 3 * kBlockBytes));
        streamRun(std::make_index_sequence<kChunkWords>{});
    }
    // The accumulators' lanes moved to the last, beside the streams' words after
    // their chunks.
    const __m512i acc =
        Fold(a0, ToLastLane(3), Fold(a1, ToLastLane(2), Fold(a2, ToLastLane(1), _mm512_setzero_si512())));
    const __m128i blocksLane = Lane(Fold(a3, ToLastLane(0), acc), a3);
    const std::uint64_t head = HeadCrc(p + (words - streamWords) * kWordBytes, headWords);
    streamRun(std::make_index_sequence<kTailWords>{});
    for (std::size_t i = kChunkWords * steps + kTailWords; i < w; ++i) streamWord(0);

    const __m128i lane = Fold(blocksLane, past, _mm_setzero_si128());
    std::uint64_t joined = (ClMul(s0, factors01, 0) ^ ClMul(s1, factors01, 1)) ^
                           (ClMul(s2, factors23, 0) ^ ClMul(s3, factors23, 1)) ^
                           (ClMul(s4, factors4h, 0) ^ ClMul(head, factors4h, 1));
    if (crcBefore != 0) joined ^= ClMul(crcBefore, factorBefore, 0);
    return Finish(s5, q3 + 2 * stride, p + words * kWordBytes, lane, joined, oddToken);
}

static_assert(kMiddleMaxBytes / kWordBytes >=
                  kAccumulators * kBlockWords + kStreams * kTailWords + kJoinWords + kStepAndChunkWords,
              "a long input has a step");

// From kMiddleMaxBytes, in parts.
std::uint32_t LongInputCrc(const unsigned char* p, std::size_t size) noexcept {
    std::uint32_t crc = 0;
    for (; size >= 2 * kPartBytes; size -= kPartBytes, p += kPartBytes) {
        crc = LongCrc(p, kPartBytes / kWordBytes, false, crc);
    }
    return LongCrc(p, size / kWordBytes, (size & 4u) != 0, crc);
}

// The bodies for lengths of whole tokens from kCrc32cFoldingMinBytes.
template <std::uint32_t (*kBody)(const unsigned char* p, std::size_t size) noexcept>
std::uint32_t Body(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    return kBody(reinterpret_cast<const unsigned char*>(tokens), sizeInBytes & ~3u);
}

// Each part reached through the table, so that none is compiled into another and
// a short input pays only for the registers and the stack its own takes.
consteval Crc32cBodies MakeAvx512Bodies() {
    static_assert(kCrc32cFoldingMinBytes % kCrc32cSlotBytes == 0 && kCrc32cStreamsMinBytes % kCrc32cSlotBytes == 0 &&
                      kShortMiddle.endBytes % kCrc32cSlotBytes == 0 && kMiddleMaxBytes % kCrc32cSlotBytes == 0 &&
                      kMiddleMaxBytes / kCrc32cSlotBytes == kCrc32cSlots - 1,
                  "every slot one part's, the last the longest inputs'");
    Crc32cBodies bodies{};
    for (std::uint32_t slot = 0; slot < kCrc32cSlots; ++slot) {
        const std::uint32_t size = slot * kCrc32cSlotBytes;
        bodies.bySlot[slot] = size < kCrc32cFoldingMinBytes   ? &Crc32cSse42
                              : size < kCrc32cStreamsMinBytes ? &Body<BlocksCrc>
                              : size < kShortMiddle.endBytes  ? &MiddleCrc<kShortMiddle>
                              : size < kMiddleMaxBytes        ? &MiddleCrc<kLongMiddle>
                                                              : &Body<LongInputCrc>;
    }
    return bodies;
}

}  // namespace

constinit const Crc32cBodies kCrc32cAvx512Bodies = MakeAvx512Bodies();

std::uint32_t Crc32cAvx512(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    if (sizeInBytes < kCrc32cFoldingMinBytes) return Crc32cSse42(tokens, sizeInBytes);
    const std::uint32_t slot = sizeInBytes / kCrc32cSlotBytes;
    return kCrc32cAvx512Bodies.bySlot[slot < kCrc32cSlots ? slot : kCrc32cSlots - 1](tokens, sizeInBytes);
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
