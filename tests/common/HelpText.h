#pragma once
#include <set>
#include <string>
#include <vector>

// A program's --help as its command-line parser prints it: "Options:" and "Subcommands:"
// parts of two-space-indented entries, and an "Exit codes:" line.
struct HelpPage {
    std::set<std::string> options;         // each name of each option: "-h", "--help", "--dir"
    std::vector<std::string> subcommands;  // in the order listed
    std::set<int> exitCodes;
};

HelpPage ParseHelp(const std::string& text);

// Runs a program with no display and a UTF-8 locale; its standard output and exit code.
struct ProgramOutput {
    std::string out;
    int exitCode = -1;
};
ProgramOutput RunProgram(const std::string& program, const std::vector<std::string>& args);
// `program words... --help`
ProgramOutput RunForHelp(const std::string& program, std::vector<std::string> words);

// Every command of a program, found by following the subcommands of each --help, depth
// first; the program itself is the command with no words.
struct CommandHelp {
    std::vector<std::string> words;  // e.g. {"config", "set"}
    HelpPage page;
    std::string Path() const;  // the words joined by blanks
};
std::vector<CommandHelp> DiscoverCommands(const std::string& program);
