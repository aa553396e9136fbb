/*
 * Turns shader assembly text into bytecode tokens, line by line, and collects errors with line and
 * column instead of stopping at the first. Assemble strips comments, reads the model from the
 * opening line and hands each later line to LineAssembler, since the model decides operand counts
 * and how tokens are laid out. There the line is split into predicate, mnemonic and operands, and
 * each part is encoded into bit fields. Pieces of text carry their column through the splitting,
 * so that a helper at any depth can throw an error that points at the right character. The caller
 * gets either a whole program with its end token or errors and no tokens.
 */
#include "bytecode/assembler.hpp"

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "bytecode/decoder.hpp"
#include "bytecode/names.hpp"

namespace zeb9::bytecode {
namespace {

using namespace fields;

// Ends the line being read; Assemble records it and goes on with the next line.
struct LineError {
    std::size_t column;
    std::string message;
};

// Never returns, so callers use a value right after checking it, and a branch that ends in this
// call needs no return of its own.
[[noreturn]] void Fail(std::size_t column, std::string message) { throw LineError{column, std::move(message)}; }

// A piece of a line and the column (from 1) it starts at.
struct Piece {
    // A view into the text given to Assemble, not a copy, so a piece must not outlive that text.
    std::string_view text;
    std::size_t column = 1;

    bool empty() const { return text.empty(); }
    // Moves the column along with the text, which keeps error positions true after any number of
    // cuts. `from` may equal the length, giving an empty piece; beyond it substr throws
    // std::out_of_range, which Assemble does not catch.
    Piece Sub(std::size_t from, std::size_t count = std::string_view::npos) const {
        return {text.substr(from, count), column + from};
    }
    // Also drops the carriage return of a Windows line end. "  mov" at column 1 becomes "mov" at
    // column 3, and a blank piece becomes empty.
    Piece Trimmed() const {
        std::size_t first = 0;
        while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
        std::size_t last = text.size();
        while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
        return Sub(first, last - first);
    }
};

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The cast matters: the character functions are undefined for negative values, which a plain
    // char may hold outside ASCII.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The text before a `//` or `;` comment.
std::string_view WithoutComment(std::string_view line) {
    const std::size_t slashes = line.find("//");
    const std::size_t semicolon = line.find(';');
    // A mark that is not found gives npos, the largest value, so the smaller of the two is the
    // first comment present; with neither, the whole line is kept.
    return line.substr(0, std::min(slashes, semicolon));
}

std::optional<std::uint32_t> Component(char c) {
    // Lower case only, and the callers pass letters as written, so ".X" is refused. Position and
    // colour letters mean the same and may be mixed in one operand.
    switch (c) {
        case 'x':
        case 'r': return 0;
        case 'y':
        case 'g': return 1;
        case 'z':
        case 'b': return 2;
        case 'w':
        case 'a': return 3;
        default: return std::nullopt;
    }
}

// vs_1_1, ps_2_x, ps_3_sw, and the older vs.1.1.
Version ReadVersion(Piece piece) {
    const std::string text = Lower(piece.text);
    Version v;
    const bool vertex = text.starts_with("vs");
    // The length is tested before the characters at 2, 3 and 4 are read. The two separators must
    // be alike, so vs_1_1 and vs.1.1 pass but vs_1.1 does not.
    if ((!vertex && !text.starts_with("ps")) || text.size() < 6 || (text[2] != '_' && text[2] != '.') ||
        !std::isdigit(static_cast<unsigned char>(text[3])) || text[4] != text[2]) {
        Fail(piece.column, "the first line names the model, as vs_2_0 or ps_1_4, not " + Quoted(piece.text));
    }
    v.kind = vertex ? ShaderKind::Vertex : ShaderKind::Pixel;
    v.major = static_cast<std::uint8_t>(text[3] - '0');
    const std::string minor = text.substr(5);
    // The named minors share the field with the digits: "x" is stored as 1, so ps_2_x and ps_2_1
    // give the same version, and "sw" as 0xFF.
    if (minor == "x") {
        v.minor = 1;
    } else if (minor == "sw") {
        v.minor = 0xFF;
    } else if (minor.size() == 1 && std::isdigit(static_cast<unsigned char>(minor[0]))) {
        v.minor = static_cast<std::uint8_t>(minor[0] - '0');
    } else {
        // The minor version starts at the sixth character, after "vs_2_" for example.
        Fail(piece.column + 5, "unknown minor version " + Quoted(minor));
    }
    v.token = VersionToken(vertex ? kVertexShaderKind : kPixelShaderKind, v.major, v.minor);
    return v;
}

// What a mnemonic says: the opcode's row and the controls and modifiers in its suffixes.
struct Mnemonic {
    // Null until a row is found; ReadMnemonic uses that to tell whether a name is still to be
    // looked up.
    const OpcodeInfo* info = nullptr;
    std::uint32_t controls = 0;
    std::uint8_t resultModifiers = 0;
    std::uint8_t shift = 0;
    // Starts with just the parameter marker, so a plain dcl still yields a valid parameter token.
    // It is used for the Dcl layout alone.
    std::uint32_t declaration = kParameterMarker.Bits();  // a dcl's usage or sampler token
};

const OpcodeInfo* Row(Opcode opcode) { return FindOpcode(static_cast<std::uint16_t>(opcode)); }

// A suffix that is a result modifier or a shift; false for another.
bool ResultSuffix(std::string_view part, Mnemonic& m) {
    // Modifiers are combined, so _sat_pp sets both bits, while a shift replaces an earlier one.
    if (part == "sat") {
        m.resultModifiers |= kResultSaturate;
    } else if (part == "pp") {
        m.resultModifiers |= kResultPartialPrecision;
    } else if (part == "centroid") {
        m.resultModifiers |= kResultCentroid;
    } else if (const std::optional<std::uint8_t> shift = ShiftNamed("_" + std::string(part))) {
        m.shift = *shift;
    } else {
        return false;
    }
    return true;
}

// dcl, dcl_texcoord1, dcl_2d, dcl_color_centroid.
Mnemonic ReadDeclaration(const std::vector<Piece>& parts) {
    Mnemonic m;
    m.info = Row(Opcode::Dcl);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string part = Lower(parts[i].text);
        // Only the first suffix can name a texture type or usage. If it is neither, it falls
        // through to the result modifiers, as in dcl_pp; later suffixes go straight there.
        if (i == 1) {
            if (const std::optional<TextureType> type = TextureTypeNamed(part)) {
                m.declaration |= kDclTextureType.Put(static_cast<std::uint32_t>(*type));
                continue;
            }
            // Splits trailing digits off as the usage index: "texcoord1" gives "texcoord" and 1,
            // and "color" has no digits and gets 0. Texture types are tried before this, on the
            // whole suffix.
            std::size_t digits = part.size();
            while (digits > 0 && std::isdigit(static_cast<unsigned char>(part[digits - 1]))) --digits;
            if (const std::optional<Usage> usage = UsageNamed(part.substr(0, digits))) {
                std::uint32_t index = 0;
                for (std::size_t d = digits; d < part.size(); ++d)
                    index = index * 10 + static_cast<std::uint32_t>(part[d] - '0');
                if (index > kDclUsageIndex.mask)
                    Fail(parts[i].column, "usage index " + std::to_string(index) + " is over 15");
                m.declaration |= kDclUsage.Put(static_cast<std::uint32_t>(*usage)) | kDclUsageIndex.Put(index);
                continue;
            }
        }
        if (!ResultSuffix(part, m)) Fail(parts[i].column, "unknown declaration " + Quoted(parts[i].text));
    }
    return m;
}

Mnemonic ReadMnemonic(Piece word) {
    std::vector<Piece> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= word.text.size(); ++i) {
        // The end of the word counts as a last underscore, so the final part is stored too and
        // `parts` is never empty.
        if (i == word.text.size() || word.text[i] == '_') {
            parts.push_back(word.Sub(start, i - start));
            start = i + 1;
        }
    }
    std::string base = Lower(parts[0].text);
    if (base == "dcl") return ReadDeclaration(parts);
    Mnemonic m;
    // These two are spellings of texld with a control value, so the lookup below is done under the
    // shared name.
    if (base == "texldp" || base == "texldb") {
        m.controls = static_cast<std::uint32_t>(base == "texldp" ? TexldVariant::Projective : TexldVariant::Bias);
        base = "texld";
    }
    std::optional<Comparison> comparison;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string part = Lower(parts[i].text);
        // The first comparison is kept. A second one is offered to ResultSuffix instead, which
        // does not know it, so it ends as an unknown suffix.
        if (const std::optional<Comparison> c = ComparisonNamed("_" + part); c && !comparison) {
            comparison = c;
        } else if (!ResultSuffix(part, m)) {
            Fail(parts[i].column, "unknown suffix " + Quoted(parts[i].text) + " of " + Quoted(parts[0].text));
        }
    }
    // One written name stands for two opcodes here, and the comparison decides: "if" gives If and
    // "if_lt" gives IfC. Choosing before the table search keeps it from settling on whichever row
    // comes first.
    if (base == "if") m.info = Row(comparison ? Opcode::IfC : Opcode::If);
    if (base == "break") m.info = Row(comparison ? Opcode::BreakC : Opcode::Break);
    for (const OpcodeInfo& row : Opcodes()) {
        // The first matching row wins. Either spelling is taken whatever the model, as the version
        // is not known here.
        if (m.info == nullptr && (row.mnemonic == base || row.mnemonicPs1x == base)) m.info = &row;
    }
    if (m.info == nullptr) Fail(word.column, "unknown instruction " + Quoted(parts[0].text));
    const bool compares =
        m.info->opcode == Opcode::IfC || m.info->opcode == Opcode::BreakC || m.info->opcode == Opcode::SetP;
    // Fails both ways: "setp" without a comparison and "add_gt" with one.
    if (compares != comparison.has_value()) {
        Fail(word.column,
             std::string(m.info->mnemonic) +
                 (compares ? " needs a comparison: _gt, _eq, _ge, _lt, _ne or _le" : " takes no comparison"));
    }
    // Cannot overwrite the control value of texldp or texldb, because a comparison on those was
    // refused just above.
    if (comparison) m.controls = static_cast<std::uint32_t>(*comparison);
    return m;
}

// Splits the operands at the commas outside brackets.
std::vector<Piece> SplitOperands(Piece rest) {
    std::vector<Piece> operands;
    // An instruction without operands gives an empty list; without this the loop would report a
    // missing operand.
    if (rest.Trimmed().empty()) return operands;
    int depth = 0;
    std::size_t start = 0;
    std::size_t open = 0;  // of the last [
    for (std::size_t i = 0; i <= rest.text.size(); ++i) {
        // The end of the text acts as a comma, which closes the last operand. It also means that a
        // trailing comma, as in "mov r0,", is reported as a missing operand.
        const char c = i < rest.text.size() ? rest.text[i] : ',';
        if (c == '[' && depth++ == 0) open = i;
        if (c == ']') --depth;
        if (i == rest.text.size() && depth > 0) Fail(rest.column + open, "the index has no closing ]");
        // A stray ] takes the depth below 0, yet commas still split, and the operand is left for
        // ReadRegister to refuse.
        if (c == ',' && depth <= 0) {
            const Piece operand = rest.Sub(start, i - start).Trimmed();
            if (operand.empty()) Fail(rest.column + i, "an operand is missing");
            operands.push_back(operand);
            start = i + 1;
        }
    }
    return operands;
}

std::uint32_t ParseNumber(Piece piece) {
    std::uint32_t value = 0;
    const char* end = piece.text.data() + piece.text.size();
    const auto [stop, error] = std::from_chars(piece.text.data(), end, value);
    // The whole piece must be digits: from_chars skips no spaces and takes no sign here, and a
    // value over 4294967295 comes back as an error.
    if (error != std::errc{} || stop != end) Fail(piece.column, Quoted(piece.text) + " is not a number");
    return value;
}

// A register operand after its prefix modifier: its name, index, suffix modifier and letters.
struct RegisterOperand {
    RegisterType type = RegisterType::Temp;
    std::uint32_t number = 0;
    bool relative = false;
    // A real token has the parameter marker set and so is never 0, which lets 0 mean that there is
    // nothing to add.
    std::uint32_t relativeToken = 0;  // 0 in SM1, where the index takes no token
    std::string_view suffix;          // _bx2, _abs ...
    std::optional<Piece> letters;     // after the dot
};

class LineAssembler {
public:
    explicit LineAssembler(const Version& version) : version_(version) {}

    std::vector<std::uint32_t> Instruction(Piece line);

private:
    RegisterOperand ReadRegister(Piece piece) const;
    void ReadIndex(Piece index, RegisterOperand& reg) const;
    // Any relative address token goes into `extra`, not the result, because it must follow the
    // register's own token and the caller does the appending.
    std::uint32_t Destination(Piece piece, const Mnemonic& m, std::vector<std::uint32_t>& extra) const;
    std::uint32_t Source(Piece piece, std::vector<std::uint32_t>& extra) const;
    std::uint32_t Literal(Piece piece, Opcode opcode) const;
    std::uint32_t Register(const RegisterOperand& reg, std::size_t column) const;

    // Held by reference, so the version must outlive the assembler; Assemble makes a new one for
    // each line.
    const Version& version_;
};

RegisterOperand LineAssembler::ReadRegister(Piece piece) const {
    RegisterOperand reg;
    // The parts have a fixed order: name, index, suffix, letters. The name ends at the first
    // character that is not a letter or digit, so "r0_bx2.xy" splits into r0, _bx2 and xy.
    std::size_t end = 0;
    while (end < piece.text.size() && std::isalnum(static_cast<unsigned char>(piece.text[end]))) ++end;
    const Piece name = piece.Sub(0, end);
    const std::optional<NamedRegister> named = ParseRegisterName(version_, name.text);
    if (name.empty() || !named)
        Fail(piece.column, Quoted(name.empty() ? piece.text : name.text) + " is not a register");
    reg.type = named->type;
    reg.number = named->number;
    Piece rest = piece.Sub(end);
    if (!rest.empty() && rest.text[0] == '[') {
        const std::size_t close = rest.text.find(']');
        if (close == std::string_view::npos) Fail(rest.column, "the index has no closing ]");
        ReadIndex(rest.Sub(1, close - 1), reg);
        rest = rest.Sub(close + 1);
    }
    if (!rest.empty() && rest.text[0] == '_') {
        std::size_t stop = 1;
        while (stop < rest.text.size() && IsWordChar(rest.text[stop])) ++stop;
        reg.suffix = rest.text.substr(0, stop);
        rest = rest.Sub(stop);
    }
    if (!rest.empty() && rest.text[0] == '.') {
        // Set even when nothing follows the dot, so that "r0." reaches the mask or swizzle check
        // and is refused, instead of passing as a register without letters.
        reg.letters = rest.Sub(1);
        rest = {};
    }
    if (!rest.empty()) Fail(rest.column, "unexpected " + Quoted(rest.text) + " after the register");
    return reg;
}

// [a0.x + 3], [aL], [2 + a0.y]: the offset adds to the register's number.
void LineAssembler::ReadIndex(Piece index, RegisterOperand& reg) const {
    std::optional<std::uint32_t> token;
    bool byA0X = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= index.text.size(); ++i) {
        // Each + ends a term, and so does the end of the text, which makes a trailing + an error
        // for the missing term.
        if (i < index.text.size() && index.text[i] != '+') continue;
        const Piece term = index.Sub(start, i - start).Trimmed();
        start = i + 1;
        if (term.empty()) Fail(index.column + i, "an index term is missing");
        if (std::isdigit(static_cast<unsigned char>(term.text[0]))) {
            // Constant offsets go into the register number itself, in whatever order the terms
            // stand: c2[a0.x + 3] becomes register 5 with relative addressing.
            reg.number += ParseNumber(term);
            continue;
        }
        if (token) Fail(term.column, "an index has one register");
        if (term.text == "aL") {
            token = kParameterMarker.Bits() | assembly::TypeBits(RegisterType::Loop) | kSwizzle.Put(kIdentitySwizzle);
        } else if (term.text.size() == 4 && term.text.substr(0, 3) == "a0." && Component(term.text[3])) {
            const std::uint32_t component = *Component(term.text[3]);
            byA0X = component == 0;
            token = kParameterMarker.Bits() | assembly::TypeBits(RegisterType::Addr) | ReplicateSwizzle(component);
        } else {
            Fail(term.column, "the index register is a0.x, a0.y, a0.z, a0.w or aL, not " + Quoted(term.text));
        }
    }
    // A number alone, as in c[5], is refused, since relative addressing without an address
    // register has no meaning.
    if (!token) Fail(index.column, "an index names a0 or aL");
    reg.relative = true;
    // Models with a length field spell out the index register in a token of its own. The others
    // have just the relative bit, which cannot say which component was meant, so anything but a0.x
    // is an error there.
    if (version_.HasLengthField()) {
        reg.relativeToken = *token;
    } else if (!byA0X) {
        Fail(index.column, "below vs_2_0 a register is indexed by a0.x only");
    }
}

std::uint32_t LineAssembler::Register(const RegisterOperand& reg, std::size_t column) const {
    // Checked here and not when the name is read, because an index offset may have raised the
    // number since.
    if (reg.number > kRegisterNumber.mask) {
        Fail(column, "register number " + std::to_string(reg.number) + " does not fit its field");
    }
    return kParameterMarker.Bits() | assembly::TypeBits(reg.type) | kRegisterNumber.Put(reg.number) |
           kRelativeAddressing.Put(reg.relative ? 1u : 0u);
}

std::uint32_t LineAssembler::Destination(Piece piece, const Mnemonic& m, std::vector<std::uint32_t>& extra) const {
    const RegisterOperand reg = ReadRegister(piece);
    if (!reg.suffix.empty()) Fail(piece.column, "a destination takes no source modifier " + Quoted(reg.suffix));
    std::uint32_t mask = 0xF;
    if (reg.letters) {
        mask = 0;
        int last = -1;
        for (std::size_t i = 0; i < reg.letters->text.size(); ++i) {
            const std::optional<std::uint32_t> c = Component(reg.letters->text[i]);
            // Requiring each component to be higher than the last refuses repeats as well as wrong
            // order. ".xzw" sets bits 0, 2 and 3, which gives 0xD; ".yx" and ".xx" fail.
            if (!c || static_cast<int>(*c) <= last) {
                Fail(reg.letters->column,
                     "a write mask names x, y, z, w in that order, not ." + std::string(reg.letters->text));
            }
            last = static_cast<int>(*c);
            mask |= 1u << *c;
        }
        if (mask == 0) Fail(reg.letters->column, "a write mask names at least one component");
    }
    if (reg.relativeToken != 0) extra.push_back(reg.relativeToken);
    return Register(reg, piece.column) | kWriteMask.Put(mask) | kResultModifiers.Put(m.resultModifiers) |
           kShiftScale.Put(m.shift);
}

std::uint32_t LineAssembler::Source(Piece piece, std::vector<std::uint32_t>& extra) const {
    std::string_view prefix;
    Piece body = piece;
    if (body.text.starts_with("!") || body.text.starts_with("-")) {
        prefix = body.text.substr(0, 1);
        body = body.Sub(1).Trimmed();
    } else if (body.text.starts_with("1")) {
        const Piece afterOne = body.Sub(1).Trimmed();
        if (!afterOne.text.starts_with("-")) Fail(piece.column, Quoted(piece.text) + " is not a register");
        prefix = "1-";
        body = afterOne.Sub(1).Trimmed();
    }
    const RegisterOperand reg = ReadRegister(body);
    std::optional<SourceModifier> modifier;
    for (const ModifierSpelling& spelling : ModifierSpellings()) {
        // Prefix and suffix must match one row together; each being valid alone is not enough. A
        // plain register is looked up too, with both empty.
        if (spelling.prefix == prefix && spelling.suffix == reg.suffix) modifier = spelling.modifier;
    }
    if (!modifier) {
        Fail(piece.column, "no source modifier is written " + std::string(prefix) + "r" + std::string(reg.suffix));
    }
    std::uint32_t swizzle = kIdentitySwizzle;
    if (reg.letters) {
        const std::string_view letters = reg.letters->text;
        if (letters.empty() || letters.size() > 4) Fail(reg.letters->column, "a swizzle has one to four letters");
        swizzle = 0;
        for (std::size_t n = 0; n < 4; ++n) {
            const char letter = letters[std::min(n, letters.size() - 1)];  // the last repeats
            const std::optional<std::uint32_t> c = Component(letter);
            if (!c)
                Fail(reg.letters->column + std::min(n, letters.size() - 1),
                     Quoted(std::string(1, letter)) + " is not a component");
            // Two bits a component, lowest first. ".xy" reads as x, y, y, y: 0 + 4 + 16 + 64 =
            // 0x54. A single ".w" fills all four places and gives 0xFF.
            swizzle |= *c << (2 * n);
        }
    }
    if (reg.relativeToken != 0) extra.push_back(reg.relativeToken);
    // Uses the column after the prefix, so a register number that does not fit is reported at the
    // register and not at its sign.
    return Register(reg, body.column) | kSwizzle.Put(swizzle) |
           kSourceModifier.Put(static_cast<std::uint32_t>(*modifier));
}

// def's floats, defi's integers, defb's true or false.
std::uint32_t LineAssembler::Literal(Piece piece, Opcode opcode) const {
    const std::string text = Lower(piece.text);
    if (opcode == Opcode::DefB) {
        if (text == "true" || text == "1") return 1;
        if (text == "false" || text == "0") return 0;
        Fail(piece.column, "defb takes true or false, not " + Quoted(piece.text));
    }
    const char* begin = piece.text.data();
    const char* end = begin + piece.text.size();
    if (opcode == Opcode::DefI) {
        std::int32_t value = 0;
        const auto [stop, error] = std::from_chars(begin, end, value);
        if (error != std::errc{} || stop != end) Fail(piece.column, Quoted(piece.text) + " is not a 32-bit integer");
        // Keeps the two's complement bits, so -1 is stored as 0xFFFFFFFF.
        return static_cast<std::uint32_t>(value);
    }
    if (text == "nan") return std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());
    if (text == "inf" || text == "-inf") {
        const float inf = std::numeric_limits<float>::infinity();
        return std::bit_cast<std::uint32_t>(text == "inf" ? inf : -inf);
    }
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc{} || stop != end) Fail(piece.column, Quoted(piece.text) + " is not a number");
    // What is stored is the float's bit pattern, not a converted integer: 1.0 gives 0x3F800000.
    return std::bit_cast<std::uint32_t>(static_cast<float>(value));
}

std::vector<std::uint32_t> LineAssembler::Instruction(Piece line) {
    Piece rest = line;
    // The + comes before the predicate, and both before the name; in another order the line fails
    // at the name.
    const bool coIssue = rest.text.starts_with("+");
    if (coIssue) rest = rest.Sub(1).Trimmed();
    std::optional<Piece> predicate;
    if (rest.text.starts_with("(")) {
        const std::size_t close = rest.text.find(')');
        if (close == std::string_view::npos) Fail(rest.column, "the predicate has no closing )");
        predicate = rest.Sub(1, close - 1).Trimmed();
        rest = rest.Sub(close + 1).Trimmed();
    }
    std::size_t wordEnd = 0;
    while (wordEnd < rest.text.size() && IsWordChar(rest.text[wordEnd])) ++wordEnd;
    if (wordEnd == 0) Fail(rest.column, "an instruction starts with its name, not " + Quoted(rest.text));
    const Piece word = rest.Sub(0, wordEnd);
    const Mnemonic m = ReadMnemonic(word);
    const OpcodeInfo& info = *m.info;
    const std::vector<Piece> operands = SplitOperands(rest.Sub(wordEnd));

    // The number of sources can depend on the model, so the same line may be right in one and
    // refused in another.
    const std::size_t sources = SourceCount(info, version_);
    std::size_t wanted = 0;
    switch (info.layout) {
        case OperandLayout::None: wanted = 0; break;
        case OperandLayout::Src: wanted = sources; break;
        case OperandLayout::DstSrc: wanted = 1 + sources; break;
        case OperandLayout::Dcl: wanted = 1; break;
        case OperandLayout::Def: wanted = 1 + info.literals; break;
    }
    // Checked before an operand is encoded, because the code below reads operands[0] without
    // looking: the layouts with a destination have at least one wanted.
    if (operands.size() != wanted) {
        Fail(word.column, std::string(word.text) + " takes " + std::to_string(wanted) + " operand" +
                              (wanted == 1 ? "" : "s") + " in " + ModelName(version_) + ", not " +
                              std::to_string(operands.size()));
    }
    if (predicate && !version_.HasLengthField()) Fail(line.column, ModelName(version_) + " has no predication");

    std::vector<std::uint32_t> parameters;
    // Appends a source and then its relative address token, if it has one, which is the order the
    // bytecode needs.
    auto source = [&](const Piece& piece) {
        std::vector<std::uint32_t> extra;
        parameters.push_back(Source(piece, extra));
        parameters.insert(parameters.end(), extra.begin(), extra.end());
    };
    std::size_t next = 0;
    switch (info.layout) {
        // The usage or sampler token stands before the register it declares; the register is then
        // written like any destination.
        case OperandLayout::Dcl: parameters.push_back(m.declaration); [[fallthrough]];
        case OperandLayout::DstSrc:
        case OperandLayout::Def: {
            std::vector<std::uint32_t> extra;
            parameters.push_back(Destination(operands[0], m, extra));
            parameters.insert(parameters.end(), extra.begin(), extra.end());
            next = 1;
            break;
        }
        default:
            // ReadMnemonic accepts result modifiers on any name, since it does not look at the
            // layout. With no destination token to hold them they would be lost silently, so they
            // are refused here.
            if (m.resultModifiers != 0 || m.shift != 0)
                Fail(word.column, std::string(word.text) + " has no destination to modify");
            break;
    }
    // Belongs after the destination and before the sources. It goes through Source, so "(!p0.x)"
    // gets its modifier and swizzle like another operand.
    if (predicate) source(*predicate);
    if (info.layout == OperandLayout::Def) {
        // Literals are stored as bare 32-bit values, without the parameter marker the other
        // operands carry.
        for (std::size_t i = next; i < operands.size(); ++i) parameters.push_back(Literal(operands[i], info.opcode));
    } else {
        for (std::size_t i = next; i < operands.size(); ++i) source(operands[i]);
    }

    std::uint32_t token = kInstructionOpcode.Put(static_cast<std::uint32_t>(info.opcode)) |
                          kInstructionControls.Put(m.controls) | kInstructionPredicated.Put(predicate ? 1u : 0u) |
                          kInstructionCoIssue.Put(coIssue ? 1u : 0u);
    if (version_.HasLengthField()) {
        if (parameters.size() > kInstructionLength.mask)
            Fail(word.column, "too many operand tokens for the length field");
        // Counts the tokens after the instruction token, so it is taken before that one is put in
        // front. In vs_2_0, "mov r0, c2[a0.x + 3]" has a destination, a source and an address
        // token: length 3, four tokens in all.
        token |= kInstructionLength.Put(static_cast<std::uint32_t>(parameters.size()));
    }
    parameters.insert(parameters.begin(), token);
    return parameters;
}

}  // namespace

Assembly Assemble(std::string_view text) {
    Assembly assembly;
    std::optional<Version> version;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    // The <= gives empty text one pass, so line counting starts at 1, and text that ends in a line
    // break a last empty line, which is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        ++lineNumber;
        const Piece line = Piece{WithoutComment(text.substr(start, end - start)), 1}.Trimmed();
        start = end + 1;
        if (line.empty()) continue;
        // One try for each line: a failed line adds one error and no tokens, and the next is still
        // read, so a single run can report several mistakes.
        try {
            if (!version) {
                version = ReadVersion(line);
                assembly.tokens.push_back(version->token);
                continue;
            }
            const std::vector<std::uint32_t> tokens = LineAssembler(*version).Instruction(line);
            assembly.tokens.insert(assembly.tokens.end(), tokens.begin(), tokens.end());
        } catch (const LineError& error) {
            assembly.errors.push_back(AssemblyError{lineNumber, error.column, error.message});
        }
    }
    // Reached for text with nothing but blanks and comments. If a line failed to name a model,
    // that error already says so.
    if (!version && assembly.errors.empty()) {
        assembly.errors.push_back(AssemblyError{lineNumber == 0 ? 1 : lineNumber, 1, "the text names no model"});
    }
    if (!assembly.ok()) {
        // Drops the tokens of the lines that did assemble, so that a partial program cannot be
        // taken for a whole one.
        assembly.tokens.clear();
        return assembly;
    }
    assembly.tokens.push_back(assembly::kEndToken);
    return assembly;
}

std::string FormatAssemblyError(std::string_view file, const AssemblyError& error) {
    return std::string(file) + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
           error.message;
}

}  // namespace zeb9::bytecode
