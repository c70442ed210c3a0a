#pragma once
#include "cli/Commands.h"
#include "settings/CInstallation.h"

#include <span>
#include <string>
#include <vector>

namespace CLI {
class App;
}

// What a command line gave its command, whichever it is.
struct CommandArgs {
    ConfigSetOptions configSet;   // config set
    std::string offeredPassword;  // config set -p: only ever refused
    RunOptions run;               // init, migrate, restore
    bool noSnapshot = false;      // init, migrate, restore: --no-snapshot
    std::string snapshotId;       // undo
    bool allSnapshots = false;    // snapshots
    bool json = false;            // check, snapshots
    std::string table;            // seed
    bool list = false;            // seed
};

// What must hold, or be in place, before a command's function runs.
enum CommandNeeds : unsigned {
    kNeedsNothing = 0,
    kNeedsSettings = 1U << 0,  // a system.cfg that can name a server, checked first (else exit 5)
    kTakesRunLock = 1U << 1,   // its job takes the run lock itself (exit 8 while another run holds it)
    kWatchesCtrlC = 1U << 2,   // Ctrl-C cancels the statement that runs (exit 130)
};

// One command of kobalin-cli. The parser and its help are built from these rows; the operating guide's
// table of commands and the manual page are held to that help by docs_tests.
struct CliCommand {
    const char* name;  // its words: "config set"
    const char* help;
    unsigned needs;  // CommandNeeds
    // Adds its options and arguments to its part of the parser; null: none.
    void (*options)(CLI::App& command, CommandArgs& args);
    // What the parser lets through but the command refuses (the complaint, UTF-8, with its
    // line end), empty when nothing; null: nothing to refuse.
    std::string (*refuse)(const CLI::App& command, const CommandArgs& args);
    // The command; null for a word that only groups others ("config").
    int (*run)(const CInstallation& installation, const CommandArgs& args);
};

// Every command, in the order --help lists them; a group before its own.
std::span<const CliCommand> CliCommands();

// Runs a command after what it needs: the settings checked, the Ctrl-C watch in place.
int RunCliCommand(const CliCommand& command, const CInstallation& installation, const CommandArgs& args);

// The --help footer: every exit code and what it means, then which commands a dry run has.
std::string ExitCodesFooter(const std::vector<std::string>& dryRunCommands);
