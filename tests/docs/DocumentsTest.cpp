// The README, the guides in docs/ and the manual pages' examples as a reader meets them: the
// README short, its quick start on the first screen; every kobalin-cli command line they
// show one the program takes; every link between them leading to a file and a heading there.
#include "common/HelpText.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines of a Markdown text inside its fenced blocks of shell commands, and those outside
// any fenced block.
struct MarkdownParts {
    std::vector<std::string> shell;
    std::vector<std::string> prose;
};

MarkdownParts SplitMarkdown(const std::string& text)
{
    MarkdownParts parts;
    bool inCode = false;
    bool inShell = false;
    for (const std::string& line : Lines(text)) {
        if (line.rfind("```", 0) == 0) {
            inCode = !inCode;
            inShell = inCode && (line == "```sh" || line == "```bash");
        } else if (inShell) {
            parts.shell.push_back(line);
        } else if (!inCode) {
            parts.prose.push_back(line);
        }
    }
    return parts;
}

// The example lines of a manual page (between .EX and .EE of its EXAMPLES), roff escapes
// taken out and continued lines joined.
std::vector<std::string> ManExamples(const std::string& page)
{
    std::vector<std::string> examples;
    bool inExamples = false;
    bool inExample = false;
    std::string pending;
    for (std::string line : Lines(page)) {
        if (line.rfind(".SH ", 0) == 0)
            inExamples = line == ".SH EXAMPLES";
        else if (line == ".EX" || line == ".EE")
            inExample = line == ".EX" && inExamples;
        else if (inExample) {
            line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
            line = std::regex_replace(line, std::regex(R"(\\\(aq)"), "'");
            const bool continued = line.size() >= 2 && line.substr(line.size() - 2) == "\\e";
            pending += continued ? line.substr(0, line.size() - 2) : line;
            if (!continued) {
                examples.push_back(std::regex_replace(pending, std::regex(R"(\\e)"), "\\"));
                pending.clear();
            }
        }
    }
    return examples;
}

// The words after "kobalin-cli" in a shell line, up to a comment, a pipe or a redirection.
std::vector<std::string> CliWords(const std::string& line)
{
    const std::size_t at = line.find("kobalin-cli ");
    std::vector<std::string> words;
    if (at == std::string::npos || (at > 0 && line[at - 1] != ' ' && line[at - 1] != '/'))
        return words;
    std::istringstream in(line.substr(at + 12));
    for (std::string word; in >> word;) {
        if (word == "#" || word == "|" || word == ";" || word == "&&" || word == "||" || word[0] == '>' ||
            word.back() == ';')
            break;
        words.push_back(word);
    }
    return words;
}

class CommandLines {
public:
    CommandLines()
    {
        for (CommandHelp& command : DiscoverCommands(KOBALIN_CLI))
            m_commands.emplace(command.Path(), std::move(command));
    }

    // What is wrong with `kobalin-cli words...`; empty when the program takes it.
    std::string Fault(const std::vector<std::string>& words) const
    {
        const CommandHelp& program = m_commands.at("");
        std::string path;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& word = words[i];
            const CommandHelp& command = m_commands.at(path);
            if (word[0] == '-') {
                const std::string name = word.substr(0, word.find('='));
                if (!command.page.options.contains(name) && !program.page.options.contains(name))
                    return "no option " + name + " of '" + path + "'";
                if (name == "--dir" && name == word)
                    ++i;
                continue;
            }
            const std::string longer = path.empty() ? word : path + " " + word;
            if (!command.page.subcommands.empty()) {
                if (!m_commands.contains(longer))
                    return "no command '" + longer + "'";
                path = longer;
            }
        }
        if (!m_commands.at(path).page.subcommands.empty())
            return "'" + path + "' names no command to run";
        return {};
    }

private:
    std::map<std::string, CommandHelp> m_commands;
};

std::vector<std::string> MarkdownFiles()
{
    std::vector<std::string> files = {"README.md"};
    for (const fs::directory_entry& entry : fs::directory_iterator(SourceFile("docs"))) {
        if (entry.path().extension() == ".md")
            files.push_back("docs/" + entry.path().filename().string());
    }
    return files;
}

TEST(Readme, FitsAFirstReadingWithTheQuickStartOnItsFirstScreen)
{
    const std::vector<std::string> lines = Lines(ReadFileBytes(SourceFile("README.md")));
    EXPECT_LE(lines.size(), 250u);
    const auto heading = std::find(lines.begin(), lines.end(), "## Quick start");
    ASSERT_NE(heading, lines.end());
    const auto open = std::find(heading, lines.end(), "```sh");
    const auto close = std::find(open + (open != lines.end()), lines.end(), "```");
    ASSERT_NE(close, lines.end());
    EXPECT_LE(close - lines.begin(), 30) << "the quick start ends past the first screen";

    // Install, set the connection, check, run and undo, in the order a newcomer takes them.
    const std::string package = "apt-get install ./build/deb/package/kobalin_" KOBALIN_EXPECTED_VERSION "_amd64.deb";
    const std::vector<std::string> steps = {package, "kobalin-cli config set ", "kobalin-cli check", "kobalin-cli init",
                                            "kobalin-cli undo"};
    auto from = open;
    for (const std::string& step : steps) {
        const auto found =
            std::find_if(from, close, [&](const std::string& line) { return line.find(step) != std::string::npos; });
        EXPECT_NE(found, close) << "the quick start lacks, or has out of order: " << step;
        from = found == close ? from : found;
    }
}

// The two commands for a fresh machine are the checkout's own scripts, and CI runs the one
// that tests.
TEST(Readme, FreshMachineCommandsAreTheCheckoutsScripts)
{
    const std::string readme = ReadFileBytes(SourceFile("README.md"));
    for (const char* script : {"scripts/demo", "scripts/test"}) {
        EXPECT_THAT(readme, HasSubstr(std::string("\n") + script + "    # ")) << script;
        const fs::perms perms = fs::status(SourceFile(script)).permissions();
        EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none) << script;
    }
    EXPECT_THAT(ReadFileBytes(SourceFile(".ci/run")), HasSubstr("scripts/test"));
}

TEST(Documents, CommandLinesShownAreOnesTheProgramTakes)
{
    const CommandLines program;
    std::map<std::string, std::vector<std::string>> shown;
    for (const std::string& file : MarkdownFiles())
        shown[file] = SplitMarkdown(ReadFileBytes(SourceFile(file))).shell;
    for (const char* page : {"docs/man/kobalin-cli.1", "docs/man/kobalin.1"})
        shown[page] = ManExamples(ReadFileBytes(SourceFile(page)));

    std::set<std::string> exampled;
    for (const auto& [file, lines] : shown) {
        for (const std::string& line : lines) {
            const std::vector<std::string> words = CliWords(line);
            if (words.empty())
                continue;
            EXPECT_EQ(program.Fault(words), "") << file << ": " << line;
            if (file == "docs/man/kobalin-cli.1") {
                std::string joined;
                for (const std::string& word : words)
                    joined += word + " ";
                exampled.insert(joined);
            }
        }
    }
    // The page's examples: set the connection, check, a dry run, a run, undo, JSON for a script.
    for (const char* use : {"config set ", "check ", "--dry-run ", "init ", "undo ", "--json "}) {
        EXPECT_TRUE(std::any_of(exampled.begin(), exampled.end(),
                                [&](const std::string& words) { return words.find(use) != std::string::npos; }))
            << "kobalin-cli(1) has no example of " << use;
    }
}

TEST(Documents, CommandLineFaultsAreFound)
{
    const CommandLines program;
    const struct {
        std::vector<std::string> words;
        std::string fault;
    } cases[] = {
        {{"init", "--dry-run", "--json"}, ""},
        {{"--dir", "/opt/kobalin", "undo", "20261216-144639-123"}, ""},
        {{"config", "set", "--server", "s", "--password-stdin"}, ""},
        {{"chek"}, "no command 'chek'"},
        {{"config"}, "'config' names no command to run"},
        {{"check", "--all"}, "no option --all of 'check'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(program.Fault(c.words), c.fault) << c.words.front();
}

// A heading's anchor as the Markdown renderer makes it: lower case, blanks to '-', and
// punctuation other than '-' and '_' left out.
std::string Anchor(const std::string& heading)
{
    std::string anchor;
    for (const char c : heading.substr(heading.find(' ') + 1)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || std::isalnum(byte) || c == '-' || c == '_')
            anchor += static_cast<char>(std::tolower(byte));
        else if (c == ' ')
            anchor += '-';
    }
    return anchor;
}

std::set<std::string> AnchorsOf(const std::string& file)
{
    std::set<std::string> anchors;
    for (const std::string& line : SplitMarkdown(ReadFileBytes(file)).prose) {
        if (line.rfind('#', 0) == 0)
            anchors.insert(Anchor(line));
    }
    return anchors;
}

TEST(Documents, LinksLeadToAFileAndAHeadingThere)
{
    const std::regex link(R"(\]\(([^)\s]*)\))");
    for (const std::string& file : MarkdownFiles()) {
        const fs::path dir = fs::path(SourceFile(file)).parent_path();
        for (const std::string& line : SplitMarkdown(ReadFileBytes(SourceFile(file))).prose) {
            for (std::sregex_iterator it(line.begin(), line.end(), link), end; it != end; ++it) {
                const std::string target = (*it)[1];
                if (target.find("://") != std::string::npos)
                    continue;
                const std::size_t hash = target.find('#');
                const fs::path path = hash == 0 ? fs::path(SourceFile(file)) : dir / target.substr(0, hash);
                EXPECT_TRUE(fs::exists(path)) << file << " links to " << target;
                if (hash != std::string::npos && fs::exists(path)) {
                    EXPECT_TRUE(AnchorsOf(path.string()).contains(target.substr(hash + 1)))
                        << file << " links to " << target;
                }
            }
        }
    }
}

// The pages are read where the package installed them: they send the reader to nothing the
// package does not install along with them.
TEST(ManPage, NamesNothingThePackageDoesNotInstall)
{
    for (const char* page : {"docs/man/kobalin-cli.1", "docs/man/kobalin.1"}) {
        std::string text = ReadFileBytes(SourceFile(page));
        text = std::regex_replace(text, std::regex("/usr/share/doc/kobalin/README\\.md\\.gz"), "");
        EXPECT_THAT(text, testing::Not(HasSubstr("README"))) << page;
        EXPECT_THAT(text, testing::Not(HasSubstr("docs/"))) << page;
    }
}

}  // namespace
