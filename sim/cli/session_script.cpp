#include "cli/session_script.hpp"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>

#include "cli/session_verbs.hpp"
#include "ddi/ddi.hpp"
#include "file_bytes.hpp"
#include "simulated_host.hpp"

namespace zeb9::sim {

namespace {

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
    const std::size_t x = text.find('x');
    std::int64_t width = 0;
    std::int64_t height = 0;
    return x != std::string::npos && ParseInteger(text.substr(0, x), width) &&
           ParseInteger(text.substr(x + 1), height) && width >= 0 && height >= 0 && width <= 0xFFFFFFFF &&
           height <= 0xFFFFFFFF;
}

class Parser {
public:
    Parser(std::filesystem::path folder, SessionScript& script, ScriptError& error)
        : folder_(std::move(folder)), script_(script), error_(error) {}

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
        if (closed_) return fail(words[0], "the adapter is already closed");
        if (verb->stage == Stage::BeforeDevice && deviceMade_)
            return fail(words[0], "'" + words[0].text + "' must come before create-device");
        if (verb->stage == Stage::WithDevice && (!deviceMade_ || deviceDestroyed_)) {
            return fail(words[0],
                        deviceDestroyed_ ? "the device is already destroyed" : "no device yet: create-device first");
        }

        ScriptCommand command;
        command.line = number;
        command.verb = verb;
        command.text = text.substr(0, CommentStart(text));
        while (!command.text.empty() && IsBlank(command.text.back())) command.text.pop_back();
        std::size_t i = 1;
        const std::string name = verb->name;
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
        if (verb->lastRepeats && command.positional.size() < verb->positional.size() + verb->minimumRepeats) {
            const ScriptWord after{"", words.back().column + words.back().text.size() + 1};
            return fail(after, "'" + name + "' needs more values");
        }
        while (i < words.size()) {
            const OptionGrammar* option = findOption(*verb, words[i].text);
            if (option == nullptr) return fail(words[i], "unexpected '" + words[i].text + "' for '" + name + "'");
            if (command.has(option->key)) return fail(words[i], "'" + words[i].text + "' given twice");
            std::vector<ScriptWord>& values = command.options[option->key];
            const ScriptWord& keyWord = words[i++];
            for (const WordKind kind : option->values) {
                if (i >= words.size()) return fail(keyWord, "'" + keyWord.text + "' needs a value");
                if (!check(kind, words[i], command)) return false;
                values.push_back(words[i++]);
            }
        }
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

    bool check(WordKind kind, const ScriptWord& word, ScriptCommand& command) {
        std::int64_t integer = 0;
        float real = 0;
        std::int32_t result = 0;
        std::uint32_t format = 0;
        bool adapterFunction = false;
        std::size_t index = 0;
        switch (kind) {
            case WordKind::NewName:
                if (names_.count(word.text) != 0) return fail(word, "'" + word.text + "' is already defined");
                if (word.text == "none") return fail(word, "'none' is not a name that can be defined");
                return true;
            case WordKind::Name:
                return names_.count(word.text) != 0 || fail(word, "'" + word.text + "' is not defined");
            case WordKind::ShaderName:
                return word.text == "none" || names_.count(word.text) != 0 ||
                       fail(word, "'" + word.text + "' is not defined");
            case WordKind::File: {
                std::string problem;
                return ReadShaderFile((folder_ / word.text).lexically_normal().generic_string(), command.shader,
                                      problem) ||
                       fail(word, problem);
            }
            case WordKind::Integer:
                return (ParseInteger(word.text, integer) && integer >= -0x80000000LL && integer <= 0xFFFFFFFFLL) ||
                       fail(word, "'" + word.text + "' is not a 32-bit integer");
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
                return ParseSurface(word.text) || fail(word, "'" + word.text + "' is not WIDTHxHEIGHT");
        }
        return true;
    }

    bool afterCommand(const ScriptCommand& command) {
        const SessionVerb& verb = *command.verb;
        for (std::size_t p = 0; p < verb.positional.size() && p < command.positional.size(); ++p) {
            if (verb.positional[p] == WordKind::NewName) names_.insert(command.positional[p].text);
        }
        switch (verb.lifecycle) {
            case Lifecycle::Unchanged: break;
            case Lifecycle::CreatesDevice: deviceMade_ = true; break;
            case Lifecycle::DestroysDevice: deviceDestroyed_ = true; break;
            case Lifecycle::ClosesAdapter: closed_ = true; break;
        }
        if (command.has("size")) {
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
    std::size_t line_ = 0;
    bool deviceMade_ = false;
    bool deviceDestroyed_ = false;
    bool closed_ = false;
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
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> value;
    return !text.empty() && in && in.peek() == std::char_traits<char>::eof() && std::isfinite(value);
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
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
    return true;
}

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

bool ParseSessionScript(const std::string& path, SessionScript& script, ScriptError& error) {
    std::string text;
    if (!ReadFileText(path, text, error.message)) return false;
    std::istringstream in(text);
    Parser parser(std::filesystem::path(path).parent_path(), script, error);
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (!parser.line(number, line)) return false;
    }
    if (script.commands.empty()) {
        error = {0, 0, path + " holds no calls: only blank lines and comments"};
        return false;
    }
    return true;
}

}  // namespace zeb9::sim
