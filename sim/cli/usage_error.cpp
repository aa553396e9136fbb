/*
 * Explains a refused command line by walking its words again. The walk keeps the command reached
 * so far and its path, since the same word may be valid under one command and unknown under
 * another. It stops at the first unknown word and builds one line from the nearest name and the
 * full list for that command.
 */
#include "cli/usage_error.hpp"

#include <fmt/format.h>

#include "cli/nearest_name.hpp"

namespace zeb9::sim {

namespace {

std::string Join(const std::vector<std::string>& names) { return fmt::format("{}", fmt::join(names, ", ")); }

// Also ends the sentence: a full stop when there is no near name, a question otherwise.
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

// CLI11 stores the names without their dashes. They are put back so that the names can be compared
// with words as typed.
std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_positional()) continue;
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
    // The filter accepts every subcommand, so hidden ones are recognised when typed although
    // CommandNames does not list them.
    for (const CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name() == word) return sub;
    }
    return nullptr;
}

std::string Where(const std::string& path) { return path.empty() ? std::string{} : path + ": "; }

}  // namespace

std::string ExplainUnknownWord(const CLI::App& app, const std::vector<std::string>& arguments) {
    const CLI::App* command = &app;
    std::string path;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--") break;
        // A lone "-" and words such as "-5" are not options but values, so they fall through to
        // the command check.
        if (word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9')) {
            // "--size=64" is looked up as "--size"; without an equals sign the whole word is kept.
            const std::string name = word.substr(0, word.find('='));
            const CLI::Option* option = FindOption(*command, name);
            if (option == nullptr) {
                const std::vector<std::string> names = OptionNames(*command);
                return fmt::format("{}unknown option '{}'{} The options: {}", Where(path), name,
                                   Suggestion(name, names), Join(names));
            }
            // For "--seed 7" the 7 is skipped, or it would be judged as a command. Flags have a
            // type size of 0 and skip nothing.
            if (option->get_type_size() > 0 && word.find('=') == std::string::npos) ++i;  // its value
            continue;
        }
        if (const CLI::App* sub = FindCommand(*command, word)) {
            command = sub;
            path += (path.empty() ? "" : " ") + word;
            continue;
        }
        // A command that needs no subcommand takes such a word as a positional argument, for
        // example a file name, and the walk goes on.
        if (command->get_require_subcommand_min() > 0) {
            const std::vector<std::string> names = CommandNames(*command);
            return fmt::format("{}unknown command '{}'{} The commands: {}", Where(path), word, Suggestion(word, names),
                               Join(names));
        }
    }
    // Every word was known, but the line ended at a command that still needs a subcommand.
    if (command->get_require_subcommand_min() > 0) {
        return fmt::format("{}a command is needed. The commands: {}", Where(path), Join(CommandNames(*command)));
    }
    return {};
}

}  // namespace zeb9::sim
