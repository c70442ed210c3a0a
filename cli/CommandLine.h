#pragma once
#include "cli/CTerminalInterface.h"
#include "settings/CInstallation.h"

#include <functional>
#include <ostream>
#include <string>

// What a command line asks kobalin-cli to do, read without running anything.
struct CommandLine {
    std::function<int(const CInstallation&)> job;  // the command; empty when the run ends at once
    int exitCode = 0;                              // the run's exit code when there is no job
    std::string dir;                               // --dir, checked to be a directory; empty when not given
    std::string complaint;                         // UTF-8 text for standard error when the line is refused
    ScreenOptions screen;                          // --trace, --quiet
};

// Reads the arguments. Help and CLI11's own complaints go to `out` and `err` as CLI11
// writes them; the tool's own complaints are left in `complaint`.
CommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
