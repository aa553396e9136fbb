// Decoded form of a Direct3D 9 shader token stream (vs_1_x to vs_3_0, ps_1_x to
// ps_3_0) and the decoder that builds it. The decoder checks only the
// structure (what it needs to find every instruction and parameter); whether
// the program is legal for its model is the validator's question.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assembly/parameters.hpp"
#include "assembly/token_fields.hpp"
#include "bytecode/opcodes.hpp"

namespace zeb9::bytecode {

enum class ShaderKind : std::uint8_t { Vertex, Pixel };

struct Version {
    ShaderKind kind = ShaderKind::Vertex;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint32_t token = 0;

    // True when instruction tokens carry a length field (major >= 2).
    bool HasLengthField() const { return major >= 2; }
    bool Is(ShaderKind k, int maj, int min) const { return kind == k && major == maj && minor == min; }
    // ps_1_x: texture addressing, co-issue and the ps_1_x modifiers.
    bool Ps1x() const { return kind == ShaderKind::Pixel && major == 1; }
};

using assembly::Comparison;
using assembly::kResultCentroid;
using assembly::kResultPartialPrecision;
using assembly::kResultSaturate;
using assembly::RegisterType;
using assembly::SourceModifier;
using assembly::TexldVariant;
using assembly::TextureType;
using assembly::Usage;
namespace fields = assembly::fields;
inline constexpr RegisterType kTexture = RegisterType::Addr;  // the same type in pixel shaders

// Bits of a token that none of its fields use: the validator reports them, the disassembler
// notes them. An instruction token keeps the parameter marker's place 0.
inline constexpr std::uint32_t kInstructionReservedBits =
    fields::kInstructionReserved.Bits() | fields::kParameterMarker.Bits();
inline constexpr std::uint32_t kSamplerTokenReservedBits =
    ~(fields::kDclTextureType.Bits() | fields::kParameterMarker.Bits());
inline constexpr std::uint32_t kUsageTokenReservedBits =
    ~(fields::kDclUsage.Bits() | fields::kDclUsageIndex.Bits() | fields::kParameterMarker.Bits());
inline constexpr auto kResultModifiersReserved =
    static_cast<std::uint8_t>(fields::kResultModifiers.mask &
                              ~static_cast<std::uint32_t>(kResultSaturate | kResultPartialPrecision | kResultCentroid));

// The index register of a relatively addressed parameter.
struct RelativeAddress {
    RegisterType type = RegisterType::Addr;  // Addr (a0) or Loop (aL) when well formed
    std::uint32_t number = 0;
    std::uint8_t component = 0;  // 0..3 = x..w: the first swizzle component
    bool implicit = false;       // vs_1_x: a0.x, no token of its own
    std::size_t offset = 0;      // token offset of the relative-address token
    std::uint32_t token = 0;     // 0 when implicit
};

struct Destination {
    RegisterType type = RegisterType::Temp;
    std::uint32_t number = 0;
    std::uint8_t writeMask = 0xF;      // bit 0 = x .. bit 3 = w
    std::uint8_t resultModifiers = 0;  // kResult* bits
    std::uint8_t shift = 0;            // the shift scale, ps_1_x only
    std::optional<RelativeAddress> relative;
    std::size_t offset = 0;
    std::uint32_t token = 0;

    bool Saturate() const { return (resultModifiers & kResultSaturate) != 0; }
    bool PartialPrecision() const { return (resultModifiers & kResultPartialPrecision) != 0; }
    bool Centroid() const { return (resultModifiers & kResultCentroid) != 0; }
};

struct Source {
    RegisterType type = RegisterType::Temp;
    std::uint32_t number = 0;                         // base offset when relative
    std::array<std::uint8_t, 4> swizzle{0, 1, 2, 3};  // component read for result x, y, z, w
    SourceModifier modifier = SourceModifier::None;
    std::optional<RelativeAddress> relative;
    std::size_t offset = 0;
    std::uint32_t token = 0;
};

// The usage / sampler token of a dcl.
struct Declaration {
    std::uint32_t token = 0;
    std::uint8_t usage = 0;  // Usage
    std::uint8_t usageIndex = 0;
    std::uint8_t textureType = 0;  // TextureType; meaningful for s#
    std::size_t offset = 0;
};

struct Instruction {
    std::size_t offset = 0;      // of the instruction token
    std::size_t tokenCount = 0;  // the instruction token and all that belong to it
    std::uint32_t token = 0;
    Opcode opcode = Opcode::Nop;
    std::uint8_t controls = 0;
    bool predicated = false;  // SM2+ only; in vs_1_x the bit is left in `token`
    bool coIssue = false;     // ps_1_x only: runs beside the instruction before it
    std::optional<Source> predicate;
    std::optional<Destination> dst;  // texkill's operand is kept here too
    std::vector<Source> src;         // label operands of call/callnz/label are sources of type Label
    std::optional<Declaration> dcl;
    // def: 4 float bit patterns; defi: 4 signed integers; defb: 1 word.
    std::array<std::uint32_t, 4> literal{};
    std::uint8_t literalCount = 0;

    Comparison comparison() const { return static_cast<Comparison>(fields::kComparisonControl.Get(token)); }
    TexldVariant texldVariant() const { return static_cast<TexldVariant>(fields::kTexldControl.Get(token)); }
    // Control bits set outside `usedBits` (a control's bits in the token).
    bool hasControlsOutside(std::uint32_t usedBits) const {
        return (token & fields::kInstructionControls.Bits() & ~usedBits) != 0;
    }
    // The label number of label / call / callnz.
    std::optional<std::uint32_t> labelNumber() const {
        if (!src.empty() && src[0].type == RegisterType::Label) return src[0].number;
        return std::nullopt;
    }
};

struct Comment {
    std::size_t offset = 0;  // of the comment token
    std::vector<std::uint32_t> words;
};

struct Program {
    Version version;
    std::vector<Instruction> instructions;
    std::vector<Comment> comments;
    std::size_t endOffset = 0;       // of the end token
    std::size_t trailingTokens = 0;  // tokens after the end token, not read
};

enum class DecodeErrorKind : std::uint8_t {
    BadVersion,          // missing, or not a vertex or pixel shader version
    UnsupportedVersion,  // a shader version whose token layout the tools do not know
    Truncated,           // instruction runs past the end
    UnknownOpcode,
    MissingEnd,
    CommentPastEnd,
    LengthMismatch,  // SM2+ length field disagrees with the operands
    BadParameter,    // a parameter token without bit 31
};

struct DecodeError {
    DecodeErrorKind kind = DecodeErrorKind::BadVersion;
    std::size_t offset = 0;  // token offset the message names
    std::string message;     // e.g. "unknown opcode 0x0031 at token 7"
};

// A value or the error that stopped it.
template <typename T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(DecodeError error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(state_); }
    T& value() { return std::get<0>(state_); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    const DecodeError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, DecodeError> state_;
};

// Number of sources `op` takes in a stream of this version: ps_1_x texture instructions and
// SM2's sincos and sgn take their own counts.
std::size_t SourceCount(const OpcodeInfo& info, const Version& version);

// Decodes a whole stream. Never reads outside `tokens`; stops at the end token.
Result<Program> Decode(std::span<const std::uint32_t> tokens);

}  // namespace zeb9::bytecode
