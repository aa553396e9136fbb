// Table form of the CRC-32C. Compiled without SSE4.2 code generation: this is
// what runs on a processor that lacks it.
#include <array>

#include "checksums/crc32c.hpp"
#include "checksums/crc32c_polynomial.hpp"

namespace zeb9 {

namespace {

using crc32c_polynomial::kReflectedPoly;

using SliceTables = std::array<std::array<std::uint32_t, 256>, 8>;

// tables[k][v]: the CRC of byte v followed by k zero bytes, so eight bytes are
// folded with eight independent lookups.
constexpr SliceTables MakeSliceTables() noexcept {
    SliceTables tables{};
    for (std::uint32_t v = 0; v < 256; ++v) {
        std::uint32_t crc = v;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ kReflectedPoly : crc >> 1;
        }
        tables[0][v] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::size_t v = 0; v < 256; ++v) {
            const std::uint32_t prev = tables[k - 1][v];
            tables[k][v] = (prev >> 8) ^ tables[0][prev & 0xFFu];
        }
    }
    return tables;
}

constexpr SliceTables kSlice = MakeSliceTables();

constexpr std::uint32_t Byte(std::uint32_t word, int index) noexcept { return (word >> (8 * index)) & 0xFFu; }

// Works on token values, not on memory, so the little-endian byte order holds on
// any host.
constexpr std::uint32_t TableCrc(const std::uint32_t* tokens, std::size_t count) noexcept {
    std::uint32_t crc = 0;
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const std::uint32_t lo = crc ^ tokens[i];
        const std::uint32_t hi = tokens[i + 1];
        crc = kSlice[7][Byte(lo, 0)] ^ kSlice[6][Byte(lo, 1)] ^ kSlice[5][Byte(lo, 2)] ^ kSlice[4][Byte(lo, 3)] ^
              kSlice[3][Byte(hi, 0)] ^ kSlice[2][Byte(hi, 1)] ^ kSlice[1][Byte(hi, 2)] ^ kSlice[0][Byte(hi, 3)];
    }
    if (i < count) {
        const std::uint32_t last = crc ^ tokens[i];
        crc = kSlice[3][Byte(last, 0)] ^ kSlice[2][Byte(last, 1)] ^ kSlice[1][Byte(last, 2)] ^ kSlice[0][Byte(last, 3)];
    }
    return crc;
}

constexpr std::uint32_t kCheckTokens[] = {0xFFFF0300u, 0x0000FFFFu};
static_assert(TableCrc(kCheckTokens, 2) == 0x10D0F62Du);
static_assert(TableCrc(kCheckTokens, 0) == 0);

}  // namespace

std::uint32_t Crc32cTable(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    return TableCrc(tokens, sizeInBytes / 4u);
}

}  // namespace zeb9
