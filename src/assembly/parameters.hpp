// What the parameter tokens of the D3D9 shader format hold (register types, modifiers)
// and what a dcl declares: what the builder writes and the shader tools read back.
#pragma once

#include <cstdint>

#include "assembly/token_fields.hpp"

namespace zeb9::assembly {

// The 5-bit register type of a parameter token.
enum class RegisterType : std::uint8_t {
    Temp = 0,        // r#
    Input = 1,       // v#
    Const = 2,       // c#
    Addr = 3,        // a0 in vertex shaders (t# in ps_1_x/2_x)
    RastOut = 4,     // oPos, oFog, oPts
    AttrOut = 5,     // oD#
    Output = 6,      // oT# below vs_3_0, o# in vs_3_0
    ConstInt = 7,    // i#
    ColorOut = 8,    // oC#
    DepthOut = 9,    // oDepth
    Sampler = 10,    // s#
    Const2 = 11,     // c2048..
    Const3 = 12,     // c4096..
    Const4 = 13,     // c6144..
    ConstBool = 14,  // b#
    Loop = 15,       // aL
    TempFloat16 = 16,
    MiscType = 17,   // vPos (0), vFace (1)
    Label = 18,      // l#
    Predicate = 19,  // p0
};

// The type's bits in a parameter token: its low bits in one field, its high bits in another.
constexpr std::uint32_t TypeBits(RegisterType type) {
    const auto bits = static_cast<std::uint32_t>(type);
    return fields::kRegisterTypeLow.Put(bits) | fields::kRegisterTypeHigh.Put(bits >> fields::kRegisterTypeLowWidth);
}

constexpr RegisterType TypeOf(std::uint32_t token) {
    return static_cast<RegisterType>(fields::kRegisterTypeLow.Get(token) | fields::kRegisterTypeHigh.Get(token)
                                                                               << fields::kRegisterTypeLowWidth);
}

// The source modifier field; 14 and 15 are reserved but kept as read.
enum class SourceModifier : std::uint8_t {
    None = 0,
    Negate = 1,
    Bias = 2,
    BiasNegate = 3,
    Sign = 4,
    SignNegate = 5,
    Complement = 6,
    X2 = 7,
    X2Negate = 8,
    Dz = 9,
    Dw = 10,
    Abs = 11,
    AbsNegate = 12,
    Not = 13,
};

// The result modifier field of a destination token.
inline constexpr std::uint8_t kResultSaturate = 0x1;
inline constexpr std::uint8_t kResultPartialPrecision = 0x2;
inline constexpr std::uint8_t kResultCentroid = 0x4;

// The texture type field of a sampler dcl token.
enum class TextureType : std::uint8_t { Unknown = 0, Tex1D = 1, Tex2D = 2, Cube = 3, Volume = 4 };

// D3DDECLUSAGE.
enum class Usage : std::uint8_t {
    Position = 0,
    BlendWeight = 1,
    BlendIndices = 2,
    Normal = 3,
    PSize = 4,
    TexCoord = 5,
    Tangent = 6,
    Binormal = 7,
    TessFactor = 8,
    PositionT = 9,
    Color = 10,
    Fog = 11,
    Depth = 12,
    Sample = 13,
};

}  // namespace zeb9::assembly
