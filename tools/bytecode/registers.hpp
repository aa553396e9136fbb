// Facts about registers that the validator, the interpreter and the names share.
#pragma once

#include <array>
#include <cstdint>

#include "bytecode/decoder.hpp"

namespace zeb9::bytecode {

inline bool IsFloatConst(RegisterType type) {
    return type == RegisterType::Const || type == RegisterType::Const2 || type == RegisterType::Const3 ||
           type == RegisterType::Const4;
}

// Float constants continue through CONST2..CONST4 in blocks of 2048.
inline std::uint32_t ConstNumber(RegisterType type, std::uint32_t number) {
    switch (type) {
        case RegisterType::Const2: return number + 2048;
        case RegisterType::Const3: return number + 4096;
        case RegisterType::Const4: return number + 6144;
        default: return number;
    }
}

// The mask of the first `count` components: 3 gives .xyz.
inline std::uint8_t FirstComponents(unsigned count) { return static_cast<std::uint8_t>((1u << count) - 1u); }

// .x, .y, .z or .w: every component read from the same one.
inline bool IsReplicate(const std::array<std::uint8_t, 4>& swizzle) {
    return swizzle[0] == swizzle[1] && swizzle[1] == swizzle[2] && swizzle[2] == swizzle[3];
}

}  // namespace zeb9::bytecode
