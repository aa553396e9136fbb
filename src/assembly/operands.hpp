// Registers and operands of the program builder: r[0].xy, -c[a0.x + 2].w, abs(v[1]), !p0.
#pragma once

#include <cstdint>
#include <type_traits>

#include "assembly/encoding.hpp"
#include "assembly/rejected.hpp"

namespace zeb9::assembly {

namespace detail {
// An operand not yet read or written is one word; the fields of a parameter token keep their
// places (kKeep: number, type, relative, marker), the rest carry what becomes the write mask,
// swizzle and relative-address token in fields of the operand's own, which read() and write()
// replace with the token's.
inline constexpr std::uint32_t kKeep = fields::kParameterMarker.Bits() | fields::kRegisterTypeLow.Bits() |
                                       fields::kRelativeAddressing.Bits() | fields::kRegisterTypeHigh.Bits() |
                                       fields::kRegisterNumber.Bits();
inline constexpr fields::TokenField kIndexComponent{14, 0x3};  // a0.x .. a0.w
inline constexpr fields::TokenField kLetters{16, 0xFF};        // 2 bits each, x = 0 .. w = 3
inline constexpr fields::TokenField kLetterCount{24, 0x3};     // letters - 1
inline constexpr fields::TokenField kIndexByLoop{26, 1};
// .xyzw: letters are numbered as the swizzle field numbers components.
inline constexpr std::uint32_t kAllLetters = kLetterCount.Put(3) | kLetters.Put(fields::kIdentitySwizzle);

constexpr fields::TokenField Letter(std::uint32_t n) { return {kLetters.shift + 2 * n, 0x3}; }
}  // namespace detail

// A register with component letters, r[0].xyz or c[a0.x + 2].w: a write mask where it is
// written, a swizzle where it is read.
enum class Selection : std::uint32_t {};
enum class RelativeSelection : std::uint32_t {};

// One register, with every swizzle from .x to .wwww as a member. Relatively addressed
// registers are a type of their own: they take one more token in vs_2_0 and later.
template <bool Relative>
class Register {
public:
    using Selected = std::conditional_t<Relative, RelativeSelection, Selection>;

    constexpr explicit Register(std::uint32_t packed) : packed_(packed) {}
    constexpr std::uint32_t packed() const { return packed_; }

private:
    std::uint32_t packed_;

public:
// The letters' bits go through a template argument: worked out once, not for every register
// built (which Clang's constant evaluator would otherwise do 340 times per operand).
// clang-format off
#define ZEB9_LETTERS(name, count, code)                   \
    Selected name{packed_ | std::integral_constant<std::uint32_t, \
        detail::kLetterCount.Put(count##u - 1u) | detail::kLetters.Put(code)>::value};
#define ZEB9_LETTERS4(a, i, b, j, c, k)                                 \
    ZEB9_LETTERS(a##b##c##x, 4, i##u | j##u << 2 | k##u << 4)           \
    ZEB9_LETTERS(a##b##c##y, 4, i##u | j##u << 2 | k##u << 4 | 1u << 6) \
    ZEB9_LETTERS(a##b##c##z, 4, i##u | j##u << 2 | k##u << 4 | 2u << 6) \
    ZEB9_LETTERS(a##b##c##w, 4, i##u | j##u << 2 | k##u << 4 | 3u << 6)
#define ZEB9_LETTERS3(a, i, b, j)                          \
    ZEB9_LETTERS(a##b##x, 3, i##u | j##u << 2)             \
    ZEB9_LETTERS(a##b##y, 3, i##u | j##u << 2 | 1u << 4)   \
    ZEB9_LETTERS(a##b##z, 3, i##u | j##u << 2 | 2u << 4)   \
    ZEB9_LETTERS(a##b##w, 3, i##u | j##u << 2 | 3u << 4)   \
    ZEB9_LETTERS4(a, i, b, j, x, 0) ZEB9_LETTERS4(a, i, b, j, y, 1) \
    ZEB9_LETTERS4(a, i, b, j, z, 2) ZEB9_LETTERS4(a, i, b, j, w, 3)
#define ZEB9_LETTERS2(a, i)                                                      \
    ZEB9_LETTERS(a##x, 2, i##u) ZEB9_LETTERS(a##y, 2, i##u | 1u << 2)            \
    ZEB9_LETTERS(a##z, 2, i##u | 2u << 2) ZEB9_LETTERS(a##w, 2, i##u | 3u << 2)  \
    ZEB9_LETTERS3(a, i, x, 0) ZEB9_LETTERS3(a, i, y, 1) ZEB9_LETTERS3(a, i, z, 2) \
    ZEB9_LETTERS3(a, i, w, 3)
    ZEB9_LETTERS(x, 1, 0u) ZEB9_LETTERS(y, 1, 1u) ZEB9_LETTERS(z, 1, 2u) ZEB9_LETTERS(w, 1, 3u)
    ZEB9_LETTERS2(x, 0) ZEB9_LETTERS2(y, 1) ZEB9_LETTERS2(z, 2) ZEB9_LETTERS2(w, 3)
#undef ZEB9_LETTERS2
#undef ZEB9_LETTERS3
#undef ZEB9_LETTERS4
#undef ZEB9_LETTERS
    // clang-format on
};

// A parameter as it is written into the stream: its token and, when relatively addressed, the
// relative-address token that follows it in vs_2_0 and later.
template <bool Relative>
struct SourceParameter {
    std::uint32_t token;
    std::uint32_t index;
};
template <bool Relative>
struct DestinationParameter {
    std::uint32_t token;
    std::uint32_t index;
};

// The index inside c[...], v[...] or o[...]: a0.x + n, aL + n.
struct RelativeIndex {
    std::uint32_t packed;  // offset, index component and aL flag at their places in an operand
};

namespace detail {

constexpr std::uint32_t letterCount(std::uint32_t packed) { return kLetterCount.Get(packed) + 1; }
constexpr std::uint32_t letter(std::uint32_t packed, std::uint32_t n) { return Letter(n).Get(packed); }

// The swizzle bits of a source token. Missing letters repeat the last one: .xy reads .xyyy.
constexpr std::uint32_t swizzle(std::uint32_t packed) {
    std::uint32_t result = 0;
    std::uint32_t last = 0;
    for (std::uint32_t n = 0; n < 4; ++n) {
        if (n < letterCount(packed)) last = letter(packed, n);
        result |= fields::SwizzleComponent(n).Put(last);
    }
    return result;
}

constexpr std::uint32_t writeMask(std::uint32_t packed) {
    std::uint32_t mask = 0;
    for (std::uint32_t n = 0; n < letterCount(packed); ++n) {
        const std::uint32_t bit = 1u << letter(packed, n);
        if (bit <= mask) rejected::write_mask_letters_not_in_xyzw_order();
        mask |= bit;
    }
    return mask;
}

constexpr std::uint32_t indexToken(std::uint32_t packed) {
    if (kIndexByLoop.Get(packed) != 0) return kRelativeToLoop;
    return kRelativeToA0X | fields::ReplicateSwizzle(kIndexComponent.Get(packed));
}

template <bool Relative>
constexpr SourceParameter<Relative> read(std::uint32_t packed) {
    return {(packed & kKeep) | swizzle(packed), Relative ? indexToken(packed) : 0u};
}

template <bool Relative>
constexpr DestinationParameter<Relative> write(std::uint32_t packed, std::uint32_t result) {
    return {(packed & kKeep) | fields::kWriteMask.Put(writeMask(packed)) | fields::kResultModifiers.Put(result),
            Relative ? indexToken(packed) : 0u};
}

// What an operand is read as.
template <bool Relative>
constexpr SourceParameter<Relative> source(const Register<Relative>& reg) {
    return read<Relative>(reg.packed() | kAllLetters);
}
constexpr SourceParameter<false> source(Selection selection) {
    return read<false>(static_cast<std::uint32_t>(selection));
}
constexpr SourceParameter<true> source(RelativeSelection selection) {
    return read<true>(static_cast<std::uint32_t>(selection));
}
template <bool Relative>
constexpr SourceParameter<Relative> source(SourceParameter<Relative> parameter) {
    return parameter;
}

// What an operand is written or declared as, whatever its register type.
template <bool Relative>
constexpr DestinationParameter<Relative> destination(const Register<Relative>& reg, std::uint32_t result) {
    return write<Relative>(reg.packed() | kAllLetters, result);
}
constexpr DestinationParameter<false> destination(Selection selection, std::uint32_t result) {
    return write<false>(static_cast<std::uint32_t>(selection), result);
}
constexpr DestinationParameter<true> destination(RelativeSelection selection, std::uint32_t result) {
    return write<true>(static_cast<std::uint32_t>(selection), result);
}

constexpr bool isWritable(RegisterType registerType) {
    switch (registerType) {
        case RegisterType::Temp:
        case RegisterType::Addr:
        case RegisterType::RastOut:
        case RegisterType::AttrOut:
        case RegisterType::Output:
        case RegisterType::ColorOut:
        case RegisterType::DepthOut:
        case RegisterType::Predicate: return true;
        default: return false;
    }
}

// What an instruction's result is written to.
template <class Operand>
constexpr auto writable(const Operand& operand, std::uint32_t result) {
    const auto parameter = destination(operand, result);
    if (!isWritable(TypeOf(parameter.token))) rejected::register_type_not_writable();
    return parameter;
}

template <bool Relative>
constexpr SourceParameter<Relative> withModifier(SourceParameter<Relative> parameter, SourceModifier modifier) {
    parameter.token = fields::kSourceModifier.Replace(parameter.token, bits(modifier));
    return parameter;
}
template <bool Relative>
constexpr SourceModifier modifierOf(SourceParameter<Relative> parameter) {
    return static_cast<SourceModifier>(fields::kSourceModifier.Get(parameter.token));
}

template <bool Relative>
constexpr SourceParameter<Relative> negated(SourceParameter<Relative> parameter) {
    switch (modifierOf(parameter)) {
        case SourceModifier::None: return withModifier(parameter, SourceModifier::Negate);
        case SourceModifier::Negate: return withModifier(parameter, SourceModifier::None);
        case SourceModifier::Abs: return withModifier(parameter, SourceModifier::AbsNegate);
        case SourceModifier::AbsNegate: return withModifier(parameter, SourceModifier::Abs);
        default: rejected::modifiers_do_not_combine(); return parameter;
    }
}

template <bool Relative>
constexpr SourceParameter<Relative> absolute(SourceParameter<Relative> parameter) {
    if (modifierOf(parameter) == SourceModifier::Not) rejected::modifiers_do_not_combine();
    return withModifier(parameter, SourceModifier::Abs);
}

template <bool Relative>
constexpr SourceParameter<Relative> inverted(SourceParameter<Relative> parameter) {
    switch (modifierOf(parameter)) {
        case SourceModifier::None: return withModifier(parameter, SourceModifier::Not);
        case SourceModifier::Not: return withModifier(parameter, SourceModifier::None);
        default: rejected::modifiers_do_not_combine(); return parameter;
    }
}

constexpr RelativeIndex offsetBy(RelativeIndex index, int offset) {
    const std::uint32_t total = fields::kRegisterNumber.Get(index.packed) + static_cast<std::uint32_t>(offset);
    if (offset < 0 || total > fields::kRegisterNumber.mask) rejected::relative_offset_out_of_range();
    return {fields::kRegisterNumber.Replace(index.packed, total)};
}

}  // namespace detail

// Any register, with or without letters: what can be written or declared.
template <class T>
concept RegisterOperand = requires(const T& operand) {
    detail::destination(operand, 0u);
};

// Anything an instruction can read, modifiers included.
template <class T>
concept SourceOperand = requires(const T& operand) {
    detail::source(operand);
};

template <SourceOperand T>
constexpr auto operator-(const T& operand) {
    return detail::negated(detail::source(operand));
}

// !b0, !p0.x
template <SourceOperand T>
constexpr auto operator!(const T& operand) {
    return detail::inverted(detail::source(operand));
}

// a0.x + n, n + a0.x; the index component of a0 is the one letter given.
constexpr RelativeIndex operator+(Selection index, int offset) {
    const auto packed = static_cast<std::uint32_t>(index);
    if (TypeOf(packed) != RegisterType::Addr || detail::letterCount(packed) != 1) {
        rejected::relative_index_must_be_a0_component_or_aL();
    }
    return detail::offsetBy({detail::kIndexComponent.Put(detail::letter(packed, 0))}, offset);
}
constexpr RelativeIndex operator+(int offset, Selection index) { return index + offset; }

// aL + n
constexpr RelativeIndex operator+(const Register<false>& loop, int offset) {
    if (TypeOf(loop.packed()) != RegisterType::Loop) rejected::relative_index_must_be_a0_component_or_aL();
    return detail::offsetBy({detail::kIndexByLoop.Bits()}, offset);
}
constexpr RelativeIndex operator+(int offset, const Register<false>& loop) { return loop + offset; }

constexpr RelativeIndex operator+(RelativeIndex index, int offset) { return detail::offsetBy(index, offset); }
constexpr RelativeIndex operator+(int offset, RelativeIndex index) { return detail::offsetBy(index, offset); }

// r[n]; c[n], v[n] and o[n] also take c[a0.x + n], c[aL + n], c[a0.y], c[aL].
template <RegisterType Type, bool Indexable = false>
struct RegisterFile {
    constexpr Register<false> operator[](int number) const {
        // c2048 and above are three more register types of 2048 each.
        constexpr int kLimit = Type == RegisterType::Const ? 4 * 2048 - 1 : 2047;
        if (number < 0 || number > kLimit) rejected::register_number_out_of_range();
        const auto n = static_cast<std::uint32_t>(number);
        const RegisterType type =
            n > fields::kRegisterNumber.mask
                ? static_cast<RegisterType>(static_cast<std::uint32_t>(RegisterType::Const2) - 1 + n / 2048)
                : Type;
        return Register<false>{detail::typeBits(type) | fields::kRegisterNumber.Put(n)};
    }
    constexpr Register<true> operator[](RelativeIndex index) const requires Indexable {
        return Register<true>{detail::typeBits(Type) | fields::kRelativeAddressing.Bits() | index.packed};
    }
    constexpr Register<true> operator[](Selection index) const requires Indexable { return (*this)[index + 0]; }
    constexpr Register<true> operator[](const Register<false>& loop) const requires Indexable {
        return (*this)[loop + 0];
    }
};

}  // namespace zeb9::assembly
