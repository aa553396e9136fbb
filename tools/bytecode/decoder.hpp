// Decoded form of a Direct3D 9 shader token stream (vs_1_x, vs_2_x, vs_3_0,
// ps_2_x, ps_3_0) and the decoder that builds it. The decoder checks only the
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
};

// The 5-bit register type of a parameter token.
enum class RegisterType : std::uint8_t {
    Temp = 0,         // r#
    Input = 1,        // v#
    Const = 2,        // c#
    Addr = 3,         // a0 in vertex shaders (t# in ps_1_x/2_x)
    RastOut = 4,      // oPos, oFog, oPts
    AttrOut = 5,      // oD#
    Output = 6,       // oT# below vs_3_0, o# in vs_3_0
    ConstInt = 7,     // i#
    ColorOut = 8,     // oC#
    DepthOut = 9,     // oDepth
    Sampler = 10,     // s#
    Const2 = 11,      // c2048..
    Const3 = 12,      // c4096..
    Const4 = 13,      // c6144..
    ConstBool = 14,   // b#
    Loop = 15,        // aL
    TempFloat16 = 16,
    MiscType = 17,    // vPos (0), vFace (1)
    Label = 18,       // l#
    Predicate = 19,   // p0
};
inline constexpr RegisterType kTexture = RegisterType::Addr;  // the same type in pixel shaders

// Bits 16-18 of ifc / breakc / setp.
enum class Comparison : std::uint8_t { Reserved0 = 0, Gt = 1, Eq = 2, Ge = 3, Lt = 4, Ne = 5, Le = 6, Reserved7 = 7 };

// Bits 16-17 of texld (opcode 66).
enum class TexldVariant : std::uint8_t { Plain = 0, Projective = 1, Bias = 2, Reserved3 = 3 };

// Bits 24-27 of a source token; 14 and 15 are reserved but kept as read.
enum class SourceModifier : std::uint8_t {
    None = 0, Negate = 1, Bias = 2, BiasNegate = 3, Sign = 4, SignNegate = 5, Complement = 6,
    X2 = 7, X2Negate = 8, Dz = 9, Dw = 10, Abs = 11, AbsNegate = 12, Not = 13,
};

// Bits 20-23 of a destination token.
inline constexpr std::uint8_t kResultSaturate = 0x1;
inline constexpr std::uint8_t kResultPartialPrecision = 0x2;
inline constexpr std::uint8_t kResultCentroid = 0x4;

// Bits 27-30 of a sampler dcl token.
enum class TextureType : std::uint8_t { Unknown = 0, Tex1D = 1, Tex2D = 2, Cube = 3, Volume = 4 };

// D3DDECLUSAGE.
enum class Usage : std::uint8_t {
    Position = 0, BlendWeight = 1, BlendIndices = 2, Normal = 3, PSize = 4, TexCoord = 5,
    Tangent = 6, Binormal = 7, TessFactor = 8, PositionT = 9, Color = 10, Fog = 11, Depth = 12,
    Sample = 13,
};

// The index register of a relatively addressed parameter.
struct RelativeAddress {
    RegisterType type = RegisterType::Addr;  // Addr (a0) or Loop (aL) when well formed
    std::uint32_t number = 0;
    std::uint8_t component = 0;              // 0..3 = x..w: the first swizzle component
    bool implicit = false;                   // vs_1_x: a0.x, no token of its own
    std::size_t offset = 0;                  // token offset of the relative-address token
    std::uint32_t token = 0;                 // 0 when implicit
};

struct Destination {
    RegisterType type = RegisterType::Temp;
    std::uint32_t number = 0;
    std::uint8_t writeMask = 0xF;        // bit 0 = x .. bit 3 = w
    std::uint8_t resultModifiers = 0;    // kResult* bits
    std::uint8_t shift = 0;              // bits 24-27, ps_1_x only
    std::optional<RelativeAddress> relative;
    std::size_t offset = 0;
    std::uint32_t token = 0;

    bool Saturate() const { return (resultModifiers & kResultSaturate) != 0; }
    bool PartialPrecision() const { return (resultModifiers & kResultPartialPrecision) != 0; }
    bool Centroid() const { return (resultModifiers & kResultCentroid) != 0; }
};

struct Source {
    RegisterType type = RegisterType::Temp;
    std::uint32_t number = 0;                      // base offset when relative
    std::array<std::uint8_t, 4> swizzle{0, 1, 2, 3};  // component read for result x, y, z, w
    SourceModifier modifier = SourceModifier::None;
    std::optional<RelativeAddress> relative;
    std::size_t offset = 0;
    std::uint32_t token = 0;
};

// The usage / sampler token of a dcl.
struct Declaration {
    std::uint32_t token = 0;
    std::uint8_t usage = 0;        // bits 0-4 (Usage)
    std::uint8_t usageIndex = 0;   // bits 16-19
    std::uint8_t textureType = 0;  // bits 27-30 (TextureType); meaningful for s#
    std::size_t offset = 0;
};

struct Instruction {
    std::size_t offset = 0;      // of the instruction token
    std::size_t tokenCount = 0;  // the instruction token and all that belong to it
    std::uint32_t token = 0;
    Opcode opcode = Opcode::Nop;
    std::uint8_t controls = 0;   // bits 16-23
    bool predicated = false;     // bit 28 (SM2+ only; in vs_1_x the bit is left in `token`)
    std::optional<Source> predicate;
    std::optional<Destination> dst;  // texkill's operand is kept here too
    std::vector<Source> src;         // label operands of call/callnz/label are sources of type Label
    std::optional<Declaration> dcl;
    // def: 4 float bit patterns; defi: 4 signed integers; defb: 1 word.
    std::array<std::uint32_t, 4> literal{};
    std::uint8_t literalCount = 0;

    Comparison comparison() const { return static_cast<Comparison>(controls & 7); }
    TexldVariant texldVariant() const { return static_cast<TexldVariant>(controls & 3); }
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
    BadVersion,        // missing, not a shader version, or a model we do not decode
    Truncated,         // instruction runs past the end
    UnknownOpcode,
    MissingEnd,
    CommentPastEnd,
    LengthMismatch,    // SM2+ length field disagrees with the operands
    BadParameter,      // a parameter token without bit 31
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

// Number of sources `op` takes in a stream of this version.
std::size_t SourceCount(const OpcodeInfo& info, const Version& version);

// Decodes a whole stream. Never reads outside `tokens`; stops at the end token.
Result<Program> Decode(std::span<const std::uint32_t> tokens);

}  // namespace zeb9::bytecode
