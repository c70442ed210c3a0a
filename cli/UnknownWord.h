#pragma once
#include <string>

namespace CLI {
class App;
}

// Names the first word of a refused command line that is neither a command nor an option
// where one is expected, and the nearest that would be ("unknown command 'chek'; did you
// mean 'check'?"), with its line end; a command near none is not repeated, as it may be a
// password typed in the wrong place. Empty when every command and option is known: the
// fault is elsewhere. A value given with '=' is left out of the text.
std::string UnknownWordComplaint(const CLI::App& app, int argc, const char* const* argv);

// For a command line that names a command of commands and stops there ("config"), what the
// commands to choose from are, with its line end; empty for any other line.
std::string MissingCommandComplaint(const CLI::App& app, int argc, const char* const* argv);
