// What the models recognise an application's shader by, and the library's programs that
// reach the host in its place: constant data, which the program tests check on their own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "apps/replacement_programs.hpp"
#include "ddi/ddi.hpp"

namespace zeb9::model {

struct Recognition {
    ddi::UINT codeSize;
    std::uint64_t fingerprint;
    std::string_view replacement;  // the program's name
};

inline std::span<const std::uint32_t> ReplacementTokens(std::string_view name) {
    for (const CataloguedProgram& catalogued : kReplacementPrograms) {
        if (name == catalogued.program.name) return catalogued.program.tokens;
    }
    return {};
}

}  // namespace zeb9::model
