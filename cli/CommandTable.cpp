#include "cli/CommandTable.h"

#include "cli/CInterruptWatch.h"
#include "cli/CfgReport.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "migrate/MigrationPlan.h"
#include "seed/RestorePlan.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace {

// CLI11 keeps references to the fields of args and writes them during parse, so args must stay
// alive and in place until then. The same holds for the other functions here that add options.
void ConfigSetOptionsOf(CLI::App& command, CommandArgs& args)
{
    ConfigSetOptions& set = args.configSet;
    command.add_option("--server", set.server, "Server name")->required();
    command.add_option("--database", set.database, "Database name")->required();
    command.add_option("--user", set.user, "User name")->required();
    command.add_flag("--password-stdin", set.passwordStdin, "Read the password from the first line of standard input");
    // Hidden: taken only to be refused, below.
    command.add_option("-p,--password", args.offeredPassword)->group("");
}

// Asks how often the option was given, so an empty password is refused too. The lookup throws for
// an unregistered name, so this function belongs in the same row as ConfigSetOptionsOf.
std::string PasswordOffered(const CLI::App& command, const CommandArgs&)
{
    if (command.get_option("--password")->count() == 0)
        return {};
    return "a password is never accepted as an argument (it would show in the process list); "
           "type it at the prompt or pass it with --password-stdin\n";
}

void RunOptionsOf(CLI::App& command, CommandArgs& args)
{
    command.add_flag("--dry-run", args.run.dryRun,
                     "Run the statements on the server in transactions that are all rolled back and report, "
                     "per table, the rows now and the rows the run would leave; ends with the run's exit code "
                     "and changes nothing");
    command.add_flag("--no-snapshot", args.noSnapshot, "Keep no snapshot of the tables before the run");
    command.add_flag("--json", args.run.json, "With --dry-run: print the report as one JSON document");
}

// Refuses --json alone; --dry-run alone, both together or neither give an empty complaint.
std::string JsonWithoutDryRun(const CLI::App&, const CommandArgs& args)
{
    return args.run.json && !args.run.dryRun ? "--json goes with --dry-run: a run itself reports as it goes\n" : "";
}

// The flag is stored apart in noSnapshot and turned round here for the three commands that offer
// it. Passing args.run directly would ignore --no-snapshot.
RunOptions RunOptionsFrom(const CommandArgs& args)
{
    RunOptions options = args.run;
    options.keepSnapshot = !args.noSnapshot;
    return options;
}

void UndoOptionsOf(CLI::App& command, CommandArgs& args)
{
    command.add_option("ID", args.snapshotId,
                       "The snapshot to put back (default: the newest of the configured database)");
}

void SnapshotsOptionsOf(CLI::App& command, CommandArgs& args)
{
    command.add_flag("--all", args.allSnapshots, "List the snapshots of every database");
    command.add_flag("--json", args.json, "Print the list as one JSON document");
}

void CheckOptionsOf(CLI::App& command, CommandArgs& args)
{
    command.add_flag("--json", args.json, "Print the findings as one JSON document");
}

void SeedOptionsOf(CLI::App& command, CommandArgs& args)
{
    command.add_option("TABLE", args.table, "Table whose section to print");
    command.add_flag("--list", args.list, "Print the names of the tables it holds, one a line");
}

std::string ListWithTable(const CLI::App&, const CommandArgs& args)
{
    return args.list && !args.table.empty() ? "seed: --list takes no TABLE\n" : "";
}

constexpr unsigned kRun = kNeedsSettings | kTakesRunLock | kWatchesCtrlC;
static_assert(kMigratedTableCount == 10 && kRestorePlan.size() == 11, "the help counts the tables in words");

constexpr CliCommand kCommands[] = {
    {"config", "Show or set the database connection in system.cfg", kNeedsNothing, nullptr, nullptr, nullptr},
    {"config show", "Print the four settings, the password masked", kNeedsNothing, nullptr, nullptr,
     [](const CInstallation& at, const CommandArgs&) { return RunConfigShow(at); }},
    {"config set", "Write the connection; the password is asked twice on the terminal without echo", kNeedsNothing,
     ConfigSetOptionsOf, PasswordOffered,
     [](const CInstallation& at, const CommandArgs& args) { return RunConfigSet(at, args.configSet); }},
    {"init", "Initialise the master data: migrate system.csb, or restore the built-in data when that does not succeed",
     kRun, RunOptionsOf, JsonWithoutDryRun,
     [](const CInstallation& at, const CommandArgs& args) { return RunInit(at, RunOptionsFrom(args)); }},
    {"migrate", "Copy the ten tables from system.csb in one transaction", kRun, RunOptionsOf, JsonWithoutDryRun,
     [](const CInstallation& at, const CommandArgs& args) { return RunMigrate(at, RunOptionsFrom(args)); }},
    {"restore", "Replace the eleven tables with the built-in data", kRun, RunOptionsOf, JsonWithoutDryRun,
     [](const CInstallation& at, const CommandArgs& args) { return RunRestore(at, RunOptionsFrom(args)); }},
    {"undo",
     "Put a snapshot back: the tables as they were before a run (after keeping a snapshot of them as they are now)",
     kRun, UndoOptionsOf, nullptr,
     [](const CInstallation& at, const CommandArgs& args) { return RunUndo(at, args.snapshotId); }},
    {"snapshots", "List the snapshots of the configured database, newest first", kNeedsNothing, SnapshotsOptionsOf,
     nullptr,
     [](const CInstallation& at, const CommandArgs& args) { return RunSnapshots(at, args.allSnapshots, args.json); }},
    {"check", "Check the server and system.csb without changing anything", kNeedsNothing, CheckOptionsOf, nullptr,
     [](const CInstallation& at, const CommandArgs& args) { return RunCheck(at, args.json); }},
    {"seed", "Print the built-in data, whole or one table's section", kNeedsNothing, SeedOptionsOf, ListWithTable,
     [](const CInstallation&, const CommandArgs& args) { return args.list ? RunSeedList() : RunSeed(args.table); }},
};

// A job never runs on a system.cfg that cannot name its server, and Ctrl-C is watched from
// before the run lock is taken: its connect may wait on a server too.
constexpr bool RunLockNeedsItsWatchAndSettings()
{
    // A row with needs 7 passes, since 7 & 5 is 5. With 3, lock and settings but no watch, 3 & 5
    // is 1 and the result is false, which stops the build. Rows without the lock bit are not
    // tested.
    for (const CliCommand& command : kCommands) {
        if ((command.needs & kTakesRunLock) != 0 &&
            (command.needs & (kNeedsSettings | kWatchesCtrlC)) != (kNeedsSettings | kWatchesCtrlC))
            return false;
    }
    return true;
}
static_assert(RunLockNeedsItsWatchAndSettings());

// Says what is wrong with a system.cfg that cannot name a server; the driver would fill the
// gaps from its own defaults (the PG* environment for psqlODBC) and reach another database.
bool SettingsUsable(const CInstallation& installation)
{
    const CfgCheck check = installation.CheckCfg();
    if (check.Usable())
        return true;
    // The consequence goes between the problem and the remedy. For a missing file it is left out,
    // so the line goes straight on to how to create one.
    PrintErr(CfgProblemLine(installation, check, check.status == CfgCheck::missing ? "" : "; nothing was changed") +
             "\n");
    return false;
}

// An installation directory whose name the system cannot take (too long as a whole, or in
// one part) is said to be so without repeating it: it may be thousands of bytes long.
bool DirNameUsable(const CInstallation& installation)
{
    struct stat status {};
    if (::stat(installation.CfgPath().c_str(), &status) == 0 || errno != ENAMETOOLONG)
        return true;
    PrintErr("the name of the installation directory (" + std::to_string(installation.Dir().size()) +
             " bytes) is too long for the system; nothing was changed\n");
    return false;
}

}  // namespace

std::span<const CliCommand> CliCommands() { return kCommands; }

int RunCliCommand(const CliCommand& command, const CInstallation& installation, const CommandArgs& args)
{
    if (!DirNameUsable(installation))
        return kExitNoServer;
    if ((command.needs & kNeedsSettings) != 0 && !SettingsUsable(installation))
        return kExitNoServer;
    if ((command.needs & kNeedsSettings) != 0)
        WarnOfPassedOverTimeLimits(installation);
    std::optional<CInterruptWatch> watch;
    if ((command.needs & kWatchesCtrlC) != 0)
        watch.emplace();
    return command.run(installation, args);
}

std::string ExitCodesFooter(const std::vector<std::string>& dryRunCommands)
{
    std::string footer = "Exit codes:";
    // A space before the first entry and "; " before later ones, so nothing trails the list.
    const char* separator = " ";
    for (const ExitCodeMeaning& entry : kExitCodeMeanings) {
        footer += separator + std::to_string(entry.code) + " " + entry.meaning;
        separator = "; ";
    }
    footer += ". With --dry-run, ";
    // Joins the names as prose: init, migrate, restore becomes "init, migrate and restore", two
    // names get only "and", and one stands by itself. The sentence needs at least one name as its
    // subject.
    for (std::size_t i = 0; i < dryRunCommands.size(); ++i)
        footer += (i == 0 ? "" : i + 1 == dryRunCommands.size() ? " and " : ", ") + dryRunCommands[i];
    return footer + " end with the code the run would end with, and change nothing.";
}
