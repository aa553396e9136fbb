// Zero tests of the float constants that shims decide by.
#pragma once

#include <cstdint>

namespace zeb9 {

// Whether a float's bits are +0 or -0. Compared as bits: a float comparison depends on the
// process's MXCSR, and with denormals-are-zero set, as games set it, takes denormals for zero too.
constexpr bool IsZeroFloatBits(std::uint32_t bits) noexcept { return (bits & 0x7FFFFFFFu) == 0; }

}  // namespace zeb9
