#pragma once
#include <optional>
#include <string>

// How asking for a hidden line went.
struct PromptAnswer {
    enum Result { entered, noTerminal, cancelled } result;
    std::string text;  // the line, without its line end, when entered
};

// Asks for a line on the controlling terminal without echoing it. Ctrl-C or the end of
// input cancels; the terminal's echo is restored in every case.
PromptAnswer PromptHidden(const std::string& prompt);

// The first line of standard input, without its line end (not echoed when standard input
// is a terminal); no result when input is empty.
std::optional<std::string> ReadFirstLine();
