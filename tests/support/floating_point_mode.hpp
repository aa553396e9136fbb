// The processor's floating-point modes that applications set and the library must not depend on.
#pragma once

#include <xmmintrin.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zeb9::test {

// MXCSR's denormals-are-zero and flush-to-zero bits.
inline constexpr unsigned kDenormalsAreZero = 0x0040;
inline constexpr unsigned kFlushToZero = 0x8000;

struct FloatingPointMode {
    const char* name;
    unsigned mxcsrBits;  // set on top of the process's own mode
};

inline constexpr FloatingPointMode kFloatingPointModes[] = {
    {"default mode", 0},
    {"denormals-are-zero", kDenormalsAreZero},
    {"denormals-are-zero and flush-to-zero", kDenormalsAreZero | kFlushToZero},
};

// A float by its bits, so that denormals show.
inline std::string FloatBits(float value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(std::bit_cast<std::uint32_t>(value)));
    return text;
}

// Sets the mode's bits for the scope's life.
class FloatingPointModeScope {
public:
    explicit FloatingPointModeScope(const FloatingPointMode& mode) : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | mode.mxcsrBits);
    }
    ~FloatingPointModeScope() { _mm_setcsr(saved_); }
    FloatingPointModeScope(const FloatingPointModeScope&) = delete;
    FloatingPointModeScope& operator=(const FloatingPointModeScope&) = delete;

private:
    unsigned saved_;
};

}  // namespace zeb9::test
