// 64-bit fingerprint of a Direct3D 9 shader token stream, by which the shims
// recognise an application's shaders. The recognition tables hold values taken
// from the applications' own shaders, so every bit of this must stay as it is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeb9 {

namespace detail {

struct FingerprintState {
    std::uint32_t a;
    std::uint32_t b;
    std::uint32_t c;
};

// lookup2's mix; the token enters through a only, and no length word or final
// mix follows, so the tables' values come out unchanged.
constexpr void FingerprintStep(FingerprintState& s, std::uint32_t token) noexcept {
    std::uint32_t a = s.a ^ token;
    std::uint32_t b = s.b;
    std::uint32_t c = s.c;
    a = (a - b - c) ^ (c >> 13);
    b = (b - c - a) ^ (a << 8);
    c = (c - a - b) ^ (b >> 13);
    a = (a - b - c) ^ (c >> 12);
    b = (b - c - a) ^ (a << 16);
    c = (c - a - b) ^ (b >> 5);
    a = (a - b - c) ^ (c >> 3);
    b = (b - c - a) ^ (a << 10);
    c = (c - a - b) ^ (b >> 15);
    s = {a, b, c};
}

constexpr std::uint64_t FingerprintOf(const std::uint32_t* tokens, std::size_t count) noexcept {
    // The first three SHA-256 round constants.
    FingerprintState s{0x428A2F98u, 0x71374491u, 0xB5C0FBCFu};
    for (std::size_t i = 0; i < count; ++i) {
        FingerprintStep(s, tokens[i]);
    }
    return (static_cast<std::uint64_t>(s.b) << 32) | s.c;
}

}  // namespace detail

// Reads exactly sizeInBytes / 4 tokens: the runtime's code size may carry up to
// three trailing bytes that belong to no token.
constexpr std::uint64_t ShaderFingerprint(const std::uint32_t* tokens, std::uint32_t sizeInBytes) noexcept {
    return detail::FingerprintOf(tokens, sizeInBytes / 4u);
}

}  // namespace zeb9
