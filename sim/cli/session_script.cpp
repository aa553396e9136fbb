/*
 * Turns a session script's text into checked commands, stopping at the first mistake.
 * ParseSessionScript reads the file and passes its text to ParseSessionText, which feeds one
 * Parser line by line. The Parser splits a line into words, looks up the verb, checks the words
 * against the verb's grammar and then records what the command defined, so lines must come in
 * order. ParseInteger, ParseFormat and their like are called again when a handler plays the
 * command, so both readings of a word agree.
 */
#include "cli/session_script.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>

#include "cli/session_verbs.hpp"
#include "ddi/ddi.hpp"
#include "file_bytes.hpp"
#include "simulated_host.hpp"

namespace zeb9::sim {

namespace {

// The carriage return is a blank so that Windows line endings do no harm: std::getline takes off
// only the line feed.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of a line up to its comment. A word in double quotes runs to the next quote and
// may hold blanks and '#' (a file name, "my shader.bin"); its column is the opening quote's.
bool SplitWords(const std::string& line, std::vector<ScriptWord>& words, ScriptError& error) {
    std::size_t i = 0;
    while (i < line.size() && line[i] != '#') {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                error = {0, start + 1, "the quote is not closed"};
                return false;
            }
            i = close + 1;
            if (i < line.size() && !IsBlank(line[i]) && line[i] != '#') {
                error = {0, i + 1, "a blank must follow a quoted word"};
                return false;
            }
            words.push_back({line.substr(start + 1, close - start - 1), start + 1});
            continue;
        }
        while (i < line.size() && !IsBlank(line[i]) && line[i] != '#') {
            // Refusing a quote inside a bare word keeps the quotes before a comment paired, which
            // CommentStart relies on when it toggles at each one.
            if (line[i] == '"') {
                error = {0, i + 1, "a quote may only open a word"};
                return false;
            }
            ++i;
        }
        words.push_back({line.substr(start, i - start), start + 1});
    }
    return true;
}

// Where the line's comment starts, outside quotes; npos without one.
std::size_t CommentStart(const std::string& line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '#' && !quoted) return i;
    }
    return std::string::npos;
}

bool ParseSurface(const std::string& text) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    return ParseSurfaceSize(text, width, height, depth);
}

// Keeps only whether the word is a valid unsigned 64-bit number. from_chars takes no sign for an
// unsigned type and reports overflow as an error; comparing stop with the end refuses trailing
// characters, so 12z fails after two digits.
bool ParseWide(const std::string& text) {
    std::string_view digits = text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    return !digits.empty() && error == std::errc{} && stop == digits.data() + digits.size();
}

// The adapters and devices a script has made so far, and which of them later commands act on.
// The default adapter ("") and the unnamed device of each adapter are those of scripts that
// name none.
class Targets {
public:
    // operator[] makes the entry of the default adapter, so that adapter_, empty at first, is a
    // key of adapters_ and the at() calls work from the first line on.
    Targets() { adapters_[""]; }

    bool defined(const std::string& name) const { return adapters_.count(name) != 0 || devices_.count(name) != 0; }
    bool adapterClosed() const { return adapters_.at(adapter_).closed; }
    bool unnamedDeviceMade() const { return adapters_.at(adapter_).unnamedDeviceMade; }
    // Empty when there is a device to act on, else why not.
    std::string deviceProblem() const {
        if (!device_.has_value()) return "no device yet: create-device first";
        return devices_.at(*device_).destroyed ? "the device is already destroyed" : "";
    }

    void openAdapter(const std::string& name) {
        adapters_[name];
        adapter_ = name;
        device_.reset();
    }
    void createDevice(const std::string& name) {
        // Each adapter gets its own key for an unnamed device. An empty name here means that the
        // command gave none: a quoted empty one is refused earlier, because the default adapter
        // already holds it.
        const std::string key = name.empty() ? UnnamedDevice(adapter_) : name;
        // The flag stays set after the device is destroyed, so a second unnamed device on the
        // adapter is refused even then.
        if (name.empty()) adapters_.at(adapter_).unnamedDeviceMade = true;
        devices_[key] = {adapter_, false};
        device_ = key;
    }
    // A device brings the adapter it was made on along; an adapter leaves no device current, even
    // if one was made there. The name must be defined, which Parser::check sees to for a Target
    // word.
    void select(const std::string& name) {
        const auto device = devices_.find(name);
        if (device == devices_.end()) {
            adapter_ = name;
            device_.reset();
            return;
        }
        adapter_ = device->second.adapter;
        device_ = name;
    }
    void destroyDevice() { devices_.at(*device_).destroyed = true; }
    // The entry is marked rather than removed, so its name stays taken. Switching back to one of
    // its devices does not revive it, because Parser::line asks about the adapter before the
    // device.
    void closeAdapter() {
        adapters_.at(adapter_).closed = true;
        device_.reset();
    }

private:
    struct AdapterState {
        bool closed = false;
        bool unnamedDeviceMade = false;
    };
    struct DeviceState {
        std::string adapter;
        bool destroyed = false;
    };
    // No word of a script holds a line break.
    static std::string UnnamedDevice(const std::string& adapter) { return "\n" + adapter; }

    // adapter_ is a key of adapters_; device_, when set, is a key of devices_, and that device's
    // adapter is adapter_. The methods above change the two together to keep this so.
    std::map<std::string, AdapterState> adapters_;
    std::map<std::string, DeviceState> devices_;
    std::string adapter_;
    std::optional<std::string> device_;
};

// Carries names and targets from one line to the next. It holds references to the script and the
// error, so both must outlive it. After a failed line the script still holds the commands before
// it.
class Parser {
public:
    Parser(std::filesystem::path folder, SessionScript& script, ScriptError& error)
        : folder_(std::move(folder)), script_(script), error_(error) {}

    // Checks the words, the verb, whether the verb fits the current adapter and device, the
    // positional words, the options, and last applies the effects on names and targets. A blank
    // line succeeds without a command; a command is appended only when each step has passed.
    bool line(std::size_t number, const std::string& text) {
        line_ = number;
        std::vector<ScriptWord> words;
        if (!SplitWords(text, words, error_)) {
            error_.line = number;
            return false;
        }
        if (words.empty()) return true;
        const SessionVerb* verb = FindSessionVerb(words[0].text);
        if (verb == nullptr) return fail(words[0], "unknown command '" + words[0].text + "'");
        // Opening or choosing another adapter must work while the current one is closed, or a
        // script could do nothing more after close-adapter.
        const bool switches = verb->lifecycle == Lifecycle::OpensAdapter || verb->lifecycle == Lifecycle::Selects;
        if (!switches && targets_.adapterClosed()) return fail(words[0], "the adapter is already closed");
        // A named device may be made beside others; the unnamed one only once.
        const bool namedDevice = verb->lifecycle == Lifecycle::CreatesDevice && NamesDevice(words);
        // Named devices do not set the adapter's flag, so a script that makes only those may still
        // change the setup between them.
        if (verb->stage == Stage::BeforeDevice && !namedDevice && targets_.unnamedDeviceMade())
            return fail(words[0], "'" + words[0].text + "' must come before create-device");
        if (verb->stage == Stage::WithDevice && !targets_.deviceProblem().empty()) {
            return fail(words[0], targets_.deviceProblem());
        }

        ScriptCommand command;
        command.line = number;
        command.verb = verb;
        // The first # may stand inside a quoted file name, hence CommentStart; without a comment
        // its npos keeps the whole line.
        command.text = text.substr(0, CommentStart(text));
        while (!command.text.empty() && IsBlank(command.text.back())) command.text.pop_back();
        std::size_t i = 1;
        const std::string name = verb->name;
        // p counts positional words, i the words of the line. When the last kind repeats, the loop
        // runs on until the line ends or an option's name appears, and std::min keeps choosing
        // that last kind. In create-resource rt R5G6B5 0x10081 256x256 128x128 pool 1, the second
        // size is checked as a Surface again and pool ends the list.
        for (std::size_t p = 0;
             p < verb->positional.size() || (verb->lastRepeats && i < words.size() && !isOption(*verb, words[i].text));
             ++p) {
            const WordKind kind = verb->positional[std::min(p, verb->positional.size() - 1)];
            if (i >= words.size()) {
                const ScriptWord after{"", words.back().column + words.back().text.size() + 1};
                return fail(after, "'" + name + "' needs more arguments");
            }
            if (!check(kind, words[i], command)) return false;
            command.positional.push_back(words[i++]);
        }
        // The repeats come on top of the listed kinds: set-pixel-constants lists two and asks for
        // three more, so it needs a register and four values.
        if (verb->lastRepeats && command.positional.size() < verb->positional.size() + verb->minimumRepeats) {
            const ScriptWord after{"", words.back().column + words.back().text.size() + 1};
            return fail(after, "'" + name + "' needs more values");
        }
        while (i < words.size()) {
            const OptionGrammar* option = findOption(*verb, words[i].text);
            if (option == nullptr) return fail(words[i], "unexpected '" + words[i].text + "' for '" + name + "'");
            if (command.has(option->key) && !option->repeats)
                return fail(words[i], "'" + words[i].text + "' given twice");
            // operator[] makes an entry even for an option without values, such as always, so that
            // has() finds it. A repeated option adds to the same list: rect given twice holds
            // eight words in a row.
            std::vector<ScriptWord>& values = command.options[option->key];
            const ScriptWord& keyWord = words[i++];
            for (const WordKind kind : option->values) {
                if (i >= words.size()) return fail(keyWord, "'" + keyWord.text + "' needs a value");
                if (!check(kind, words[i], command)) return false;
                values.push_back(words[i++]);
            }
        }
        // Names count as defined only after the command's own words are checked, so a command
        // cannot refer to what it defines itself.
        if (!afterCommand(command)) return false;
        script_.commands.push_back(std::move(command));
        return true;
    }

private:
    static const OptionGrammar* findOption(const SessionVerb& verb, const std::string& key) {
        for (const OptionGrammar& option : verb.options) {
            if (key == option.key) return &option;
        }
        return nullptr;
    }
    static bool isOption(const SessionVerb& verb, const std::string& word) { return findOption(verb, word) != nullptr; }
    static bool NamesDevice(const std::vector<ScriptWord>& words) {
        return std::any_of(words.begin() + 1, words.end(), [](const ScriptWord& word) { return word.text == "as"; });
    }

    // The numbers read here are dropped, since the command keeps the words; only a shader file's
    // content is stored in it. Names and targets are left unchanged, as afterCommand updates them.
    bool check(WordKind kind, const ScriptWord& word, ScriptCommand& command) {
        std::int64_t integer = 0;
        float real = 0;
        std::int32_t result = 0;
        std::uint32_t format = 0;
        bool adapterFunction = false;
        std::size_t index = 0;
        switch (kind) {
            case WordKind::NewName:
            case WordKind::NewTarget:
                if (names_.count(word.text) != 0 || targets_.defined(word.text))
                    return fail(word, "'" + word.text + "' is already defined");
                // Where a ShaderName is taken, none stands for a null handle and could not be told
                // from an object of that name.
                if (word.text == "none") return fail(word, "'none' is not a name that can be defined");
                return true;
            case WordKind::Name:
                return names_.count(word.text) != 0 || fail(word, "'" + word.text + "' is not defined");
            case WordKind::ShaderName:
                return word.text == "none" || names_.count(word.text) != 0 ||
                       fail(word, "'" + word.text + "' is not defined");
            case WordKind::Target:
                return targets_.defined(word.text) || fail(word, "'" + word.text + "' is no adapter or device");
            case WordKind::File: {
                std::string problem;
                // An absolute path in the script replaces the folder, as the / of std::filesystem
                // does. The content goes into the command, so playing it does not need the file
                // again.
                return ReadShaderFile((folder_ / word.text).lexically_normal().generic_string(), command.shader,
                                      problem) ||
                       fail(word, problem);
            }
            case WordKind::Integer:
                // Covers signed and unsigned 32-bit values together: -1 and 0xFFFFFFFF both pass,
                // while -0x80000001 is refused although ParseInteger reads it.
                return (ParseInteger(word.text, integer) && integer >= -0x80000000LL && integer <= 0xFFFFFFFFLL) ||
                       fail(word, "'" + word.text + "' is not a 32-bit integer");
            case WordKind::Wide: return ParseWide(word.text) || fail(word, "'" + word.text + "' is not a 64-bit word");
            case WordKind::Float:
                return ParseFloat(word.text, real) || fail(word, "'" + word.text + "' is not a number");
            case WordKind::Entry:
                return ParseEntryName(word.text, adapterFunction, index) ||
                       fail(word, "'" + word.text + "' is no DDI entry");
            case WordKind::Result:
                return ParseResult(word.text, result) || fail(word, "'" + word.text + "' is not a result");
            case WordKind::Format:
                return ParseFormat(word.text, format) || fail(word, "'" + word.text + "' is not a format");
            case WordKind::Surface:
                return ParseSurface(word.text) || fail(word, "'" + word.text + "' is not WIDTHxHEIGHT[xDEPTH]");
            case WordKind::CapsType:
                return ParseCapsType(word.text, format) || fail(word, "'" + word.text + "' is not a caps query");
        }
        return true;
    }

    // Applies the command to the names and targets that later lines are checked against. Without
    // an as, defined stays empty, which createDevice takes as the unnamed device.
    bool afterCommand(const ScriptCommand& command) {
        const SessionVerb& verb = *command.verb;
        std::string defined;
        for (std::size_t p = 0; p < verb.positional.size() && p < command.positional.size(); ++p) {
            if (verb.positional[p] == WordKind::NewName) names_.insert(command.positional[p].text);
            if (verb.positional[p] == WordKind::NewTarget) defined = command.positional[p].text;
        }
        for (const OptionGrammar& option : verb.options) {
            if (!command.has(option.key)) continue;
            for (std::size_t v = 0; v < option.values.size(); ++v) {
                if (option.values[v] == WordKind::NewTarget) defined = command.options.at(option.key)[v].text;
            }
        }
        switch (verb.lifecycle) {
            case Lifecycle::Unchanged: break;
            case Lifecycle::OpensAdapter: targets_.openAdapter(defined); break;
            case Lifecycle::Selects: targets_.select(command.positional[0].text); break;
            case Lifecycle::CreatesDevice: targets_.createDevice(defined); break;
            case Lifecycle::DestroysDevice: targets_.destroyDevice(); break;
            case Lifecycle::ClosesAdapter: targets_.closeAdapter(); break;
        }
        // get-caps has a size option too, so the limit is applied only where the second word is a
        // file. It keeps the code size passed to the library within the bytes that were read; the
        // full size is allowed.
        if (command.has("size") && command.verb->positional.size() > 1 &&
            command.verb->positional[1] == WordKind::File) {
            std::int64_t size = 0;
            ParseInteger(command.options.at("size")[0].text, size);
            if (size < 0 || static_cast<std::uint64_t>(size) > command.shader.bytesHeld) {
                return fail(command.options.at("size")[0], "the size is more than the file holds");
            }
        }
        return true;
    }

    bool fail(const ScriptWord& word, const std::string& message) {
        error_ = {line_, word.column, message};
        return false;
    }

    std::filesystem::path folder_;
    SessionScript& script_;
    ScriptError& error_;
    std::set<std::string> names_;
    Targets targets_;
    std::size_t line_ = 0;
};

struct NamedValue {
    const char* name;
    std::int64_t value;
};

constexpr NamedValue kResults[] = {
    {"S_OK", 0},
    {"S_FALSE", 1},
    {"E_FAIL", ddi::E_FAIL},
    {"E_INVALIDARG", ddi::E_INVALIDARG},
    {"E_OUTOFMEMORY", ddi::E_OUTOFMEMORY},
};

constexpr NamedValue kCapsTypes[] = {
    {"ddraw", ddi::D3DDDICAPS_DDRAW},
    {"ddraw-mode", ddi::D3DDDICAPS_DDRAW_MODE_SPECIFIC},
    {"format-count", ddi::D3DDDICAPS_GETFORMATCOUNT},
    {"format-data", ddi::D3DDDICAPS_GETFORMATDATA},
    {"multisample-quality", ddi::D3DDDICAPS_GETMULTISAMPLEQUALITYLEVELS},
    {"d3d9-caps", ddi::D3DDDICAPS_GETD3D9CAPS},
};

// FormatWord reads this table the other way, so each number should stand here once: of two names
// for it, only the first would be written.
constexpr NamedValue kFormats[] = {
    {"R8G8B8", 20},
    {"A8R8G8B8", 21},
    {"X8R8G8B8", 22},
    {"R5G6B5", 23},
    {"A8", 28},
    {"L8", 50},
    {"D24S8", 75},
    {"D16", 80},
    {"R16F", 111},
    {"A16B16G16R16F", 113},
    {"A32B32G32R32F", 116},
};

}  // namespace

// Writes value only on success. The sign is taken off first because from_chars gets an unsigned
// type, and the magnitude may reach 0xFFFFFFFF with either sign, so callers narrow the range
// themselves. 0x alone is read as decimal and fails at the x.
bool ParseInteger(const std::string& text, std::int64_t& value) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits[0] == '-';
    if (negative) digits.remove_prefix(1);
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (digits.empty() || error != std::errc{} || stop != digits.data() + digits.size() || magnitude > 0xFFFFFFFFull) {
        return false;
    }
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

bool ParseFloat(const std::string& text, float& value) {
    // Hexadecimal is the value's bits, for what decimal cannot write: NaNs and infinities.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::int64_t bits = 0;
        if (!ParseInteger(text, bits) || bits < 0) return false;
        // The number becomes the bit pattern and is not converted: 0x3F800000 gives 1.0.
        const auto word = static_cast<std::uint32_t>(bits);
        std::memcpy(&value, &word, sizeof value);
        return true;
    }
    std::istringstream in(text);
    // Keeps the decimal point a point, whatever the global locale is.
    in.imbue(std::locale::classic());
    in >> value;
    return !text.empty() && in && in.peek() == std::char_traits<char>::eof() && std::isfinite(value);
}

// Splits at each x, so the sizes are decimal: 0x10 reads as 0 by 10. One size, more than three, or
// an empty part as in 256x fail, and then the outputs stay as they were.
bool ParseSurfaceSize(const std::string& text, std::uint32_t& width, std::uint32_t& height, std::uint32_t& depth) {
    std::vector<std::int64_t> sizes;
    std::size_t start = 0;
    while (true) {
        const std::size_t x = text.find('x', start);
        std::int64_t size = 0;
        if (!ParseInteger(text.substr(start, x == std::string::npos ? std::string::npos : x - start), size) ||
            size < 0) {
            return false;
        }
        sizes.push_back(size);
        if (x == std::string::npos) break;
        start = x + 1;
    }
    if (sizes.size() < 2 || sizes.size() > 3) return false;
    width = static_cast<std::uint32_t>(sizes[0]);
    height = static_cast<std::uint32_t>(sizes[1]);
    depth = sizes.size() == 3 ? static_cast<std::uint32_t>(sizes[2]) : 1;
    return true;
}

bool ParseCapsType(const std::string& text, std::uint32_t& value) {
    for (const NamedValue& named : kCapsTypes) {
        if (text == named.name) {
            value = static_cast<std::uint32_t>(named.value);
            return true;
        }
    }
    std::int64_t number = 0;
    if (!ParseInteger(text, number) || number < 0) return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

// A type without a name comes back in decimal, which ParseCapsType reads as the same number.
std::string CapsTypeName(std::uint32_t type) {
    for (const NamedValue& named : kCapsTypes) {
        if (type == named.value) return named.name;
    }
    return std::to_string(type);
}

bool ParseResult(const std::string& text, std::int32_t& value) {
    for (const NamedValue& named : kResults) {
        if (text == named.name) {
            value = static_cast<std::int32_t>(named.value);
            return true;
        }
    }
    std::int64_t number = 0;
    if (!ParseInteger(text, number)) return false;
    // Passing through uint32 lets a result be written as its code: 0x80004005 becomes -2147467259.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
    return true;
}

// The order settles what a word means when it could be several things: 1234 is the number, not a
// four-character code, and R16F is the named format 111.
bool ParseFormat(const std::string& text, std::uint32_t& value) {
    for (const NamedValue& named : kFormats) {
        if (text == named.name) {
            value = static_cast<std::uint32_t>(named.value);
            return true;
        }
    }
    std::int64_t number = 0;
    if (ParseInteger(text, number) && number >= 0) {
        value = static_cast<std::uint32_t>(number);
        return true;
    }
    if (text.size() == 4) {
        value = ddi::MakeFourCC(text[0], text[1], text[2], text[3]);
        return true;
    }
    return false;
}

// The reverse of ParseFormat: the word returned here is read back as the same number.
std::string FormatWord(std::uint32_t format) {
    for (const NamedValue& named : kFormats) {
        if (format == named.value) return named.name;
    }
    std::string code;
    // The first character sits in the lowest byte: 0x31545844 gives D, X, T, 1.
    for (unsigned shift = 0; shift < 32; shift += 8) code += static_cast<char>((format >> shift) & 0xFF);
    const bool printable = std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    // A code the parser would read as a number or a name is written as its number.
    std::int64_t number = 0;
    if (printable && !ParseInteger(code, number)) {
        for (const NamedValue& named : kFormats) {
            if (code == named.name) return std::to_string(format);
        }
        return code;
    }
    return std::to_string(format);
}

// index counts within the adapter functions or within the device entries, and adapterFunction
// tells which. For an unknown name neither is written.
bool ParseEntryName(const std::string& text, bool& adapterFunction, std::size_t& index) {
    for (std::size_t i = 0; i < kAdapterFuncCount; ++i) {
        if (text == AdapterFuncName(i)) {
            adapterFunction = true;
            index = i;
            return true;
        }
    }
    for (std::size_t i = 0; i < ddi::kDeviceFuncCount; ++i) {
        if (text == DeviceFuncName(i)) {
            adapterFunction = false;
            index = i;
            return true;
        }
    }
    return false;
}

bool ParseSessionText(const std::string& text, const std::string& folder, SessionScript& script, ScriptError& error) {
    // Left in place, the mark would become part of the first word and its verb would not be found.
    std::istringstream in(text.rfind(kByteOrderMark, 0) == 0 ? text.substr(kByteOrderMark.size()) : text);
    Parser parser(std::filesystem::path(folder), script, error);
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (!parser.line(number, line)) return false;
    }
    return true;
}

bool ParseSessionScript(const std::string& path, SessionScript& script, ScriptError& error) {
    std::string text;
    // Only the message is set here: an unreadable file has no line or column to point at.
    if (!ReadFileText(path, text, error.message)) return false;
    if (!ParseSessionText(text, std::filesystem::path(path).parent_path().string(), script, error)) return false;
    if (script.commands.empty()) {
        error = {0, 0, path + " holds no calls: only blank lines and comments"};
        return false;
    }
    return true;
}

}  // namespace zeb9::sim
