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

// lookup2's mix, the token entering through a only, with no length word or final
// mix after it, so that the tables' values come out unchanged.
//
// Each step waits for the one before by a subtraction and an exclusive or, two
// cycles, when the value just made is subtracted last. A compiler may instead
// subtract the sum of the two newest values, a cycle more, so the first two steps
// start from differences made by the token before while its last step makes c:
// aLessB is a ^ token - b, and bLessC is b - c.
constexpr void FingerprintMix(FingerprintState& s, std::uint32_t aLessB, std::uint32_t bLessC) noexcept {
    std::uint32_t c = s.c;
    std::uint32_t a = (aLessB - c) ^ (c >> 13);
    std::uint32_t b = (bLessC - a) ^ (a << 8);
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
    if (count != 0) {
        const std::uint32_t* const end = tokens + count;
        std::uint32_t aLessB = (s.a ^ *tokens) - s.b;
        std::uint32_t bLessC = s.b - s.c;
        while (true) {
            FingerprintMix(s, aLessB, bLessC);
            if (++tokens == end) break;
            aLessB = (s.a ^ *tokens) - s.b;
            bLessC = s.b - s.c;
        }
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
