/*
 * Turns a D3D9 shader token stream into a Program of version, comments and instructions, giving up
 * at the first error. Decode owns a single position: ReadVersion settles the model, then
 * ReadComment and ReadInstruction each store one record and move the position past it.
 * ReadInstruction bounds an OperandReader to the tokens the instruction may use, and ReadOperands
 * pulls operands from it in the order the opcode's layout gives. The version must be read first,
 * because it decides whether instructions carry a length, how relative addressing is stored and
 * how many sources an opcode takes.
 */
#include "bytecode/decoder.hpp"

#include "bytecode/names.hpp"

namespace zeb9::bytecode {
namespace {

using assembly::kEndToken;
using assembly::TypeOf;
using namespace fields;

DecodeError Error(DecodeErrorKind kind, std::size_t offset, std::string message) {
    return DecodeError{kind, offset, std::move(message)};
}

// Reads the parameters of one instruction from [next, limit).
class OperandReader {
public:
    // `instruction` is the index of the opcode token and `limit` is one past the last token the
    // operands may use: the instruction's own end with a length field, the end of the stream
    // without one.
    OperandReader(std::span<const std::uint32_t> tokens, std::size_t instruction, std::size_t limit, bool lengthField)
        : tokens_(tokens),
          instruction_(instruction),
          next_(instruction + 1),
          limit_(limit),
          lengthField_(lengthField) {}

    std::size_t next() const { return next_; }
    const std::optional<DecodeError>& error() const { return error_; }

    // A raw word (def immediates): any value.
    bool Word(std::uint32_t& out) {
        // Only the limit is checked here, since a literal may lack bit 31: 1.0f is 0x3F800000,
        // which Parameter would refuse.
        if (!Have()) return false;
        out = tokens_[next_++];
        return true;
    }

    // A parameter token: bit 31 set.
    bool Parameter(std::uint32_t& out, std::size_t& at) {
        if (!Have()) return false;
        const std::uint32_t token = tokens_[next_];
        if (kParameterMarker.Get(token) == 0) {
            // An end token where an operand belongs: the instruction is cut short.
            if (token == kEndToken) {
                // Reported at the opcode token, where the broken instruction starts, while a plain
                // bad parameter below is reported at its own index.
                Fail(DecodeErrorKind::Truncated, instruction_,
                     "instruction runs past the end at token " + std::to_string(instruction_));
            } else {
                Fail(DecodeErrorKind::BadParameter, next_,
                     "parameter token " + Hex(token) + " without bit 31 at token " + std::to_string(next_));
            }
            return false;
        }
        at = next_++;
        out = token;
        return true;
    }

    // Must run straight after its owner is read, because the address register, when it has a
    // token, comes before the next operand. Leaves `out` empty when the owner is not relative.
    bool Relative(std::uint32_t owner, std::size_t ownerAt, std::optional<RelativeAddress>& out) {
        if (kRelativeAddressing.Get(owner) == 0) return true;
        RelativeAddress rel;
        // Without a length field the address register has no token of its own, so nothing is
        // consumed and the owner's offset stands in for it.
        if (!lengthField_) {
            rel.implicit = true;
            rel.offset = ownerAt;
            out = rel;
            return true;
        }
        std::uint32_t token = 0;
        // The address token's own relative bit is not looked at, so addressing goes one level
        // deep.
        if (!Register(rel, token)) return false;
        rel.component = static_cast<std::uint8_t>(SwizzleComponent(0).Get(token));
        out = rel;
        return true;
    }

    bool Dst(Destination& dst) {
        std::uint32_t token = 0;
        if (!Register(dst, token)) return false;
        dst.writeMask = static_cast<std::uint8_t>(kWriteMask.Get(token));
        dst.resultModifiers = static_cast<std::uint8_t>(kResultModifiers.Get(token));
        dst.shift = static_cast<std::uint8_t>(kShiftScale.Get(token));
        return Relative(token, dst.offset, dst.relative);
    }

    bool Src(Source& src) {
        std::uint32_t token = 0;
        if (!Register(src, token)) return false;
        for (unsigned i = 0; i < 4; ++i) {
            src.swizzle[i] = static_cast<std::uint8_t>(SwizzleComponent(i).Get(token));
        }
        src.modifier = static_cast<SourceModifier>(kSourceModifier.Get(token));
        return Relative(token, src.offset, src.relative);
    }

private:
    // What every register parameter has: its token, type and number.
    template <class P>
    bool Register(P& parameter, std::uint32_t& token) {
        if (!Parameter(token, parameter.offset)) return false;
        parameter.token = token;
        parameter.type = TypeOf(token);
        parameter.number = kRegisterNumber.Get(token);
        return true;
    }

    // Gate for every read. Once an error is set all later reads fail without moving, so the first
    // reason is the one reported.
    bool Have() {
        if (error_) return false;
        if (next_ < limit_) return true;
        if (lengthField_) {
            // The count in the message is the length field itself: an opcode at 10 with length 2
            // has limit 13, and 13 - 10 - 1 = 2.
            Fail(DecodeErrorKind::LengthMismatch, instruction_,
                 "instruction length field does not match its operands at token " + std::to_string(instruction_) +
                     ": the operands need more than " + std::to_string(limit_ - instruction_ - 1) + " tokens");
        } else {
            Fail(DecodeErrorKind::Truncated, instruction_,
                 "instruction runs past the end at token " + std::to_string(instruction_));
        }
        return false;
    }

    void Fail(DecodeErrorKind kind, std::size_t offset, std::string message) {
        error_ = Error(kind, offset, std::move(message));
    }

    std::span<const std::uint32_t> tokens_;
    std::size_t instruction_;
    std::size_t next_;
    std::size_t limit_;
    bool lengthField_;
    std::optional<DecodeError> error_;
};

// Fills `inst` in token order, so the order of the calls joined by && matters: destination,
// predicate, then sources. A read that fails stops the chain and leaves its reason in
// reader.error().
bool ReadOperands(OperandReader& reader, const OpcodeInfo& info, const Version& version, Instruction& inst) {
    auto predicate = [&]() {
        if (!inst.predicated) return true;
        inst.predicate.emplace();
        return reader.Src(*inst.predicate);
    };
    auto sources = [&](std::size_t count) {
        inst.src.resize(count);
        for (Source& s : inst.src) {
            if (!reader.Src(s)) return false;
        }
        return true;
    };
    switch (info.layout) {
        case OperandLayout::None: return predicate();
        case OperandLayout::Src: return predicate() && sources(SourceCount(info, version));
        case OperandLayout::DstSrc:
            inst.dst.emplace();
            return reader.Dst(*inst.dst) && predicate() && sources(SourceCount(info, version));
        case OperandLayout::Dcl: {
            Declaration dcl;
            std::uint32_t token = 0;
            // The declaration token comes before the register it declares. Usage, usage index and
            // texture type are all taken from it, whatever the register type turns out to be.
            if (!reader.Parameter(token, dcl.offset)) return false;
            dcl.token = token;
            dcl.usage = static_cast<std::uint8_t>(kDclUsage.Get(token));
            dcl.usageIndex = static_cast<std::uint8_t>(kDclUsageIndex.Get(token));
            dcl.textureType = static_cast<std::uint8_t>(kDclTextureType.Get(token));
            inst.dcl = dcl;
            inst.dst.emplace();
            return reader.Dst(*inst.dst);
        }
        case OperandLayout::Def:
            inst.dst.emplace();
            if (!reader.Dst(*inst.dst)) return false;
            for (std::size_t i = 0; i < info.literals; ++i) {
                if (!reader.Word(inst.literal[i])) return false;
            }
            inst.literalCount = info.literals;
            return true;
    }
    return false;
}

// Any vertex or pixel version of major 1 to 3 decodes: its major alone says how its tokens
// are laid out. Whether the tools know the model is the validator's and the interpreter's
// question.
std::optional<DecodeError> ReadVersion(std::uint32_t token, Version& v) {
    // The fields are filled before the checks because ModelName(v) needs kind, major and minor for
    // the unsupported version message.
    v.token = token;
    v.major = static_cast<std::uint8_t>(kVersionMajor.Get(token));
    v.minor = static_cast<std::uint8_t>(kVersionMinor.Get(token));
    switch (kVersionKind.Get(token)) {
        case kVertexShaderKind: v.kind = ShaderKind::Vertex; break;
        case kPixelShaderKind: v.kind = ShaderKind::Pixel; break;
        default:
            return Error(DecodeErrorKind::BadVersion, 0,
                         "bad version token " + Hex(token) + " at token 0: not a vertex or pixel shader version");
    }
    if (v.major < 1 || v.major > 3) {
        return Error(DecodeErrorKind::UnsupportedVersion, 0,
                     "unsupported version " + ModelName(v) + " (" + Hex(token) + ") at token 0");
    }
    return std::nullopt;
}

// A comment block at `pos`: kept, and `pos` moved past it.
std::optional<DecodeError> ReadComment(std::span<const std::uint32_t> tokens, std::size_t& pos, Program& program) {
    const std::size_t words = kCommentSize.Get(tokens[pos]);
    // Compared with what is left rather than by adding to `pos`. With 10 tokens and a comment at
    // 7, two words remain, so a size of 3 is refused. The subtraction cannot wrap because Decode
    // passes a `pos` inside the stream.
    if (words > tokens.size() - pos - 1) {
        return Error(
            DecodeErrorKind::CommentPastEnd, pos,
            "comment of " + std::to_string(words) + " words at token " + std::to_string(pos) + " runs past the end");
    }
    Comment comment;
    comment.offset = pos;
    comment.words.assign(tokens.begin() + static_cast<std::ptrdiff_t>(pos + 1),
                         tokens.begin() + static_cast<std::ptrdiff_t>(pos + 1 + words));
    program.comments.push_back(std::move(comment));
    pos += 1 + words;
    return std::nullopt;
}

// The instruction at `pos` and its parameters: kept, and `pos` moved past them.
std::optional<DecodeError> ReadInstruction(std::span<const std::uint32_t> tokens, std::size_t& pos, Program& program) {
    const std::uint32_t token = tokens[pos];
    const std::uint32_t opcode = kInstructionOpcode.Get(token);
    const OpcodeInfo* info = FindOpcode(static_cast<std::uint16_t>(opcode));
    if (info == nullptr) {
        return Error(DecodeErrorKind::UnknownOpcode, pos,
                     "unknown opcode " + Hex(opcode, 4) + " at token " + std::to_string(pos));
    }
    Instruction inst;
    inst.offset = pos;
    inst.token = token;
    inst.opcode = info->opcode;
    inst.controls = static_cast<std::uint8_t>(kInstructionControls.Get(token));
    const bool lengthField = program.version.HasLengthField();
    // Without a length field the operands may run up to the end of the stream, and the layout and
    // source count alone decide where the instruction stops.
    std::size_t limit = tokens.size();
    if (lengthField) {
        const std::size_t length = kInstructionLength.Get(token);
        if (length > tokens.size() - pos - 1) {
            return Error(DecodeErrorKind::Truncated, pos,
                         "instruction runs past the end at token " + std::to_string(pos));
        }
        // The length counts the tokens after the opcode: at 5 with length 3 the operands are 6, 7
        // and 8, and the limit is 9.
        limit = pos + 1 + length;
        inst.predicated = kInstructionPredicated.Get(token) != 0;
    } else if (program.version.Ps1x()) {
        inst.coIssue = kInstructionCoIssue.Get(token) != 0;
    }
    OperandReader reader(tokens, pos, limit, lengthField);
    if (!ReadOperands(reader, *info, program.version, inst)) return *reader.error();
    // The reader already fails when operands need more than the length allows; this catches the
    // opposite, such as length 4 with only 3 tokens read.
    if (lengthField && reader.next() != limit) {
        return Error(DecodeErrorKind::LengthMismatch, pos,
                     "instruction length field does not match its operands at token " + std::to_string(pos) +
                         ": length " + std::to_string(limit - pos - 1) + ", operands " +
                         std::to_string(reader.next() - pos - 1));
    }
    // Includes the opcode token, so an opcode with two single-token operands counts 3. `pos` moves
    // only here, after every check has passed.
    inst.tokenCount = reader.next() - pos;
    pos = reader.next();
    program.instructions.push_back(std::move(inst));
    return std::nullopt;
}

}  // namespace

// Pixel 1.x is split by minor version, so ps_1_3 uses sourcesPs1x and ps_1_4 sourcesPs14. Of the
// rest, vs_2_0 uses sourcesBelowSm3 and vs_3_0 uses sources.
std::size_t SourceCount(const OpcodeInfo& info, const Version& version) {
    if (version.Ps1x()) return version.minor >= 4 ? info.sourcesPs14 : info.sourcesPs1x;
    return version.major < 3 ? info.sourcesBelowSm3 : info.sources;
}

// Returns either a whole Program or the first error, never a partly decoded program.
Result<Program> Decode(std::span<const std::uint32_t> tokens) {
    if (tokens.empty()) return Error(DecodeErrorKind::BadVersion, 0, "bad version token: the stream is empty");
    Program program;
    if (std::optional<DecodeError> error = ReadVersion(tokens[0], program.version)) return *error;
    std::size_t pos = 1;
    while (pos < tokens.size()) {
        // The whole token is compared, and before the opcode lookup. What follows the end token is
        // counted but not decoded: 12 tokens with the end at 9 leave 2 trailing.
        if (tokens[pos] == kEndToken) {
            program.endOffset = pos;
            program.trailingTokens = tokens.size() - pos - 1;
            return program;
        }
        // On success both readers move `pos` by at least one token, which is what makes the loop
        // finish.
        const std::optional<DecodeError> error = kInstructionOpcode.Get(tokens[pos]) == kCommentOpcode
                                                     ? ReadComment(tokens, pos, program)
                                                     : ReadInstruction(tokens, pos, program);
        if (error) return *error;
    }
    // The offset is one past the last token, so a stream holding just a version token reports
    // token 1.
    return Error(DecodeErrorKind::MissingEnd, tokens.size(),
                 "missing end token: the stream stops at token " + std::to_string(tokens.size()));
}

}  // namespace zeb9::bytecode
