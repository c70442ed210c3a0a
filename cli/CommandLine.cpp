/*
 * Turns argv into a CommandLine that holds either a job ready to run or the exit code of a run
 * that ends at once. Options are bound to local variables; CLI11 fills them during parse and then
 * calls the chosen command's callback, which copies the values into the job. The copies are needed
 * because the job is called after those locals are gone. Combinations that the tool itself refuses
 * are tested after parsing, and no command is executed here.
 */
#include "cli/CommandLine.h"

#include "cli/Commands.h"
#include "cli/ExitCodes.h"

#include "migrate/MigrationPlan.h"
#include "seed/RestorePlan.h"
#include "support/Version.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <utility>

namespace {

const char kExitCodes[] =
    "Exit codes: 0 done; 1 check found a problem or no such seed section; 2 bad command line; "
    "3 init restored the built-in data instead of migrating; 4 a table could not be filled, or a "
    "database error or the loss of the server's lock stopped the run; "
    "5 no usable system.cfg or server unreachable; 6 input refused, nothing written; "
    "7 system.cfg could not be written; 8 another initialisation is running, nothing changed; "
    "9 no copy of the current data could be kept, nothing changed; "
    "10 the server stopped answering during a COMMIT, its outcome unknown; 11 undo refused, nothing changed; "
    "130 interrupted by Ctrl-C. "
    "With --dry-run, init, migrate and restore end with the code the run would end with, and change nothing.";

// Fills the aggregate by position: no job, the usage exit code, no directory, then the complaint.
// Reordering the members of CommandLine changes what these braces mean.
CommandLine Refused(std::string complaint)
{
    return {{}, kExitUsage, {}, std::move(complaint)};
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app{"Kobalin: sets up the point-of-sale suite's database connection and master data.", "kobalin-cli"};
    app.footer(kExitCodes);
    app.set_version_flag("--version", std::string("kobalin-cli ") + KobalinVersion());
    // Exactly one command is required, so a bare call fails in parse instead of coming back
    // without a job.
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
    // The empty group keeps the option out of the help. It is registered so that a password given
    // this way is recognised and refused below with advice.
    auto* passwordArgument = set->add_option("-p,--password", offeredPassword)->group("");
    set->callback([&] {
        // The copy is made when the callback fires, after parsing has filled setOptions; one taken
        // at registration would hold empty names.
        line.job = [options = setOptions](const CInstallation& at) { return RunConfigSet(at, options); };
    });

    // One set of variables serves init, migrate and restore, which works because a command line
    // can name only one of them.
    RunOptions runOptions;
    bool noSnapshot = false;
    const auto run = [&](const std::string& name, const std::string& description,
                         int (*job)(const CInstallation&, const RunOptions&)) {
        auto* command = app.add_subcommand(name, description);
        command->add_flag("--dry-run", runOptions.dryRun,
                          "Run the statements on the server in transactions that are all rolled back and report, "
                          "per table, the rows now and the rows the run would leave; ends with the run's exit code "
                          "and changes nothing");
        command->add_flag("--no-snapshot", noSnapshot, "Keep no snapshot of the tables before the run");
        // The parameter job is gone once this helper returns, so it is captured by value. The
        // locals of ParseCommandLine can be held by reference, since callbacks fire within parse.
        command->callback([&, job] {
            RunOptions options = runOptions;
            // The flag is negative and the option positive: --no-snapshot gives keepSnapshot
            // false, its absence gives true.
            options.keepSnapshot = !noSnapshot;
            line.job = [job, options](const CInstallation& at) { return job(at, options); };
        });
    };
    run("init", "Initialise the master data: migrate system.csb, or restore the built-in data when that does not "
                "succeed", RunInit);
    static_assert(kMigratedTableCount == 10 && kRestorePlan.size() == 11, "the help counts the tables in words");
    run("migrate", "Copy the ten tables from system.csb in one transaction", RunMigrate);
    run("restore", "Replace the eleven tables with the built-in data", RunRestore);
    std::string snapshotId;
    auto* undo = app.add_subcommand("undo", "Put a snapshot back: the tables as they were before a run (after keeping "
                                            "a snapshot of them as they are now)");
    undo->add_option("ID", snapshotId, "The snapshot to put back (default: the newest of the configured database)");
    undo->callback([&] { line.job = [id = snapshotId](const CInstallation& at) { return RunUndo(at, id); }; });
    bool allSnapshots = false;
    auto* snapshots = app.add_subcommand("snapshots", "List the snapshots of the configured database, newest first");
    snapshots->add_flag("--all", allSnapshots, "List the snapshots of every database");
    snapshots->callback(
        [&] { line.job = [all = allSnapshots](const CInstallation& at) { return RunSnapshots(at, all); }; });
    bool json = false;
    auto* check = app.add_subcommand("check", "Check the server and system.csb without changing anything");
    check->add_flag("--json", json, "Print the findings as one JSON document");
    check->callback([&] { line.job = [json](const CInstallation& at) { return RunCheck(at, json); }; });
    std::string table;
    bool list = false;
    auto* seed = app.add_subcommand("seed", "Print the built-in data, whole or one table's section");
    seed->add_option("TABLE", table, "Table whose section to print");
    seed->add_flag("--list", list, "Print the names of the tables it holds, one a line");
    seed->callback([&] {
        line.job = [table, list](const CInstallation&) { return list ? RunSeedList() : RunSeed(table); };
    });

    // ExtrasError derives from ParseError, so its handler must come first; otherwise the general
    // one would print CLI11's message with the stray argument in it.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError&) {
        // Not echoed: a stray argument may be a password typed where it does not belong.
        return Refused("kobalin-cli: unexpected argument (not shown, it may hold a password); see kobalin-cli --help\n");
    } catch (const CLI::ParseError& e) {
        // Help and version arrive here as exceptions too, with code 0. CLI11's nonzero codes are
        // folded into kExitUsage, so they cannot be mistaken for the tool's own codes.
        const int code = app.exit(e, out, err);
        return {{}, code == 0 ? kExitOk : kExitUsage, {}, {}};
    }
    // Counts whether the option was given, not what it holds, so an empty password is refused as
    // well. The callback has set a job by now, but Refused returns a line without it.
    if (passwordArgument->count() > 0) {
        return Refused("a password is never accepted as an argument (it would show in the process list); "
                       "type it at the prompt or pass it with --password-stdin\n");
    }
    if (list && !table.empty())
        return Refused("seed: --list takes no TABLE\n");
    if (!line.dir.empty() && !std::filesystem::is_directory(line.dir))
        return Refused("--dir: " + line.dir + " is not a directory\n");
    // Without this, a line that parsed but set no job would keep exit code 0 and pass for a
    // success.
    if (!line.job)
        line.exitCode = kExitUsage;
    return line;
}
