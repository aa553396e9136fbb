// The shader corpus of tests/data/shaders-corpus: shaders of every model, valid and invalid,
// one token file each in the folder of its model. A file's header gives its verdict, for an
// invalid one the rule it breaks, and what it is about; its notes hold its assembly text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zeb9::test {

struct CorpusShader {
    std::string name;   // "ps_1_4/two-phases"
    std::string model;  // "ps_1_4", the folder
    bool valid = false;
    std::string rule;  // the validator's rule an invalid shader breaks
    std::string what;
    std::string text;  // its assembly, the model's line first
    std::vector<std::uint32_t> tokens;
};

// Every shader of the corpus, by name. Throws std::runtime_error naming a malformed file.
const std::vector<CorpusShader>& ShaderCorpus();

}  // namespace zeb9::test
