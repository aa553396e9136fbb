// Arithmetic modulo the CRC-32C polynomial, for the constants of the forms that
// join or fold partial CRCs with carry-less multiplication. Compile-time only
// (consteval): the forms are built with different code generation, so no code
// of this header may be emitted into any of them.
#pragma once

#include <cstddef>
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

// The message is a polynomial whose first bit has the highest degree; a 16-byte
// lane loaded from memory holds the coefficients of x^127 (bit 0) down to x^0
// (bit 127). Its low half H and high half L stand for H x^64 + L. Moving a lane
// F bits further on is H x^(64+F) + L x^F modulo P, two carry-less products of
// a half with a 32-bit constant, which stay below 128 bits.
//
// The carry-less product of a reflected 64-bit half and a reflected 32-bit
// constant k held in the low bits of its qword is half * k * x^33 (x^32 for
// where k sits in the qword, x for the product's one bit of offset). So the
// constants for a move of F bits are x^(F+31) for H and x^(F-33) for L, in the
// order a lane holds them.
struct FoldConstants {
    long long forHigh;
    long long forLow;
};

consteval FoldConstants FoldBy(std::uint64_t bits) {
    return {static_cast<long long>(XPowModP(bits + 31)), static_cast<long long>(XPowModP(bits - 33))};
}

inline constexpr std::size_t kLaneBytes = 16;
inline constexpr FoldConstants kByLane = FoldBy(8 * kLaneBytes);

// The folding forms end by moving each lane of their accumulators, and of the
// whole blocks left after their rounds, straight to the last lane of the last
// block, so that no product waits for another: the constants for a block d
// blocks before the last move its lane i by kBlockBytes d + 16 (n - 1 - i) bytes,
// for n lanes to a block. The last lane of the last block stays put.
template <std::size_t kBlockBytes, std::size_t kMaxBlocksBefore>
struct ToLastLaneTable {
    static constexpr std::size_t kLanes = kBlockBytes / kLaneBytes;
    FoldConstants byBlocksBefore[kMaxBlocksBefore + 1][kLanes];
};

template <std::size_t kBlockBytes, std::size_t kMaxBlocksBefore>
consteval ToLastLaneTable<kBlockBytes, kMaxBlocksBefore> MakeToLastLaneTable() {
    using Table = ToLastLaneTable<kBlockBytes, kMaxBlocksBefore>;
    Table table{};
    for (std::size_t blocks = 0; blocks <= kMaxBlocksBefore; ++blocks) {
        for (std::size_t lane = 0; lane < Table::kLanes; ++lane) {
            const std::size_t bytes = kBlockBytes * blocks + kLaneBytes * (Table::kLanes - 1 - lane);
            if (bytes != 0) table.byBlocksBefore[blocks][lane] = FoldBy(8 * bytes);
        }
    }
    return table;
}

// On long inputs the folding forms run CRC32 streams beside the products: the
// streams start from zero, one after another, and their CRCs are moved on
// into the lanes just after them, two to a lane, one to a qword. A stream's CRC
// c over bytes ending at e stands for c x^-32 at e. Held in a qword of lane L
// (ending kStreams kStreamBytes + 16 (L + 1) bytes after the first stream's
// start), its product with k is c k x^65, so k is x^(8 d - 97) for d the bytes
// from e to the lane's end.
template <std::size_t kStreams>
struct StreamConstants {
    long long byQword[kStreams];
};

template <std::size_t kStreams, std::size_t kStreamBytes>
consteval StreamConstants<kStreams> MakeStreamConstants() {
    StreamConstants<kStreams> k{};
    for (std::size_t stream = 0; stream < kStreams; ++stream) {
        const std::size_t laneEnd = kStreams * kStreamBytes + kLaneBytes * (stream / 2 + 1);
        const std::size_t streamEnd = kStreamBytes * (stream + 1);
        k.byQword[stream] = static_cast<long long>(XPowModP(8 * (laneEnd - streamEnd) - 97));
    }
    return k;
}

}  // namespace zeb9::crc32c_polynomial
