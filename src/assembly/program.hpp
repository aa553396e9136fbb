// Pieces of instructions and the programs made of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "assembly/encoding.hpp"
#include "assembly/rejected.hpp"

namespace zeb9::assembly {

namespace detail {
struct Raw {};

// Sums and copies over packs as loops: a fold over a long pack nests too deep for Clang.
template <std::size_t... Values>
constexpr std::size_t total() {
    const std::size_t values[] = {0, Values...};
    std::size_t sum = 0;
    for (std::size_t value : values) sum += value;
    return sum;
}

struct Span {
    const std::uint32_t* tokens;
    std::size_t size;
};
}  // namespace detail

// Instructions in the form of vs_2_0 and later: with length fields, relative-address and
// predicate tokens. `Sm2Only` of the N tokens are relative-address and predicate tokens, which
// vs_1_1 does without, so that a Program knows its size from the types of its pieces alone.
// A piece is spliced into programs of any model; each instruction is a piece of its own.
template <std::size_t N, std::size_t Sm2Only>
class Piece {
public:
    static constexpr std::size_t kTokens = N;
    static constexpr std::size_t kSm2OnlyTokens = Sm2Only;

    std::array<std::uint32_t, N> tokens{};

    constexpr explicit Piece(detail::Raw) {}

    template <std::size_t... M, std::size_t... X>
    requires(detail::total<M...>() == N &&
             detail::total<X...>() == Sm2Only) consteval Piece(const Piece<M, X>&... parts) {
        const detail::Span spans[] = {{nullptr, 0}, {parts.tokens.data(), M}...};
        std::size_t at = 0;
        for (const detail::Span& span : spans) {
            for (std::size_t k = 0; k < span.size; ++k) tokens[at++] = span.tokens[k];
        }
    }
};

template <std::size_t... M, std::size_t... X>
Piece(const Piece<M, X>&...) -> Piece<detail::total<M...>(), detail::total<X...>()>;

// The piece itself, or nothing: for variants of one program.
template <bool Keep, std::size_t N, std::size_t X>
constexpr auto only_if(const Piece<N, X>& piece) {
    if constexpr (Keep) {
        return piece;
    } else {
        return Piece<0, 0>{};
    }
}

template <std::uint32_t Version>
struct Model {
    static constexpr std::uint32_t kVersion = Version;
    // vs_1_1: no length fields, a0.x-relative addressing without a token of its own.
    static constexpr bool kSm1 = fields::kVersionMajor.Get(Version) < 2;
};

inline constexpr Model<fields::VersionToken(fields::kVertexShaderKind, 1, 1)> vs_1_1{};
inline constexpr Model<fields::VersionToken(fields::kVertexShaderKind, 2, 0)> vs_2_0{};
inline constexpr Model<fields::VersionToken(fields::kVertexShaderKind, 3, 0)> vs_3_0{};
inline constexpr Model<fields::VersionToken(fields::kPixelShaderKind, 3, 0)> ps_3_0{};

namespace detail {

template <std::size_t N>
constexpr void appendSm1(std::array<std::uint32_t, N>& out, std::size_t& at, Span in) {
    for (std::size_t k = 0; k < in.size;) {
        const std::uint32_t instruction = in.tokens[k];
        const std::size_t length = fields::kInstructionLength.Get(instruction);
        if (fields::kInstructionPredicated.Get(instruction) != 0) rejected::vs_1_1_has_no_predication();
        out[at++] = fields::kInstructionLength.Replace(instruction, 0);
        const bool raw = hasRawParameters(opcodeOf(instruction));
        for (std::size_t j = 1; j <= length; ++j) {
            const std::uint32_t parameter = in.tokens[k + j];
            out[at++] = parameter;
            if (!raw && fields::kRelativeAddressing.Get(parameter) != 0) {
                ++j;
                if (in.tokens[k + j] != kRelativeToA0X) rejected::vs_1_1_relative_addressing_is_by_a0_x_only();
            }
        }
        k += 1 + length;
    }
}

}  // namespace detail

// A whole token stream: version token, the pieces in the model's form, end token.
template <std::size_t N>
class Program {
public:
    std::array<std::uint32_t, N> tokens{};

    template <std::uint32_t V, std::size_t... M, std::size_t... X>
    requires(N == 2 + (Model<V>::kSm1 ? detail::total<(M - X)...>()
                                      : detail::total<M...>())) consteval Program(Model<V>,
                                                                                  const Piece<M, X>&... parts) {
        const detail::Span spans[] = {{nullptr, 0}, {parts.tokens.data(), M}...};
        std::size_t at = 0;
        tokens[at++] = V;
        for (const detail::Span& span : spans) {
            if constexpr (Model<V>::kSm1) {
                detail::appendSm1(tokens, at, span);
            } else {
                for (std::size_t k = 0; k < span.size; ++k) tokens[at++] = span.tokens[k];
            }
        }
        tokens[at++] = kEndToken;
    }

    constexpr std::size_t size() const { return N; }
    constexpr std::size_t sizeInBytes() const { return N * sizeof(std::uint32_t); }
    constexpr const std::uint32_t* data() const { return tokens.data(); }
};

template <std::uint32_t V, std::size_t... M, std::size_t... X>
Program(Model<V>, const Piece<M, X>&...)
    -> Program<2 + (Model<V>::kSm1 ? detail::total<(M - X)...>() : detail::total<M...>())>;

}  // namespace zeb9::assembly
