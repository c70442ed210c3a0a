/*
 * Turns a program's help output into data and walks its whole command tree with it.
 * DiscoverCommands() runs each command with --help through RunForHelp() and RunProgram(), parses
 * the output and queues the subcommands it finds. ParseHelp() works line by line, remembering
 * which heading the indented entries belong to.
 */
#include "common/HelpText.h"

#include "common/ChildProcess.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

HelpPage ParseHelp(const std::string& text)
{
    HelpPage page;
    std::istringstream lines(text);
    std::string line;
    std::string part;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            // A blank line ends the part, so indented text after it is ignored until the next
            // heading.
            part.clear();
            continue;
        }
        if (line[0] != ' ') {
            part = line;
            continue;
        }
        std::istringstream entry(line);
        std::string first;
        entry >> first;
        if (part == "Subcommands:") {
            page.subcommands.push_back(first);
        } else if (part == "Options:") {
            // Only the first word holds names: "  -h,--help  Print this" gives "-h" and "--help".
            std::istringstream names(first);
            std::string name;
            while (std::getline(names, name, ','))
                page.options.insert(name);
        }
    }
    const std::size_t codes = text.find("Exit codes:");
    if (codes != std::string::npos) {
        const std::string footer = text.substr(codes, text.find('\n', codes) - codes);
        // A number counts only after a colon or semicolon and before a blank: "Exit codes: 0 done;
        // 2 no file after 3 tries" gives 0 and 2, not 3.
        const std::regex number("[:;] ([0-9]+) ");
        for (std::sregex_iterator it(footer.begin(), footer.end(), number), end; it != end; ++it)
            page.exitCodes.insert(std::stoi((*it)[1]));
    }
    return page;
}

ProgramOutput RunProgram(const std::string& program, const std::vector<std::string>& args)
{
    ChildSetup setup{.argv = {program}, .err = ChildStream::inherit};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        setup.env.Unset(display);
    setup.env.Set("LC_ALL", "C.UTF-8");
    const CommandResult result = RunCommand(setup);
    return {result.output, result.status};
}

ProgramOutput RunForHelp(const std::string& program, std::vector<std::string> words)
{
    words.push_back("--help");
    return RunProgram(program, words);
}

std::string CommandHelp::Path() const
{
    std::string path;
    for (const std::string& word : words)
        path += (path.empty() ? "" : " ") + word;
    return path;
}

std::vector<CommandHelp> DiscoverCommands(const std::string& program)
{
    std::vector<CommandHelp> found;
    // The one empty entry stands for the program itself, where the walk begins.
    std::vector<std::vector<std::string>> pending{{}};
    while (!pending.empty()) {
        const std::vector<std::string> words = pending.back();
        pending.pop_back();
        const ProgramOutput help = RunForHelp(program, words);
        // A wrong exit code is reported but does not stop the walk; what was printed is still
        // parsed.
        EXPECT_EQ(help.exitCode, 0) << program << " " << words.size();
        found.push_back({words, ParseHelp(help.out)});
        const std::vector<std::string>& subcommands = found.back().page.subcommands;
        // `pending` is a stack, so pushing in reverse keeps the listed order: for a and b, b is
        // pushed first, and a with everything below it is visited before b.
        for (auto it = subcommands.rbegin(); it != subcommands.rend(); ++it) {
            std::vector<std::string> longer = words;
            longer.push_back(*it);
            pending.push_back(longer);
        }
    }
    return found;
}
