/*
 * Explains a refused command line by walking its words again over the same CLI::App, and makes the
 * validators for option values. ExplainUsageError lets FirstMistake look first and falls back on
 * the parser's error only when the walk finds nothing. The walk keeps a stack with one
 * CommandState for each command entered; after the last word, the stack is searched for required
 * words left out. The validators follow CLI11's convention that an empty string accepts the value
 * and any other text is the refusal.
 */
#include "cli/usage_error.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "cli/nearest_name.hpp"
#include "file_bytes.hpp"

namespace zeb9::sim {

namespace {

std::string Join(const std::vector<std::string>& names) { return fmt::format("{}", fmt::join(names, ", ")); }

// Goes straight after the quoted word and ends the sentence either way, so callers can carry on
// with the list of names.
std::string Suggestion(const std::string& word, const std::vector<std::string>& names) {
    const std::string nearest = NearestName(word, names);
    return nearest.empty() ? std::string(".") : fmt::format(", did you mean '{}'?", nearest);
}

// Commands shown in --help: the hidden ones have no group.
std::vector<std::string> CommandNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::App* sub : command.get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); })) {
        names.push_back(sub->get_name());
    }
    return names;
}

std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_positional()) continue;
        // CLI11 keeps the names without dashes; they are put back so that the names compare with
        // words as typed.
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

const CLI::Option* FindOption(const CLI::App& command, const std::string& word) {
    for (const CLI::Option* option : command.get_options()) {
        if (!option->get_positional() && option->check_name(word)) return option;
    }
    return nullptr;
}

const CLI::App* FindCommand(const CLI::App& command, const std::string& word) {
    // With a filter CLI11 returns the defined subcommands, without one only those already parsed.
    // Accepting all of them finds hidden commands too, which CommandNames leaves out.
    for (const CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name() == word) return sub;
    }
    return nullptr;
}

std::vector<const CLI::Option*> Positionals(const CLI::App& command) {
    return command.get_options([](const CLI::Option* option) { return option->get_positional(); });
}

// CLI11 gives a plain flag a type size of 0.
bool TakesValue(const CLI::Option& option) { return option.get_type_size() > 0; }

// A word the parser reads as an option rather than as a value, such as "--json" but not "-1".
bool LooksLikeOption(const std::string& word) {
    // A lone "-" counts as a value, and so do "-1" and "-.5", which lets negative numbers follow
    // an option.
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9') && word[1] != '.';
}

std::string Where(const std::string& path) { return path.empty() ? std::string{} : path + ": "; }

// "inspect needs NAME: the executable's file name, such as csgo.exe"
std::string Needed(const std::string& path, const CLI::Option& option) {
    // The true asks CLI11 for the positional name, which has no dashes.
    const std::string name = option.get_positional() ? option.get_name(true) : option.get_name();
    return fmt::format("{} needs {}{}{}", path, name, option.get_description().empty() ? "" : ": ",
                       option.get_description());
}

// What the words of one command have filled so far.
struct CommandState {
    const CLI::App* command;
    std::string path;
    std::size_t positionalWords = 0;
    std::map<const CLI::Option*, std::size_t> uses;
};

// The first mistake among the words, or empty.
std::string FirstMistake(const CLI::App& app, const std::vector<std::string>& arguments) {
    // The application itself is the bottom of the stack; its empty path means that messages get no
    // prefix.
    std::vector<CommandState> states{{&app, {}, 0, {}}};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        CommandState& state = states.back();
        const CLI::App& command = *state.command;
        const std::string& word = arguments[i];
        if (word == "--") break;
        if (LooksLikeOption(word)) {
            // "--exe=a" is looked up as "--exe". Without an equals sign, find gives npos and
            // substr keeps the whole word.
            const std::string name = word.substr(0, word.find('='));
            const CLI::Option* option = FindOption(command, name);
            if (option == nullptr) {
                const std::vector<std::string> names = OptionNames(command);
                return fmt::format("{}unknown option '{}'{} The options: {}", Where(state.path), name,
                                   Suggestion(name, names), Join(names));
            }
            if (!TakesValue(*option)) continue;
            // A second use is a mistake only where the option holds a single value.
            if (++state.uses[option] > 1 && option->get_items_expected_max() == 1) {
                return fmt::format("{}{} is given twice", Where(state.path), name);
            }
            const std::size_t equals = word.find('=');
            // A value after the equals sign is part of this word, so the next word is left for the
            // walk.
            if (equals != std::string::npos && equals + 1 < word.size()) continue;
            // No value is found in "--exe=", in an option that ends the line, or in one followed
            // by another option.
            if (equals != std::string::npos || i + 1 >= arguments.size() || LooksLikeOption(arguments[i + 1])) {
                return fmt::format("{}{} needs a value: {}", Where(state.path), name, option->get_description());
            }
            // Steps over the value, which would otherwise be taken for a command or a positional
            // word.
            ++i;
            continue;
        }
        // Commands are tried before positionals, so a word that equals a subcommand's name enters
        // that subcommand.
        if (const CLI::App* sub = FindCommand(command, word)) {
            // push_back may move the states, so the reference to the current one must not be used
            // after it; the loop goes on at once and takes a new one.
            states.push_back({sub, state.path + (state.path.empty() ? "" : " ") + word, 0, {}});
            continue;
        }
        if (command.get_require_subcommand_min() > 0) {
            const std::vector<std::string> names = CommandNames(command);
            return fmt::format("{}unknown command '{}'{} The commands: {}", Where(state.path), word,
                               Suggestion(word, names), Join(names));
        }
        std::size_t room = 0;
        std::vector<std::string> takes;
        for (const CLI::Option* positional : Positionals(command)) {
            room += static_cast<std::size_t>(positional->get_items_expected_max());
            takes.push_back(positional->get_name(true));
        }
        // Compared before counting: with room for 2, the third word finds 2 already there and is
        // the one too many.
        if (state.positionalWords++ >= room) {
            return fmt::format("{}unexpected '{}' (the command takes {}options)", Where(state.path), word,
                               takes.empty() ? "only " : fmt::format("{} and ", fmt::join(takes, " ")));
        }
    }
    // Only the innermost command can still lack a subcommand, as the others on the stack were left
    // by entering one.
    const CommandState& last = states.back();
    if (last.command->get_require_subcommand_min() > 0) {
        return fmt::format("{}a command is needed. The commands: {}", Where(last.path),
                           Join(CommandNames(*last.command)));
    }
    for (const CommandState& state : states) {
        // Deals the counted words out to the positionals in order, each taking its minimum or at
        // least one. With two required positionals of one word each and one word given, the first
        // takes it and the second is named as missing.
        std::size_t filled = state.positionalWords;
        for (const CLI::Option* option : state.command->get_options()) {
            if (option->get_positional()) {
                const auto wants = static_cast<std::size_t>(std::max(option->get_items_expected_min(), 1));
                if (filled >= wants) {
                    filled -= wants;
                } else if (option->get_required()) {
                    return Needed(state.path, *option);
                } else {
                    filled = 0;
                }
            } else if (option->get_required() && state.uses.count(option) == 0) {
                return Needed(state.path, *option);
            }
        }
    }
    return {};
}

// Whole-field decimal parses.
template <typename T>
bool Decimal(const std::string& text, T& value) {
    // from_chars takes no leading space or plus sign and ignores the locale. Requiring it to stop
    // at the end refuses "12x", and its error code refuses a number too large for T.
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    return !text.empty() && failure == std::errc{} && stop == end;
}

}  // namespace

std::string ExplainUsageError(const CLI::App& app, const std::vector<std::string>& arguments,
                              const CLI::ParseError& error) {
    const std::string mistake = FirstMistake(app, arguments);
    if (!mistake.empty()) return mistake;
    // The checks' words are ours (the ones above and each option's own).
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) return error.what();
    return "the command line cannot be read: 'zeb9-sim --help' lists the commands and their options";
}

CLI::Validator WholeNumberFrom(std::uint64_t least, std::uint64_t most) {
    return CLI::Validator(
        [least, most](std::string& text) {
            std::uint64_t value = 0;
            if (Decimal(text, value) && value >= least && value <= most) return std::string{};
            // With no real upper limit, the message names only the lower one.
            if (most == std::numeric_limits<std::uint64_t>::max())
                return fmt::format("'{}' is not a whole number of {} or more", text, least);
            return fmt::format("'{}' is not a whole number from {} to {}", text, least, most);
        },
        "");
}

CLI::Validator NonNegativeNumber() {
    return CLI::Validator(
        [](std::string& text) {
            double value = 0;
            // from_chars also reads "inf" and "nan" as doubles, so finiteness has to be checked
            // separately.
            if (Decimal(text, value) && std::isfinite(value) && value >= 0) return std::string{};
            return fmt::format("'{}' is not a number of 0 or more", text);
        },
        "");
}

CLI::Validator ReadableFile() {
    return CLI::Validator(
        [](std::string& path) {
            std::string error;
            return CanReadFile(path, error) ? std::string{} : error;
        },
        "");
}

}  // namespace zeb9::sim
