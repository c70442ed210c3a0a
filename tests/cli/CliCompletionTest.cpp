// The bash completion of kobalin-cli against the program itself: at every command that
// --help shows, it offers that command's subcommands and long options and nothing else;
// after seed also the tables seed --list names; after --dir, directories.
#include "common/HelpText.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

// What the completion offers when the command line is kobalin-cli followed by `words`, the
// last one being completed.
std::set<std::string> Complete(const std::vector<std::string>& words)
{
    // The word after the script becomes $0, so "$@" starts with the program and COMP_WORDS has it
    // at index 0, as in a real completion. For config s there are three arguments and COMP_CWORD
    // is 2, the index of s. Exit code 9 means the script could not be sourced, 8 that it did not
    // register _kobalin_cli.
    std::vector<std::string> args = {
        "-c",
        "source \"$COMPLETION\" || exit 9; [[ $(complete -p kobalin-cli) == *' -F _kobalin_cli '* ]] || exit 8; "
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _kobalin_cli; printf '%s\\n' \"${COMPREPLY[@]}\"",
        "bash", KOBALIN_CLI};
    args.insert(args.end(), words.begin(), words.end());
    const ProgramOutput run = RunProgram("env", [&] {
        std::vector<std::string> all = {"COMPLETION=" + SourceFile("cli/kobalin-cli.bash"), "bash"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }());
    EXPECT_EQ(run.exitCode, 0);
    std::set<std::string> offered;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // With an empty COMPREPLY, printf still prints one newline. Dropping blank lines makes
        // "nothing offered" an empty set.
        if (!line.empty())
            offered.insert(line);
    }
    return offered;
}

std::set<std::string> Expected(const CommandHelp& command)
{
    std::set<std::string> words(command.page.subcommands.begin(), command.page.subcommands.end());
    for (const std::string& option : command.page.options) {
        // True only when the option starts with --, so short options are left out of the
        // expectation.
        if (option.rfind("--", 0) == 0)
            words.insert(option);
    }
    if (command.Path() == "seed") {
        // The table names come from the program itself, so a new table needs no change here.
        std::istringstream tables(RunProgram(KOBALIN_CLI, {"seed", "--list"}).out);
        for (std::string table; std::getline(tables, table);)
            words.insert(table);
    }
    return words;
}

TEST(CliCompletion, OffersWhatTheHelpOfEachCommandLists)
{
    const std::vector<CommandHelp> commands = DiscoverCommands(KOBALIN_CLI);
    ASSERT_GT(commands.size(), 1u);
    for (const CommandHelp& command : commands) {
        std::vector<std::string> words = command.words;
        // The empty last word stands for a cursor after a space: no prefix narrows the offer, so
        // the full list can be compared.
        words.push_back("");
        EXPECT_EQ(Complete(words), Expected(command)) << "kobalin-cli " << command.Path();
    }
    // Guards against an empty seed --list, which would quietly drop the tables from the
    // expectation. It relies on seed being the last command discovered.
    EXPECT_THAT(Expected(commands.back()), testing::Contains("caipu"));  // seed, the last one listed
}

TEST(CliCompletion, WordsBetweenTheCommands)
{
    TempDir dir;
    // Both names begin with a, but only the directory may be offered after --dir.
    std::filesystem::create_directory(dir.file("alpha"));
    WriteFileBytes(dir.file("abc.txt"), "");
    const std::vector<CommandHelp> commands = DiscoverCommands(KOBALIN_CLI);
    const auto of = [&](const std::string& path) {
        for (const CommandHelp& command : commands) {
            if (command.Path() == path)
                return Expected(command);
        }
        ADD_FAILURE() << "no command " << path;
        return std::set<std::string>{};
    };
    struct Case {
        std::vector<std::string> words;
        std::set<std::string> offered;
    };
    // An option's value is not a command: nothing is offered while the value of --server is being
    // typed, and a server called config does not restart the command path. The path "" stands for
    // kobalin-cli itself, whose words are offered again once --dir has its value.
    const std::vector<Case> cases{
        {{"con"}, {"config"}},
        {{"config", "s"}, {"set", "show"}},
        {{"--dir", dir.file("a")}, {dir.file("alpha")}},
        {{"--dir", dir.path(), ""}, of("")},
        {{"--dir", dir.path(), "config", "set", "--server", ""}, {}},
        {{"config", "set", "--server", "config", "--user", "u", ""}, of("config set")},
        {{"seed", "op"}, {"operator", "opright", "options"}},
        {{"check", "--j"}, {"--json"}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words)
            line += " " + word;
        EXPECT_EQ(Complete(c.words), c.offered) << "kobalin-cli" << line;
    }
}

}  // namespace
