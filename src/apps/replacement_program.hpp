// A shader program the library gives the host in place of, or beside, an application's.
#pragma once

#include <cstdint>
#include <span>

namespace zeb9 {

struct ReplacementProgram {
    const char* name;
    std::span<const std::uint32_t> tokens;
    // The application constants it reads; its own literals must stay clear of them.
    std::span<const std::uint32_t> applicationConstants;

    constexpr std::uint32_t sizeInBytes() const noexcept { return static_cast<std::uint32_t>(tokens.size_bytes()); }
};

}  // namespace zeb9
