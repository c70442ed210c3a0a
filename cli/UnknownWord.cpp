#include "cli/UnknownWord.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

std::size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The candidate nearest to `typed` when it is near enough to be what was meant: the first
// that begins with it, or one at most a third of its letters (two at least) away.
std::string Nearest(const std::string& typed, const std::vector<std::string>& candidates)
{
    std::string best;
    std::size_t bestDistance = std::max<std::size_t>(2, typed.size() / 3) + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = EditDistance(typed, candidate);
        const bool prefix = typed.size() >= 2 && candidate.rfind(typed, 0) == 0;
        if ((prefix && bestDistance > 0) || distance < bestDistance) {
            best = candidate;
            bestDistance = prefix ? 0 : distance;
        }
    }
    return best;
}

std::string Complaint(const char* what, const std::string& typed, const std::string& nearest)
{
    std::string text = std::string("unknown ") + what + " '" + typed + "'";
    return text + (nearest.empty() ? "; see kobalin-cli --help\n" : "; did you mean '" + nearest + "'?\n");
}

// An option of the command or of a command it belongs to: those are taken after it too.
const CLI::Option* FindOption(const CLI::App* command, const std::string& name)
{
    for (; command != nullptr; command = command->get_parent()) {
        if (const CLI::Option* option = command->get_option_no_throw(name); option != nullptr)
            return option;
    }
    return nullptr;
}

std::vector<std::string> OptionNames(const CLI::App* command)
{
    std::vector<std::string> names;
    for (; command != nullptr; command = command->get_parent()) {
        for (const CLI::Option* option : command->get_options()) {
            if (option->get_group().empty())
                continue;
            for (const std::string& name : option->get_lnames())
                names.push_back("--" + name);
        }
    }
    return names;
}

std::vector<std::string> SubcommandNames(const CLI::App* command)
{
    std::vector<std::string> names;
    for (const CLI::App* sub : command->get_subcommands({}))
        names.push_back(sub->get_name());
    return names;
}

// Follows the words of the command line to the command they name. `complaint` is set at the
// first word that is neither a command nor an option where one is expected.
struct Walk {
    const CLI::App* command;
    std::string complaint;
};

Walk WalkWords(const CLI::App& app, int argc, const char* const* argv)
{
    const CLI::App* command = &app;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--")
            return {command, {}};
        if (word.size() > 1 && word[0] == '-') {
            // A short option's name is one letter: what follows may be its value ("-pSECRET").
            const std::string name = word[1] == '-' ? word.substr(0, word.find('=')) : word.substr(0, 2);
            const CLI::Option* option = FindOption(command, name);
            if (option == nullptr)
                return {command, Complaint("option", name, Nearest(name, OptionNames(command)))};
            if (option->get_items_expected_max() > 0 && name.size() == word.size())
                ++i;
            continue;
        }
        const std::vector<std::string> subcommands = SubcommandNames(command);
        if (subcommands.empty())
            continue;
        const auto subs = command->get_subcommands([&word](const CLI::App* sub) { return sub->get_name() == word; });
        if (subs.empty()) {
            // Named only when it is a command mistyped: a word near none may be a password.
            const std::string nearest = Nearest(word, subcommands);
            return {command, nearest.empty() ? "unknown command (not shown: it is near none and may be a password); "
                                               "see kobalin-cli --help\n"
                                             : Complaint("command", word, nearest)};
        }
        command = subs.front();
    }
    return {command, {}};
}

// "config set" for the command `config set`; empty for the program itself.
std::string PathOf(const CLI::App* command)
{
    std::string path;
    for (; command->get_parent() != nullptr; command = command->get_parent())
        path = command->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

}  // namespace

std::string UnknownWordComplaint(const CLI::App& app, int argc, const char* const* argv)
{
    return WalkWords(app, argc, argv).complaint;
}

std::string MissingCommandComplaint(const CLI::App& app, int argc, const char* const* argv)
{
    const Walk walk = WalkWords(app, argc, argv);
    const std::vector<std::string> subcommands = SubcommandNames(walk.command);
    if (!walk.complaint.empty() || subcommands.empty())
        return {};
    std::string names;
    for (const std::string& name : subcommands)
        names += (names.empty() ? "" : ", ") + name;
    const std::string path = PathOf(walk.command);
    const std::string help = "kobalin-cli " + (path.empty() ? "" : path + " ") + "--help";
    return (path.empty() ? "a command is needed" : "'" + path + "' needs a command") + ": " + names + "; see " + help +
           "\n";
}
