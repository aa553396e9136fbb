// The instructions of vs_1_1, vs_2_0, vs_3_0 and ps_3_0, each giving a Piece.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "assembly/encoding.hpp"
#include "assembly/operands.hpp"
#include "assembly/program.hpp"
#include "assembly/rejected.hpp"

namespace zeb9::assembly {

namespace detail {

// A word taken as it is: a dcl's usage token, def's data.
struct Word {
    // Copied into the program bit for bit, without the parameter marker that register tokens
    // carry. A caller that needs the marker, as the dcl operators do, puts it in itself.
    std::uint32_t value;
};

// Tokens of a parameter, and how many of them vs_1_1 does without.
template <class P>
struct Width {
    // A Word, or any parameter not matched by the specialisations below, is one token in every
    // shader model.
    static constexpr std::size_t kAll = 1, kSm2Only = 0;
};
template <bool Relative>
struct Width<SourceParameter<Relative>> {
    // A relative operand is its own token followed by the token of the address register. For
    // c[a0.x + 4] that is 2 tokens, of which the second is the one vs_1_1 leaves out.
    static constexpr std::size_t kAll = Relative ? 2 : 1, kSm2Only = Relative ? 1 : 0;
};
// A relative destination such as o[a0.x + 1] takes the same two tokens as a relative source, so it
// shares the counts.
template <bool Relative>
struct Width<DestinationParameter<Relative>> : Width<SourceParameter<Relative>> {};

// Being more specialised than the template below, this overload is picked for Word, which has no
// token member.
template <std::size_t N>
constexpr void put(std::array<std::uint32_t, N>& out, std::size_t& at, Word word) {
    out[at++] = word.value;
}
template <std::size_t N, class Parameter>
constexpr void put(std::array<std::uint32_t, N>& out, std::size_t& at, Parameter parameter) {
    out[at++] = parameter.token;
    // The index must directly follow its own parameter's token. The condition is the same width
    // that emit sizes the array by, so the tokens written and the space reserved agree.
    if constexpr (Width<Parameter>::kSm2Only != 0) out[at++] = parameter.index;
}

// Builds the tokens of one instruction. The size of the Piece comes from the parameter types
// alone, so it is known before any value is. A mad whose first source is c[a0.x + 4] has 1 + 2 + 1
// + 1 = 5 parameter tokens and becomes a Piece<6, 1>: six tokens, one of them dropped for vs_1_1.
template <class... P>
constexpr auto emit(std::uint32_t instruction, const P&... parameters) {
    // The trailing 0 gives an instruction without operands, such as endif, a length of 0.
    constexpr std::size_t kLength = (Width<P>::kAll + ... + 0);
    // The length field has four bits and so holds at most 15. Stopping at 14 here lets pred add
    // its token without overflowing into the neighbouring bits.
    static_assert(kLength < 15, "no room for a predicate token in the length field");
    Piece<1 + kLength, (Width<P>::kSm2Only + ... + 0)> piece{Raw{}};
    std::size_t at = 0;
    // The length counts the tokens after the instruction token, not that token itself. The fold on
    // the next line runs left to right, so operands land in the order they were passed,
    // destination first.
    piece.tokens[at++] = instruction | fields::kInstructionLength.Put(kLength);
    (put(piece.tokens, at, parameters), ...);
    return piece;
}

// An instruction with a destination and Min..Max sources. `result` takes _sat, _pp, _centroid.
template <Opcode Op, std::size_t Min, std::size_t Max = Min>
struct Operation {
    // Extra bits of the instruction token: the comparison of setp, or the variant that tells
    // texld, texldp and texldb apart.
    std::uint32_t controls = 0;
    // Modifier bits that end up in the destination's token, not in the instruction's. They are
    // zero unless sat, pp or centroid made this copy.
    std::uint32_t result = 0;

    // A wrong number of sources leaves no viable overload, so the mistake shows at the call and no
    // malformed token is produced.
    template <RegisterOperand D, SourceOperand... S>
    requires(sizeof...(S) >= Min && sizeof...(S) <= Max) constexpr auto operator()(const D& target,
                                                                                   const S&... sources) const {
        return emit(instructionToken(Op, controls), writable(target, result), source(sources)...);
    }
};

// Flow control: sources only.
template <Opcode Op, std::size_t Sources>
struct Flow {
    // There is no result member beside it, so sat, pp and centroid do not accept flow control:
    // their constraint fails.
    std::uint32_t controls = 0;

    // All operands go through source, even the aL of loop(aL, i[0]), which counts as one of that
    // instruction's two.
    template <SourceOperand... S>
    requires(sizeof...(S) == Sources) constexpr auto operator()(const S&... sources) const {
        return emit(instructionToken(Op, controls), source(sources)...);
    }
};

// call, callnz, label: a label first.
template <Opcode Op, std::size_t Sources>
struct Labelled {
    // Sources includes the label, hence the + 1: callnz has Sources = 2, one label and one
    // condition.
    template <SourceOperand L, SourceOperand... S>
    requires(sizeof...(S) + 1 == Sources) constexpr auto operator()(const L& target, const S&... sources) const {
        const auto parameter = source(target);
        // The type is read back from the finished token. Reaching the rejected function ends
        // constant evaluation, so call(r[0]) stops the compiler.
        if (TypeOf(parameter.token) != RegisterType::Label) rejected::label_operand_must_be_l_register();
        return emit(instructionToken(Op), parameter, source(sources)...);
    }
};

// The number of arguments decides the meaning: one gives a parameter to use inside another
// instruction, two give a Piece. The using declaration is needed because the one-argument operator
// would otherwise hide the inherited one. The result member is inherited too, so sat(abs)(r[0],
// r[1]) works.
struct Abs : Operation<Opcode::Abs, 1> {
    using Operation::operator();
    // abs(r0) as a source modifier, abs(r0, r1) as the instruction.
    template <SourceOperand S>
    constexpr auto operator()(const S& operand) const {
        return absolute(source(operand));
    }
};

// texkill's operand has the destination form and may be any register.
struct TexKill {
    // Goes through destination, not writable, because the operand is tested and not written. No
    // modifiers apply, so the second argument is 0.
    template <RegisterOperand D>
    constexpr auto operator()(const D& operand) const {
        return emit(instructionToken(Opcode::TexKill), destination(operand, 0));
    }
};

// The tokens are the instruction, a usage token and the register. The usage token comes before the
// register, unlike in Operation, where the destination is first.
struct Declare {
    std::uint32_t usage = 0;
    std::uint32_t result = 0;

    // Without an index the usage index is 0, so dcl_normal(v[1]) equals dcl_normal(0, v[1]).
    template <RegisterOperand D>
    constexpr auto operator()(const D& reg) const {
        return (*this)(0, reg);
    }
    template <RegisterOperand D>
    constexpr auto operator()(int usageIndex, const D& reg) const {
        // The index field has four bits. The check must come before the cast below, which would
        // turn -1 into a huge unsigned value.
        if (usageIndex < 0 || usageIndex > 15) rejected::usage_index_out_of_range();
        const Word token{kParameter | fields::kDclUsageIndex.Put(static_cast<std::uint32_t>(usageIndex)) |
                         fields::kDclUsage.Put(usage)};
        // Uses destination because a declaration names a register without writing it; v registers
        // are declared this way.
        return emit(instructionToken(Opcode::Dcl), token, destination(reg, result));
    }
};

// Same three-token shape as Declare, but the middle token carries the texture type and there is no
// index to give.
struct DeclareSampler {
    std::uint32_t textureType = 0;
    std::uint32_t result = 0;

    template <RegisterOperand D>
    constexpr auto operator()(const D& sampler) const {
        return emit(instructionToken(Opcode::Dcl), Word{kParameter | fields::kDclTextureType.Put(textureType)},
                    destination(sampler, result));
    }
};

}  // namespace detail

// Result modifiers, on an instruction: sat(add)(r[0], r[1], r[2]) is add_sat r0, r1, r2.
template <class Op>
requires requires(Op op) { op.result |= 0u; }
// The operation is taken by value, so sat(add) returns a changed copy and the shared add stays as
// it is. The bit is ORed in, so modifiers combine in any order: sat(pp(mul)) sets both.
constexpr Op sat(Op op) {
    op.result |= kResultSaturate;
    return op;
}
template <class Op>
requires requires(Op op) { op.result |= 0u; }
constexpr Op pp(Op op) {
    op.result |= kResultPartialPrecision;
    return op;
}
template <class Op>
requires requires(Op op) { op.result |= 0u; }
// Declarations have a result member as well, which is what lets centroid(dcl_texcoord)(0, v[0])
// compile.
constexpr Op centroid(Op op) {
    op.result |= kResultCentroid;
    return op;
}

// (p0.x) add ..., (!p0) add ...: pred(!p0, add(r[2], r[2], r[3])).
template <SourceOperand C, std::size_t N, std::size_t X>
constexpr Piece<N + 1, X + 1> pred(const C& condition, const Piece<N, X>& instruction) {
    // Encoding the condition first lets p0, !p0 and !p0.x be checked and inserted in the same way.
    const auto predicate = detail::source(condition);
    if (TypeOf(predicate.token) != RegisterType::Predicate) rejected::predicate_must_be_p0();
    const std::uint32_t first = instruction.tokens[0];
    const std::size_t length = fields::kInstructionLength.Get(first);
    // A single instruction fills its Piece exactly: add r0, r0, r1 has length 3 and N = 4. With
    // two joined instructions N exceeds the first one's length + 1, and they are rejected here.
    // One that already has a predicate is rejected too.
    if (fields::kInstructionPredicated.Get(first) != 0 || length + 1 != N) {
        rejected::pred_takes_one_unpredicated_instruction();
    }
    // After the destination and its relative-address token, before the sources.
    std::size_t at = 1;
    // For add r0, ... the predicate goes to index 2. A destination like o[a0.x + 1] takes two
    // tokens, which moves it to 3. With no destination it stays at 1, right behind the instruction
    // token.
    if (detail::hasDestination(detail::opcodeOf(first))) {
        at += fields::kRelativeAddressing.Get(instruction.tokens[1]) != 0 ? 2u : 1u;
    }
    Piece<N + 1, X + 1> out{detail::Raw{}};
    // The predicate token counts towards the length, so 3 becomes 4. Replace clears the old length
    // first; ORing the new one in would mix the two.
    out.tokens[0] = fields::kInstructionLength.Replace(first, static_cast<std::uint32_t>(length + 1)) |
                    fields::kInstructionPredicated.Put(1);
    // With at = 2 and N = 4, tokens I, d, s0, s1 become I, d, predicate, s0, s1: index 1 is
    // copied, 2 is the predicate, and 3 and 4 come from one place earlier.
    for (std::size_t k = 1; k < N + 1; ++k) {
        out.tokens[k] = k < at ? instruction.tokens[k] : k == at ? predicate.token : instruction.tokens[k - 1];
    }
    return out;
}

// Registers.
inline constexpr RegisterFile<RegisterType::Temp> r{};
// The second argument is true for the files that can be indexed through a0 or aL: v, c and o.
inline constexpr RegisterFile<RegisterType::Input, true> v{};
inline constexpr RegisterFile<RegisterType::Const, true> c{};
inline constexpr RegisterFile<RegisterType::ConstInt> i{};
inline constexpr RegisterFile<RegisterType::ConstBool> b{};
inline constexpr RegisterFile<RegisterType::Sampler> s{};
inline constexpr RegisterFile<RegisterType::Label> l{};
inline constexpr RegisterFile<RegisterType::Output, true> o{};  // vs_3_0
// Shares its register type with o, so oT[1] and o[1] name the same register in the tokens. Which
// name fits depends on the shader model, and relative addressing is left to o.
inline constexpr RegisterFile<RegisterType::Output> oT{};       // vs_1_1, vs_2_0
inline constexpr RegisterFile<RegisterType::AttrOut> oD{};
inline constexpr RegisterFile<RegisterType::ColorOut> oC{};
inline constexpr Register<false> a0{detail::typeBits(RegisterType::Addr)};
inline constexpr Register<false> aL{detail::typeBits(RegisterType::Loop)};
inline constexpr Register<false> p0{detail::typeBits(RegisterType::Predicate)};
// oPos, oFog and oPts are registers 0, 1 and 2 of one type; the number alone tells them apart.
// vPos and vFace below share a type in the same way.
inline constexpr Register<false> oPos{detail::typeBits(RegisterType::RastOut) | 0};
inline constexpr Register<false> oFog{detail::typeBits(RegisterType::RastOut) | 1};
inline constexpr Register<false> oPts{detail::typeBits(RegisterType::RastOut) | 2};
inline constexpr Register<false> oDepth{detail::typeBits(RegisterType::DepthOut)};
inline constexpr Register<false> vPos{detail::typeBits(RegisterType::MiscType) | 0};
inline constexpr Register<false> vFace{detail::typeBits(RegisterType::MiscType) | 1};

// Arithmetic and texture instructions.
inline constexpr detail::Operation<Opcode::Mov, 1> mov{};
inline constexpr detail::Operation<Opcode::Add, 2> add{};
inline constexpr detail::Operation<Opcode::Sub, 2> sub{};
inline constexpr detail::Operation<Opcode::Mad, 3> mad{};
inline constexpr detail::Operation<Opcode::Mul, 2> mul{};
inline constexpr detail::Operation<Opcode::Rcp, 1> rcp{};
inline constexpr detail::Operation<Opcode::Rsq, 1> rsq{};
inline constexpr detail::Operation<Opcode::Dp3, 2> dp3{};
inline constexpr detail::Operation<Opcode::Dp4, 2> dp4{};
inline constexpr detail::Operation<Opcode::Min, 2> min{};
inline constexpr detail::Operation<Opcode::Max, 2> max{};
inline constexpr detail::Operation<Opcode::Slt, 2> slt{};
inline constexpr detail::Operation<Opcode::Sge, 2> sge{};
inline constexpr detail::Operation<Opcode::Exp, 1> exp{};
inline constexpr detail::Operation<Opcode::Log, 1> log{};
inline constexpr detail::Operation<Opcode::Lit, 1> lit{};
inline constexpr detail::Operation<Opcode::Dst, 2> dst{};
inline constexpr detail::Operation<Opcode::Lrp, 3> lrp{};
inline constexpr detail::Operation<Opcode::Frc, 1> frc{};
// The matrix instructions name only the first row as their second source; the rows after it are
// implied. m4x4(r[0], v[0], c[0]) reads c0 to c3, though only c0 has a token.
inline constexpr detail::Operation<Opcode::M4x4, 2> m4x4{};
inline constexpr detail::Operation<Opcode::M4x3, 2> m4x3{};
inline constexpr detail::Operation<Opcode::M3x4, 2> m3x4{};
inline constexpr detail::Operation<Opcode::M3x3, 2> m3x3{};
inline constexpr detail::Operation<Opcode::M3x2, 2> m3x2{};
inline constexpr detail::Operation<Opcode::Pow, 2> pow{};
inline constexpr detail::Operation<Opcode::Crs, 2> crs{};
inline constexpr detail::Operation<Opcode::Sgn, 1, 3> sgn{};  // 3 sources in vs_2_0
inline constexpr detail::Abs abs{};
inline constexpr detail::Operation<Opcode::Nrm, 1> nrm{};
inline constexpr detail::Operation<Opcode::SinCos, 1, 3> sincos{};  // 3 sources in vs_2_0
inline constexpr detail::Operation<Opcode::MovA, 1> mova{};
inline constexpr detail::Operation<Opcode::ExpP, 1> expp{};
inline constexpr detail::Operation<Opcode::LogP, 1> logp{};
inline constexpr detail::Operation<Opcode::Cmp, 3> cmp{};
inline constexpr detail::Operation<Opcode::Dp2Add, 3> dp2add{};
inline constexpr detail::Operation<Opcode::Dsx, 1> dsx{};
inline constexpr detail::Operation<Opcode::Dsy, 1> dsy{};
inline constexpr detail::Operation<Opcode::Tex, 2> texld{detail::bits(TexldVariant::Plain)};  // texld r0, v0, s0
inline constexpr detail::Operation<Opcode::Tex, 2> texldp{detail::bits(TexldVariant::Projective)};
inline constexpr detail::Operation<Opcode::Tex, 2> texldb{detail::bits(TexldVariant::Bias)};
inline constexpr detail::Operation<Opcode::TexLdl, 2> texldl{};
// Coordinates, sampler and the two gradients: with the destination, five parameter tokens when
// nothing is relative.
inline constexpr detail::Operation<Opcode::TexLdd, 4> texldd{};
inline constexpr detail::TexKill texkill{};
// The setp family writes p0, so it is an Operation with a destination, while if and break
// comparisons only read and are Flow.
inline constexpr detail::Operation<Opcode::SetP, 2> setp_gt{detail::bits(Comparison::Gt)};
inline constexpr detail::Operation<Opcode::SetP, 2> setp_eq{detail::bits(Comparison::Eq)};
inline constexpr detail::Operation<Opcode::SetP, 2> setp_ge{detail::bits(Comparison::Ge)};
inline constexpr detail::Operation<Opcode::SetP, 2> setp_lt{detail::bits(Comparison::Lt)};
inline constexpr detail::Operation<Opcode::SetP, 2> setp_ne{detail::bits(Comparison::Ne)};
inline constexpr detail::Operation<Opcode::SetP, 2> setp_le{detail::bits(Comparison::Le)};

// Flow control. Those without operands are pieces already: else_, endif, ret...
inline constexpr auto nop = detail::emit(detail::instructionToken(Opcode::Nop));
inline constexpr detail::Flow<Opcode::Rep, 1> rep{};
inline constexpr auto endrep = detail::emit(detail::instructionToken(Opcode::EndRep));
inline constexpr detail::Flow<Opcode::Loop, 2> loop{};  // loop(aL, i[0])
inline constexpr auto endloop = detail::emit(detail::instructionToken(Opcode::EndLoop));
inline constexpr detail::Flow<Opcode::If, 1> if_{};  // b# or p0.<c>, ! allowed
inline constexpr auto else_ = detail::emit(detail::instructionToken(Opcode::Else));
inline constexpr auto endif = detail::emit(detail::instructionToken(Opcode::EndIf));
inline constexpr detail::Flow<Opcode::IfC, 2> if_gt{detail::bits(Comparison::Gt)};
inline constexpr detail::Flow<Opcode::IfC, 2> if_eq{detail::bits(Comparison::Eq)};
inline constexpr detail::Flow<Opcode::IfC, 2> if_ge{detail::bits(Comparison::Ge)};
inline constexpr detail::Flow<Opcode::IfC, 2> if_lt{detail::bits(Comparison::Lt)};
inline constexpr detail::Flow<Opcode::IfC, 2> if_ne{detail::bits(Comparison::Ne)};
inline constexpr detail::Flow<Opcode::IfC, 2> if_le{detail::bits(Comparison::Le)};
inline constexpr auto break_ = detail::emit(detail::instructionToken(Opcode::Break));
inline constexpr detail::Flow<Opcode::BreakC, 2> break_gt{detail::bits(Comparison::Gt)};
inline constexpr detail::Flow<Opcode::BreakC, 2> break_eq{detail::bits(Comparison::Eq)};
inline constexpr detail::Flow<Opcode::BreakC, 2> break_ge{detail::bits(Comparison::Ge)};
inline constexpr detail::Flow<Opcode::BreakC, 2> break_lt{detail::bits(Comparison::Lt)};
inline constexpr detail::Flow<Opcode::BreakC, 2> break_ne{detail::bits(Comparison::Ne)};
inline constexpr detail::Flow<Opcode::BreakC, 2> break_le{detail::bits(Comparison::Le)};
// The predicate is an ordinary operand here, so it is passed directly as breakp(p0) and not
// through pred.
inline constexpr detail::Flow<Opcode::BreakP, 1> breakp{};
inline constexpr detail::Labelled<Opcode::Call, 1> call{};
inline constexpr detail::Labelled<Opcode::CallNz, 2> callnz{};  // callnz(l[0], b[0])
inline constexpr detail::Labelled<Opcode::Label, 1> label{};
inline constexpr auto ret = detail::emit(detail::instructionToken(Opcode::Ret));

// Declarations: dcl_texcoord(0, v[0].xy) is dcl_texcoord0 v0.xy; dcl_position(v[0]) takes
// usage index 0. dcl(vPos.xy) declares with usage 0 (vPos, vFace).
inline constexpr detail::Declare dcl{detail::bits(Usage::Position)};
inline constexpr detail::Declare dcl_position{detail::bits(Usage::Position)};
inline constexpr detail::Declare dcl_blendweight{detail::bits(Usage::BlendWeight)};
inline constexpr detail::Declare dcl_blendindices{detail::bits(Usage::BlendIndices)};
inline constexpr detail::Declare dcl_normal{detail::bits(Usage::Normal)};
inline constexpr detail::Declare dcl_psize{detail::bits(Usage::PSize)};
inline constexpr detail::Declare dcl_texcoord{detail::bits(Usage::TexCoord)};
inline constexpr detail::Declare dcl_tangent{detail::bits(Usage::Tangent)};
inline constexpr detail::Declare dcl_binormal{detail::bits(Usage::Binormal)};
inline constexpr detail::Declare dcl_tessfactor{detail::bits(Usage::TessFactor)};
inline constexpr detail::Declare dcl_positiont{detail::bits(Usage::PositionT)};
inline constexpr detail::Declare dcl_color{detail::bits(Usage::Color)};
inline constexpr detail::Declare dcl_fog{detail::bits(Usage::Fog)};
inline constexpr detail::Declare dcl_depth{detail::bits(Usage::Depth)};
inline constexpr detail::Declare dcl_sample{detail::bits(Usage::Sample)};
inline constexpr detail::DeclareSampler dcl_2d{detail::bits(TextureType::Tex2D)};
inline constexpr detail::DeclareSampler dcl_cube{detail::bits(TextureType::Cube)};
inline constexpr detail::DeclareSampler dcl_volume{detail::bits(TextureType::Volume)};

// Constants.
constexpr auto def(const Register<false>& reg, float x, float y, float z, float w) {
    const RegisterType registerType = TypeOf(reg.packed());
    // The format gives c2048 and above register types of their own, so a def of a high constant
    // must accept those as well.
    const bool upperConstant = registerType == RegisterType::Const2 || registerType == RegisterType::Const3 ||
                               registerType == RegisterType::Const4;
    if (registerType != RegisterType::Const && !upperConstant) rejected::def_needs_c_register();
    using detail::Word;
    // Uses destination because writable turns away c registers, which ordinary instructions cannot
    // write. The floats keep their exact bits: -1.0f is stored as 0xBF800000. The length is 5, the
    // register and four words.
    return detail::emit(detail::instructionToken(Opcode::Def), detail::destination(reg, 0),
                        Word{std::bit_cast<std::uint32_t>(x)}, Word{std::bit_cast<std::uint32_t>(y)},
                        Word{std::bit_cast<std::uint32_t>(z)}, Word{std::bit_cast<std::uint32_t>(w)});
}

constexpr auto defi(const Register<false>& reg, int x, int y, int z, int w) {
    if (TypeOf(reg.packed()) != RegisterType::ConstInt) rejected::defi_needs_i_register();
    using detail::Word;
    // The integers are stored in two's complement, so -1 becomes 0xFFFFFFFF.
    return detail::emit(detail::instructionToken(Opcode::DefI), detail::destination(reg, 0),
                        Word{static_cast<std::uint32_t>(x)}, Word{static_cast<std::uint32_t>(y)},
                        Word{static_cast<std::uint32_t>(z)}, Word{static_cast<std::uint32_t>(w)});
}

constexpr auto defb(const Register<false>& reg, bool value) {
    if (TypeOf(reg.packed()) != RegisterType::ConstBool) rejected::defb_needs_b_register();
    // Only one data word follows the register, so the length is 2, against 5 for def and defi.
    return detail::emit(detail::instructionToken(Opcode::DefB), detail::destination(reg, 0),
                        detail::Word{value ? 1u : 0u});
}

}  // namespace zeb9::assembly
