// Token streams written instruction by instruction for the shader tool tests: parameter
// tokens from their fields, and a writer that puts the length field where the model has one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytecode/decoder.hpp"
#include "reference_streams.hpp"

namespace zeb9::bytecode::writer {

using R = RegisterType;
using O = Opcode;

constexpr std::uint32_t kX = 0x00, kY = 0x55, kZ = 0xAA, kW = 0xFF, kXyzw = 0xE4;
constexpr std::uint32_t kNeg = 1, kAbs = 11, kNot = 13;
constexpr std::uint32_t kRel = 0x2000;
constexpr std::uint32_t kA0x = 0xB0000000, kAL = 0xF0E40800;
constexpr std::uint32_t kPredicated = 0x10000000;
constexpr std::uint32_t kCoIssue = 0x40000000;  // ps_1_x: the instruction pairs with the one before
constexpr R kT = R::Addr;                       // t# in pixel shaders

// A ps_1_x result shift: 1 = _x2, 2 = _x4, 3 = _x8, 0xF = _d2, 0xE = _d4, 0xD = _d8.
constexpr std::uint32_t Shift(std::uint32_t shift) { return shift << 24; }

constexpr std::uint32_t Reg(R type, std::uint32_t n) {
    const auto t = static_cast<std::uint32_t>(type);
    return 0x80000000u | ((t & 7u) << 28) | ((t >> 3) << 11) | n;
}
constexpr std::uint32_t D(R type, std::uint32_t n, std::uint32_t mask = 0xF, std::uint32_t mods = 0) {
    return Reg(type, n) | (mask << 16) | (mods << 20);
}
constexpr std::uint32_t S(R type, std::uint32_t n, std::uint32_t swizzle = kXyzw, std::uint32_t mod = 0) {
    return Reg(type, n) | (swizzle << 16) | (mod << 24);
}
constexpr std::uint32_t UsageToken(bytecode::Usage usage, std::uint32_t index = 0) {
    return 0x80000000u | (index << 16) | static_cast<std::uint32_t>(usage);
}
constexpr std::uint32_t SamplerToken(TextureType type) {
    return 0x80000000u | (static_cast<std::uint32_t>(type) << 27);
}
inline std::uint32_t F(float value) { return std::bit_cast<std::uint32_t>(value); }

// Appends instructions, with the length field where the model has one.
class Shader {
public:
    explicit Shader(std::uint32_t version) : tokens_{version} {}

    // Returns the offset of the instruction token.
    std::size_t I(Opcode op, const std::vector<std::uint32_t>& operands, std::uint32_t extra = 0) {
        const std::size_t at = tokens_.size();
        std::uint32_t token = static_cast<std::uint32_t>(op) | extra;
        if (((tokens_[0] >> 8) & 0xFF) >= 2) token |= static_cast<std::uint32_t>(operands.size()) << 24;
        tokens_.push_back(token);
        tokens_.insert(tokens_.end(), operands.begin(), operands.end());
        return at;
    }
    std::size_t Dcl(std::uint32_t usage, std::uint32_t reg) { return I(O::Dcl, {usage, reg}); }
    std::size_t Def(std::uint32_t n, float x, float y, float z, float w) {
        return I(O::Def, {D(R::Const, n), F(x), F(y), F(z), F(w)});
    }
    std::size_t DefI(std::uint32_t n, std::int32_t x, std::int32_t y = 0, std::int32_t z = 0) {
        return I(O::DefI, {D(R::ConstInt, n), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                           static_cast<std::uint32_t>(z), 0});
    }
    std::size_t Next() const { return tokens_.size(); }
    std::vector<std::uint32_t> Tokens() const {
        std::vector<std::uint32_t> all = tokens_;
        all.push_back(streams::kEnd);
        return all;
    }

private:
    std::vector<std::uint32_t> tokens_;
};

}  // namespace zeb9::bytecode::writer
