#include "cli/CommandLine.h"

#include "cli/Commands.h"
#include "cli/ExitCodes.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <utility>

namespace {

const char kExitCodes[] =
    "Exit codes: 0 done; 1 check found a problem or no such seed section; 2 bad command line; "
    "3 init restored the built-in data instead of migrating; 4 a table could not be filled; "
    "5 no usable system.cfg or server unreachable; 6 input refused, nothing written; "
    "7 system.cfg could not be written; 8 another initialisation is running, nothing changed; "
    "9 no copy of the current data could be kept, nothing changed; 10 undo refused, nothing changed; "
    "130 interrupted by Ctrl-C.";

CommandLine Refused(std::string complaint)
{
    return {{}, kExitUsage, {}, std::move(complaint)};
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app{"Kobalin: sets up the point-of-sale suite's database connection and master data.", "kobalin-cli"};
    app.footer(kExitCodes);
    app.require_subcommand(1);
    CommandLine line;
    app.add_option("--dir", line.dir, "Installation directory holding system.cfg and system.csb "
                                      "(default: the directory of this program)");

    auto* config = app.add_subcommand("config", "Show or set the database connection in system.cfg");
    config->require_subcommand(1);
    config->add_subcommand("show", "Print the four settings, the password masked")->callback([&] {
        line.job = RunConfigShow;
    });
    ConfigSetOptions setOptions;
    std::string offeredPassword;
    auto* set = config->add_subcommand(
        "set", "Write the connection; the password is asked twice on the terminal without echo");
    set->add_option("--server", setOptions.server, "Server name")->required();
    set->add_option("--database", setOptions.database, "Database name")->required();
    set->add_option("--user", setOptions.user, "User name")->required();
    set->add_flag("--password-stdin", setOptions.passwordStdin, "Read the password from the first line of standard input");
    auto* passwordArgument = set->add_option("-p,--password", offeredPassword)->group("");
    set->callback([&] {
        line.job = [options = setOptions](const CInstallation& at) { return RunConfigSet(at, options); };
    });

    bool noSnapshot = false;
    const char* noSnapshotHelp = "Keep no snapshot of the tables before the run";
    auto* init = app.add_subcommand("init", "Initialise the master data: migrate system.csb, or restore the built-in "
                                            "data when that does not succeed");
    auto* migrate = app.add_subcommand("migrate", "Copy the ten tables from system.csb in one transaction");
    auto* restore = app.add_subcommand("restore", "Replace the eleven tables with the built-in data");
    for (auto [command, run] : {std::pair{init, &RunInit}, std::pair{migrate, &RunMigrate}, std::pair{restore, &RunRestore}}) {
        command->add_flag("--no-snapshot", noSnapshot, noSnapshotHelp);
        command->callback([&line, &noSnapshot, run = run] {
            line.job = [run, keep = !noSnapshot](const CInstallation& at) { return run(at, keep); };
        });
    }
    std::string snapshotId;
    auto* undo = app.add_subcommand("undo", "Put a snapshot back: the tables as they were before a run (after keeping "
                                            "a snapshot of them as they are now)");
    undo->add_option("ID", snapshotId, "The snapshot to put back (default: the newest of the configured database)");
    undo->callback([&] { line.job = [id = snapshotId](const CInstallation& at) { return RunUndo(at, id); }; });
    bool allSnapshots = false;
    auto* snapshots = app.add_subcommand("snapshots", "List the snapshots of the configured database, newest first");
    snapshots->add_flag("--all", allSnapshots, "List the snapshots of every database");
    snapshots->callback([&] { line.job = [all = allSnapshots](const CInstallation& at) { return RunSnapshots(at, all); }; });
    app.add_subcommand("check", "Check the server and system.csb without changing anything")->callback([&] {
        line.job = RunCheck;
    });
    std::string table;
    auto* seed = app.add_subcommand("seed", "Print the built-in data, whole or one table's section");
    seed->add_option("TABLE", table, "Table whose section to print");
    seed->callback([&] { line.job = [table](const CInstallation&) { return RunSeed(table); }; });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError&) {
        // Not echoed: a stray argument may be a password typed where it does not belong.
        return Refused("kobalin-cli: unexpected argument (not shown, it may hold a password); see kobalin-cli --help\n");
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, out, err);
        return {{}, code == 0 ? kExitOk : kExitUsage, {}, {}};
    }
    if (passwordArgument->count() > 0) {
        return Refused("a password is never accepted as an argument (it would show in the process list); "
                       "type it at the prompt or pass it with --password-stdin\n");
    }
    if (!line.dir.empty() && !std::filesystem::is_directory(line.dir))
        return Refused("--dir: " + line.dir + " is not a directory\n");
    if (!line.job)
        line.exitCode = kExitUsage;
    return line;
}
