// The validator's test cases: a valid program has no findings; a mutation breaks one
// rule, found at the token it names, and no other.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "bytecode/validator.hpp"
#include "shader_writer.hpp"

namespace zeb9::bytecode::writer {

inline std::string Describe(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& f : findings) text += FormatFinding(f) + "\n";
    return text;
}

struct Mutation {
    const char* name;
    std::uint32_t version;
    Rule rule;
    // Builds the program and returns the offset the finding must name.
    std::function<std::size_t(Shader&)> build;
    ValidatorOptions options = {};
};

inline void ExpectCaught(const std::vector<Mutation>& cases) {
    for (const Mutation& c : cases) {
        SCOPED_TRACE(c.name);
        Shader s(c.version);
        const std::size_t offset = c.build(s);
        const std::vector<Finding> findings = Validate(s.Tokens(), c.options);
        bool found = false;
        for (const Finding& f : findings) {
            found = found || (f.rule == c.rule && f.offset == offset);
            // The mutation breaks one rule; nothing else may fire.
            EXPECT_EQ(f.rule, c.rule) << FormatFinding(f);
        }
        EXPECT_TRUE(found) << "expected [" << RuleName(c.rule) << "] at token " << offset << ", got:\n"
                           << Describe(findings);
    }
}

}  // namespace zeb9::bytecode::writer
