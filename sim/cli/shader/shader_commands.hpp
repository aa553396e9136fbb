// zeb9-sim shader: captured shaders and the library's programs, through the decoder,
// disassembler, validator and interpreter. Each returns the exit code: 0, 1 for a negative
// answer (invalid, different beyond the tolerance), 2 for a file that cannot be used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zeb9::sim {

int ShaderInfo(const std::vector<std::string>& files, bool tableRow);
int ShaderDisassemble(const std::string& file);
// Assembles the text in `source` and writes the tokens to `output`: token text when its name
// ends in .tokens or it is "-" (standard output), raw bytecode otherwise. 1 when the text has
// errors, each printed as FILE:LINE:COLUMN: reason.
int ShaderAssemble(const std::string& source, const std::string& output);
int ShaderValidate(const std::string& file);
int ShaderRun(const std::string& file, const std::string& inputFile);
// Writes the capture into `folder` (empty: the current one) as the fixture the tests find it
// by, named MODEL-SIZE-FINGERPRINT.tokens.
int ShaderFixture(const std::string& capture, const std::string& folder);

struct CompareOptions {
    std::uint32_t runs = 256;
    std::uint64_t seed = 1;
    double tolerance = 1e-5;
};
int ShaderCompare(const std::string& first, const std::string& second, const CompareOptions& options);

struct RenderOptions {
    std::string output;
    std::string scene;   // empty: the program's own scene
    std::string lights;  // "D,P,S": directional, point and spot lights
    std::uint32_t size = 128;
    // Compares with this picture instead of writing one.
    std::string reference;
    std::uint32_t tolerance = 2;  // per 8-bit channel
};
int ShaderRender(const std::string& program, const RenderOptions& options);

}  // namespace zeb9::sim
