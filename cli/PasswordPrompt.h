#pragma once
#include <optional>
#include <string>

// Asks for a line on the controlling terminal without echoing it. No result when there
// is no terminal or the input ended.
std::optional<std::string> PromptHidden(const std::string& prompt);

// The first line of standard input, without its line end; no result when input is empty.
std::optional<std::string> ReadFirstLine();
