// What one run of a program is given: read from a documented JSON file for `shader run`,
// or drawn from a seeded generator for `shader compare`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytecode/decoder.hpp"
#include "bytecode/interpreter.hpp"

namespace zeb9::sim {

// {"inputs": {"v0": [..4], "texcoord1": [..4]}, "constants": {"c5": [..4], "i1": [4 ints],
// "b0": true}, "samplers": {"s0": [..4]}, "position": [x, y], "face": 1}. A sampler not
// given returns its coordinates (u, v, w, 1).
bool ReadEnvironment(const std::string& path, bytecode::interp::Environment& environment, std::string& error);

// The registers a set of programs read that an application supplies.
struct ReadRegisters {
    std::vector<std::pair<bytecode::Usage, std::uint8_t>> inputs;  // declared v#, by usage
    std::vector<std::uint32_t> floatConstants;
    std::vector<std::uint32_t> intConstants;
    std::vector<std::uint32_t> boolConstants;
    bool position = false;  // vPos or vFace
};
void CollectReadRegisters(const bytecode::Program& program, ReadRegisters& registers);

// Run `run` of the seeded comparison: floats in [-1, 1] or, one in four, whole numbers from 0
// to 3 (indices and counts), integer registers (n, 0, 1, 0) with n from 0 to 2, booleans either way, and one sampler
// for every unit whose texel is a fixed function of its coordinates.
bytecode::interp::Environment RandomEnvironment(const ReadRegisters& registers, std::uint64_t seed, std::uint32_t run);

// The default sampler: the coordinates as a colour.
bytecode::interp::Float4 CoordinateTexel(const bytecode::interp::SampleRequest& request);

}  // namespace zeb9::sim
