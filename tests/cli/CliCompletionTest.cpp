// The bash completion of kobalin-cli against the program itself: at every command that
// --help shows, it offers that command's subcommands and long options and nothing else
// (--json of a run only beside --dry-run, which it goes with); after seed also the tables
// seed --list names; after --dir, directories. An option given is not offered again.
#include "cli/Completion.h"
#include "common/HelpText.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::set<std::string> Expected(const CommandHelp& command)
{
    std::set<std::string> words(command.page.subcommands.begin(), command.page.subcommands.end());
    for (const std::string& option : command.page.options) {
        if (option.rfind("--", 0) == 0)
            words.insert(option);
    }
    if (words.contains("--dry-run"))
        words.erase("--json");
    if (command.Path() == "seed") {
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
    std::filesystem::create_directory(dir.file("alpha"));
    WriteFileBytes(dir.file("abc.txt"), "");
    const std::vector<CommandHelp> commands = DiscoverCommands(KOBALIN_CLI);
    // What `of(path)` offers, less the options `given`.
    const auto of = [&](const std::string& path, const std::set<std::string>& given = {}) {
        for (const CommandHelp& command : commands) {
            if (command.Path() == path) {
                std::set<std::string> words = Expected(command);
                for (const std::string& word : given)
                    words.erase(word);
                return words;
            }
        }
        ADD_FAILURE() << "no command " << path;
        return std::set<std::string>{};
    };
    struct Case {
        std::vector<std::string> words;
        std::set<std::string> offered;
    };
    const std::vector<Case> cases{
        {{"con"}, {"config"}},
        {{"config", "s"}, {"set", "show"}},
        {{"--dir", dir.file("a")}, {dir.file("alpha")}},
        {{"--dir", dir.path(), ""}, of("", {"--dir"})},
        {{"--dir", dir.path(), "config", "set", "--server", ""}, {}},
        {{"config", "set", "--server", "config", "--user", "u", ""}, of("config set", {"--server", "--user"})},
        {{"seed", "op"}, {"operator", "opright", "options"}},
        {{"check", "--j"}, {"--json"}},
        // Given once, an option is not offered again, nor its short form's long one.
        {{"check", "--json", ""}, {"--help"}},
        {{"snapshots", "--json", "--a"}, {"--all"}},
        {{"--trace", "-q", ""}, of("", {"--trace", "--quiet"})},
        {{"--dir=" + dir.path(), ""}, of("", {"--dir"})},
        // --json of a run goes with --dry-run.
        {{"init", "--"}, {"--dry-run", "--no-snapshot", "--help"}},
        {{"restore", "--dry-run", "--"}, {"--json", "--no-snapshot", "--help"}},
        {{"migrate", "--json", "--"}, {"--dry-run", "--no-snapshot", "--help"}},
        // seed takes one table, or --list and none.
        {{"seed", "caipu", ""}, {"--help"}},
        {{"seed", "--list", ""}, {"--help"}},
        // undo: no snapshot ids where no system.cfg names a database.
        {{"--dir", dir.path(), "undo", ""}, {"--help"}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words)
            line += " " + word;
        EXPECT_EQ(Complete(c.words), c.offered) << "kobalin-cli" << line;
    }
}

}  // namespace
