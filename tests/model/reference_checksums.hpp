// The two checksums by which shaders are recognised, written straight from their rules:
// one token, or one bit, at a time. Both read the first sizeInBytes / 4 tokens, as the
// library's do.
#pragma once

#include <cstdint>

namespace zeb9::model {

inline std::uint64_t ReferenceFingerprint(const std::uint32_t* tokens, std::uint32_t sizeInBytes) {
    std::uint32_t a = 0x428A2F98, b = 0x71374491, c = 0xB5C0FBCF;
    for (std::uint32_t i = 0; i < sizeInBytes / 4; ++i) {
        a ^= tokens[i];
        a = (a - b - c) ^ (c >> 13);
        b = (b - c - a) ^ (a << 8);
        c = (c - a - b) ^ (b >> 13);
        a = (a - b - c) ^ (c >> 12);
        b = (b - c - a) ^ (a << 16);
        c = (c - a - b) ^ (b >> 5);
        a = (a - b - c) ^ (c >> 3);
        b = (b - c - a) ^ (a << 10);
        c = (c - a - b) ^ (b >> 15);
    }
    return (std::uint64_t{b} << 32) | c;
}

// CRC-32C, reflected, initial value 0, no final inversion, over the tokens' bytes in
// memory order (little-endian).
inline std::uint32_t ReferenceCrc32c(const std::uint32_t* tokens, std::uint32_t sizeInBytes) {
    std::uint32_t crc = 0;
    for (std::uint32_t i = 0; i < sizeInBytes / 4; ++i) {
        const std::uint32_t token = tokens[i];
        for (int byte = 0; byte < 4; ++byte) {
            crc ^= (token >> (8 * byte)) & 0xFF;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
        }
    }
    return crc;
}

}  // namespace zeb9::model
