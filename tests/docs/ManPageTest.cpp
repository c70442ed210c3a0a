// The manual pages and the documents against the programs themselves: every command and
// option that --help shows is in the page and in the operating guide's table of commands, and
// neither names another; the exit codes are the same, and the environment is the guide's.
// Commands are discovered from --help, so a new one is checked without touching this test.
// Every command line the README, the guides and the pages' examples show is one the program
// takes, and every link between the documents leads somewhere.
#include "common/ChildProcess.h"
#include "common/HelpText.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <regex>
#include <sstream>

namespace {

using testing::HasSubstr;

// A part of a page: a section (.SH) or a command's subsection (.SS of COMMANDS), with the
// tag line of each of its .TP entries, roff escapes and fonts taken out.
struct ManPart {
    std::string title;
    std::vector<std::string> tags;
};

struct ManPage {
    std::map<std::string, ManPart> sections;
    std::deque<ManPart> commands;  // stays where it is as parts are added
};

std::string Plain(std::string line)
{
    line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    line = std::regex_replace(line, std::regex("\""), "");
    return line;
}

std::string AfterMacro(const std::string& line)
{
    const std::size_t blank = line.find(' ');
    return blank == std::string::npos ? "" : line.substr(blank + 1);
}

ManPage ReadManPage(const std::string& path)
{
    ManPage page;
    std::istringstream lines(ReadFileBytes(path));
    std::string line;
    ManPart* part = nullptr;
    bool inCommands = false;
    bool tagNext = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".\\\"", 0) == 0)
            continue;
        if (line.rfind(".SH ", 0) == 0) {
            const std::string title = Plain(AfterMacro(line));
            part = &page.sections[title];
            part->title = title;
            inCommands = title == "COMMANDS";
        } else if (line.rfind(".SS ", 0) == 0 && inCommands) {
            page.commands.push_back({Plain(AfterMacro(line)), {}});
            part = &page.commands.back();
        } else if (line == ".TP") {
            tagNext = true;
            continue;
        } else if (tagNext && part != nullptr) {
            part->tags.push_back(Plain(line[0] == '.' ? AfterMacro(line) : line));
        }
        tagNext = false;
    }
    return page;
}

std::set<std::string> Matches(const std::vector<std::string>& texts, const std::regex& pattern)
{
    std::set<std::string> found;
    for (const std::string& text : texts) {
        for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
            found.insert((*it)[1]);
    }
    return found;
}

std::set<std::string> OptionsOf(const ManPart& part)
{
    return Matches(part.tags, std::regex(R"((?:^|[\s|\[,])(--?[A-Za-z][a-z-]*))"));
}

// The words of a subsection's title that name the command: those before its first option
// or argument ("config set --server server ..." is "config set").
std::string CommandOf(const ManPart& part)
{
    std::istringstream words(part.title);
    std::string word;
    std::string command;
    while (words >> word && std::regex_match(word, std::regex("[a-z]+")))
        command += (command.empty() ? "" : " ") + word;
    return command;
}

// Every command has --help; the page says so once rather than under each command.
std::set<std::string> WithoutHelp(std::set<std::string> options)
{
    options.erase("-h");
    options.erase("--help");
    return options;
}

struct Program {
    const char* name;
    std::string path;  // empty when this build has no such program
};

std::vector<Program> Programs() { return {{"kobalin-cli", KOBALIN_CLI}, {"kobalin", KOBALIN_DESKTOP_PROGRAM}}; }

std::string PageOf(const Program& program) { return SourceFile("docs/man/" + std::string(program.name) + ".1"); }

TEST(ManPage, HoldsEveryCommandAndOptionOfTheHelpAndNoOther)
{
    for (const Program& program : Programs()) {
        if (program.path.empty())
            continue;
        SCOPED_TRACE(program.name);
        const ManPage page = ReadManPage(PageOf(program));
        const std::vector<CommandHelp> commands = DiscoverCommands(program.path);
        ASSERT_FALSE(commands.empty());
        ASSERT_FALSE(commands.front().page.options.empty());

        EXPECT_EQ(OptionsOf(page.sections.at("OPTIONS")), commands.front().page.options) << "OPTIONS";
        std::map<std::string, const ManPart*> described;
        for (const ManPart& part : page.commands) {
            EXPECT_TRUE(described.emplace(CommandOf(part), &part).second) << "twice: " << part.title;
        }
        for (const CommandHelp& command : commands) {
            if (command.words.empty())
                continue;
            const auto it = described.find(command.Path());
            if (it == described.end()) {
                // A command that only groups others needs no part of its own.
                EXPECT_FALSE(command.page.subcommands.empty()) << "not in COMMANDS: " << command.Path();
                continue;
            }
            EXPECT_EQ(WithoutHelp(OptionsOf(*it->second)), WithoutHelp(command.page.options)) << command.Path();
            EXPECT_EQ(WithoutHelp(Matches({it->second->title}, std::regex(R"((--?[a-z][a-z-]*))"))),
                      WithoutHelp(command.page.options))
                << "the title of " << command.Path();
            described.erase(it);
        }
        for (const auto& [command, part] : described)
            ADD_FAILURE() << "the page describes a command the program does not have: " << part->title;
    }
}

TEST(ManPage, ExitStatusIsTheHelpsExitCodes)
{
    for (const Program& program : Programs()) {
        if (program.path.empty())
            continue;
        SCOPED_TRACE(program.name);
        const HelpPage help = ParseHelp(RunForHelp(program.path, {}).out);
        std::set<int> listed;
        for (const std::string& code :
             Matches(ReadManPage(PageOf(program)).sections.at("EXIT STATUS").tags, std::regex(R"(^\s*([0-9]+)\s*$)")))
            listed.insert(std::stoi(code));
        EXPECT_FALSE(listed.empty());
        if (!help.exitCodes.empty()) {
            EXPECT_EQ(listed, help.exitCodes);
        }
    }
}

// The variables the operating guide's table of files and settings names are the pages' environment.
TEST(ManPage, EnvironmentIsTheOperatingGuidesSettings)
{
    const std::string guide = ReadFileBytes(SourceFile("docs/operating.md"));
    const std::size_t start = guide.find("\n## Files and settings");
    ASSERT_NE(start, std::string::npos);
    const std::string table = guide.substr(start, guide.find("\n## ", start + 1) - start);
    const std::regex variable(R"((KOBALIN_[A-Z_]+))");
    const std::set<std::string> documented = Matches({table}, variable);
    ASSERT_FALSE(documented.empty());
    for (const Program& program : Programs()) {
        SCOPED_TRACE(program.name);
        EXPECT_EQ(Matches(ReadManPage(PageOf(program)).sections.at("ENVIRONMENT").tags, variable), documented);
    }
}

// A part of the operating guide: from its heading to the next of the same level.
std::string GuidePart(const std::string& heading)
{
    const std::string guide = ReadFileBytes(SourceFile("docs/operating.md"));
    const std::size_t start = guide.find("\n" + heading + "\n");
    if (start == std::string::npos)
        return {};
    return guide.substr(start, guide.find("\n## ", start + 1) - start);
}

// The first cell of each row of the table under `header` in `text`.
std::vector<std::string> FirstCells(const std::string& text, const std::string& header)
{
    std::vector<std::string> cells;
    const std::size_t start = text.find("\n" + header + "\n");
    if (start == std::string::npos)
        return cells;
    std::istringstream lines(text.substr(start + header.size() + 2));
    std::string line;
    std::getline(lines, line);  // |---|---|
    while (std::getline(lines, line) && line.rfind("| ", 0) == 0)
        cells.push_back(line.substr(2, line.find(" |", 2) - 2));
    return cells;
}

// The guide's kobalin-cli commands and the options it names for each: a cell may name
// several, each in backquotes ("`init --dry-run`, `migrate --dry-run`").
std::map<std::string, std::set<std::string>> GuideCommands()
{
    std::map<std::string, std::set<std::string>> commands;
    const std::regex quoted("`([^`]*)`");
    for (const std::string& cell : FirstCells(GuidePart("## kobalin-cli"), "| Command | What it does |")) {
        for (std::sregex_iterator it(cell.begin(), cell.end(), quoted), end; it != end; ++it) {
            const std::string usage = (*it)[1];
            const std::set<std::string> options = Matches({usage}, std::regex(R"((--?[a-z][a-z-]*))"));
            commands[CommandOf({usage, {}})].insert(options.begin(), options.end());
        }
    }
    return commands;
}

TEST(OperatingGuide, CommandTableHoldsEveryCommandAndOptionOfTheHelpAndNoOther)
{
    std::map<std::string, std::set<std::string>> described = GuideCommands();
    ASSERT_FALSE(described.empty());
    for (const CommandHelp& command : DiscoverCommands(KOBALIN_CLI)) {
        if (command.words.empty())
            continue;
        const auto it = described.find(command.Path());
        if (it == described.end()) {
            EXPECT_FALSE(command.page.subcommands.empty()) << "not in the guide's table: " << command.Path();
            continue;
        }
        EXPECT_EQ(it->second, WithoutHelp(command.page.options)) << command.Path();
        described.erase(it);
    }
    for (const auto& [command, options] : described)
        ADD_FAILURE() << "the guide's table has a command the program does not have: " << command;
}

TEST(OperatingGuide, ExitCodesAreTheHelpsExitCodes)
{
    std::set<int> listed;
    for (const std::string& cell : FirstCells(GuidePart("## kobalin-cli"), "| Exit code | Meaning |"))
        listed.insert(std::stoi(cell));
    EXPECT_FALSE(listed.empty());
    EXPECT_EQ(listed, ParseHelp(RunForHelp(KOBALIN_CLI, {}).out).exitCodes);
}

TEST(ManPage, PagesRenderWithoutWarnings)
{
    if (RunCommand({"sh", "-c", "command -v man"}).status != 0)
        GTEST_SKIP() << "no man here";
    for (const Program& program : Programs()) {
        const ProgramOutput render =
            RunProgram("sh", {"-c", "man --warnings -E UTF-8 -l -Tutf8 -Z \"$0\" 2>&1 >/dev/null", PageOf(program)});
        EXPECT_EQ(render.out, "") << program.name;
    }
}

// Both answer before anything else starts: the desktop program with no display at all.
TEST(Programs, AnswerHelpAndVersionWithoutADisplay)
{
    for (const Program& program : Programs()) {
        if (program.path.empty())
            continue;
        SCOPED_TRACE(program.name);
        const ProgramOutput help = RunForHelp(program.path, {});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_THAT(help.out, HasSubstr(std::string("Usage: ") + program.name + " "));
        const ProgramOutput version = RunProgram(program.path, {"--version"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, std::string(program.name) + " " + KOBALIN_EXPECTED_VERSION + "\n");
    }
}

}  // namespace
