/*
 * Runs bash as a child process that sources the completion script, calls its function directly and
 * prints the candidates, which come back as a set without order or duplicates.
 */
#include "cli/Completion.h"

#include "common/HelpText.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>

#include <sstream>

std::set<std::string> Complete(const std::vector<std::string>& words)
{
    // The second "bash" becomes $0, so "$@" starts at the program: with one word after it, $# is 2
    // and COMP_CWORD is 1.
    std::vector<std::string> args = {
        "COMPLETION=" + SourceFile("cli/kobalin-cli.bash"),
        "bash",
        "-c",
        std::string(
            "source \"$COMPLETION\" || exit 9; [[ $(complete -p kobalin-cli) == *' -F _kobalin_cli '* ]] || exit 8; ") +
            "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _kobalin_cli; printf '%s\\n' \"${COMPREPLY[@]}\"",
        "bash",
        KOBALIN_CLI};
    args.insert(args.end(), words.begin(), words.end());
    const ProgramOutput run = RunProgram("env", args);
    EXPECT_EQ(run.exitCode, 0);
    std::set<std::string> offered;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // With no candidates printf still prints one blank line, which must not count as an offer.
        if (!line.empty())
            offered.insert(line);
    }
    return offered;
}
