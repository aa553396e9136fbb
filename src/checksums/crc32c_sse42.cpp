// CRC32 instruction form of the CRC-32C and the choice of form. This file alone
// is compiled with SSE4.2 and PCLMULQDQ code generation; everything in it apart
// from the exported functions has internal linkage, so no copy of it can stand
// in for code of the other translation units.
//
// Crc32c is here too, so that a short input's hardware CRC is computed in it
// rather than after a jump. Its first act is the test of the processor's answer,
// and the hardware code is reached only past that test: this is what keeps the
// instructions of this file off a processor that lacks them.
#include "checksums/crc32c.hpp"
#include "checksums/crc32c_polynomial.hpp"

#if defined(__x86_64__) || defined(_M_X64)

#include <nmmintrin.h>
#include <wmmintrin.h>

#include <cstring>
#include <limits>
#include <utility>

namespace zeb9 {

namespace {

using crc32c_polynomial::XPowModP;

// A fixed block is three streams of this many 8-byte words (3 KiB). Longer
// streams would save joins, but the last, shorter block needs a table row for
// every length up to it.
constexpr std::size_t kStride = 128;
// Words by which stream D of the last block outlasts the others: about what their
// join takes, so that the join runs beside D's last words, not after them.
constexpr std::size_t kJoinWords = 4;
// Below this many words (128 bytes) one serial stream finishes nearly as soon as
// the last block's four and takes far fewer instructions: the join and the loops'
// counting cost more than the streams save.
constexpr std::size_t kMinLastBlockWords = 16;
// Fixed blocks are taken while more than this remains, so that the last block is
// never shorter than kMinLastBlockWords.
constexpr std::size_t kMaxLastBlockWords = 3 * kStride + kMinLastBlockWords - 1;
static_assert(kMinLastBlockWords >= kJoinWords + 4, "LastBlock needs a word in every stream");

// A CRC state s that has j words still to come is worth s * x^(64 j) at the
// end. The carry-less product of s and K stands for s * K * x, and the CRC32
// instruction that takes the product in multiplies by x^32 again, so the
// factor for j words is x^(64 j - 33).
consteval std::uint32_t WordsFactor(std::uint64_t words) { return XPowModP(64 * words - 33); }

// Factors for the last block, whose stream A is followed by all but its own words.
struct FactorTable {
    std::uint32_t byWords[kMaxLastBlockWords - (kMaxLastBlockWords - kJoinWords) / 4 + 1];
};

consteval FactorTable MakeFactorTable() {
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

std::uint64_t Low64(__m128i v) noexcept { return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)); }

// Words I... of p, one after another in one stream.
template <std::size_t... I>
std::uint64_t SerialRun(std::uint64_t crc, const std::uint32_t* p, std::index_sequence<I...>) noexcept {
    ((crc = _mm_crc32_u64(crc, Load64(p + 2 * I))), ...);
    return crc;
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
        _mm_xor_si128(_mm_xor_si128(ClMul(crc, kFixedFactorBefore), ClMul(a, kFixedFactorA)), ClMul(b, kFixedFactorB));
    return _mm_crc32_u64(c, Load64(pc + 2 * last + 2) ^ Low64(moved));
}

// The last block of `words` words: streams A, B and C of m words, D of the rest,
// kJoinWords to kJoinWords + 3 more. A starts from the CRC so far. Four streams,
// not three as in a fixed block: three CRC32s in flight just fill the unit, so the
// block's set-up and its join would add to its time; a fourth leaves room to hide
// them.
std::uint64_t LastBlock(std::uint64_t crc, const std::uint32_t* p, std::size_t words) noexcept {
    const std::size_t m = (words - kJoinWords) / 4;
    const std::size_t dWords = words - 3 * m;
    const std::uint32_t* pa = p;
    const std::uint32_t* pb = p + 2 * m;
    const std::uint32_t* pc = p + 4 * m;
    const std::uint32_t* pd = p + 6 * m;
    std::uint64_t a = crc;
    std::uint64_t b = 0;
    std::uint64_t c = 0;
    std::uint64_t d = 0;
    std::size_t i = 0;
    if ((m & 1u) != 0) {
        a = _mm_crc32_u64(a, Load64(pa));
        b = _mm_crc32_u64(b, Load64(pb));
        c = _mm_crc32_u64(c, Load64(pc));
        d = _mm_crc32_u64(d, Load64(pd));
        i = 1;
    }
    for (; i < m; i += 2) {
        a = _mm_crc32_u64(a, Load64(pa + 2 * i));
        b = _mm_crc32_u64(b, Load64(pb + 2 * i));
        c = _mm_crc32_u64(c, Load64(pc + 2 * i));
        d = _mm_crc32_u64(d, Load64(pd + 2 * i));
        a = _mm_crc32_u64(a, Load64(pa + 2 * i + 2));
        b = _mm_crc32_u64(b, Load64(pb + 2 * i + 2));
        c = _mm_crc32_u64(c, Load64(pc + 2 * i + 2));
        d = _mm_crc32_u64(d, Load64(pd + 2 * i + 2));
    }
    const __m128i moved =
        _mm_xor_si128(_mm_xor_si128(ClMul(a, kFactors.byWords[dWords + 2 * m]), ClMul(b, kFactors.byWords[dWords + m])),
                      ClMul(c, kFactors.byWords[dWords]));
    // D's words beyond the others' but its last: kJoinWords - 1 written out, then up
    // to three more.
    d = SerialRun(d, pd + 2 * m, std::make_index_sequence<kJoinWords - 1>{});
    for (i = m + kJoinWords - 1; i + 1 < dWords; ++i) {
        d = _mm_crc32_u64(d, Load64(pd + 2 * i));
    }
    return _mm_crc32_u64(d, Load64(pd + 2 * (dWords - 1)) ^ Low64(moved));
}

// Fewer than kMinLastBlockWords words: runs of 8, 4, 2 and 1 as the count's bits
// say, straight through, with none of a loop's counting and branching per word.
// Inline, so that each exported form gets its own copy with ShortCrc.
inline std::uint64_t SerialWords(std::uint64_t crc, const std::uint32_t* p, std::size_t words) noexcept {
    static_assert(kMinLastBlockWords <= 16, "runs for bits 8, 4, 2 and 1 only");
    if ((words & 8u) != 0) {
        crc = SerialRun(crc, p, std::make_index_sequence<8>{});
        p += 16;
    }
    if ((words & 4u) != 0) {
        crc = SerialRun(crc, p, std::make_index_sequence<4>{});
        p += 8;
    }
    if ((words & 2u) != 0) {
        crc = SerialRun(crc, p, std::make_index_sequence<2>{});
        p += 4;
    }
    if ((words & 1u) != 0) {
        crc = _mm_crc32_u64(crc, Load64(p));
    }
    return crc;
}

// Fewer than kMinLastBlockWords words, then the last token if the count is odd.
inline std::uint32_t ShortCrc(const std::uint32_t* tokens, std::size_t tokenCount) noexcept {
    const std::uint64_t crc = SerialWords(0, tokens, tokenCount / 2);
    if ((tokenCount & 1u) != 0) {
        return _mm_crc32_u32(static_cast<std::uint32_t>(crc), tokens[tokenCount - 1]);
    }
    return static_cast<std::uint32_t>(crc);
}

// kMinLastBlockWords words or more, then the last token if the count is odd.
// Both exported forms jump here, so a long input takes the same path through each.
std::uint32_t LongCrc(const std::uint32_t* tokens, std::size_t tokenCount) noexcept {
    std::size_t words = tokenCount / 2;
    std::uint64_t crc = 0;
    const std::uint32_t* p = tokens;
    for (; words > kMaxLastBlockWords; words -= 3 * kStride, p += 6 * kStride) {
        crc = FixedBlock(crc, p);
    }
    crc = LastBlock(crc, p, words);
    if ((tokenCount & 1u) != 0) {
        return _mm_crc32_u32(static_cast<std::uint32_t>(crc), tokens[tokenCount - 1]);
    }
    return static_cast<std::uint32_t>(crc);
}

// The fastest folding form the processor has and the size from which it takes
// over, past any size where there is none.
struct FoldingForm {
    Crc32cFunction crc;
    std::uint32_t minBytes;
};

FoldingForm ChooseFoldingForm() noexcept {
    if (Crc32cAvx512Available()) return {&Crc32cAvx512, kCrc32cFoldingMinBytes};
    if (Crc32cAvx2Available()) return {&Crc32cAvx2, kCrc32cAvx2MinBytes};
    return {nullptr, std::numeric_limits<std::uint32_t>::max()};
}

// Asked by the library's initialisers, before any of its functions can be called.
// Until then g_sse42 reads false, the table form, which is right on every
// processor; g_folding, read only past it, is set first.
const FoldingForm g_folding = ChooseFoldingForm();
const bool g_sse42 = Crc32cSse42Available();

}  // namespace

std::uint32_t Crc32cSse42(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    const std::size_t tokenCount = sizeInBytes / 4u;
    if (tokenCount / 2 < kMinLastBlockWords) {
        return ShortCrc(tokens, tokenCount);
    }
    return LongCrc(tokens, tokenCount);
}

// Crc32cSse42's code with one well-predicted test more, or a jump to the
// folding form where it takes over.
std::uint32_t Crc32c(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    if (!g_sse42) [[unlikely]] {
        return Crc32cTable(tokens, sizeInBytes);
    }
    const std::size_t tokenCount = sizeInBytes / 4u;
    if (tokenCount / 2 < kMinLastBlockWords) {
        return ShortCrc(tokens, tokenCount);
    }
    if (sizeInBytes >= g_folding.minBytes) {
        return g_folding.crc(tokens, sizeInBytes);
    }
    return LongCrc(tokens, tokenCount);
}

}  // namespace zeb9

#else

namespace zeb9 {

// No CRC32 instruction on this processor family; Crc32cSse42Available() is
// false here and this only keeps the interface whole.
std::uint32_t Crc32cSse42(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    return Crc32cTable(tokens, sizeInBytes);
}

std::uint32_t Crc32c(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    return Crc32cTable(tokens, sizeInBytes);
}

}  // namespace zeb9

#endif
