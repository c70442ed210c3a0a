#include "cli/CommandLine.h"

#include "cli/CommandTable.h"
#include "cli/ExitCodes.h"
#include "cli/UnknownWord.h"

#include "support/Version.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <vector>
#include <utility>

namespace {

CommandLine Refused(std::string complaint)
{
    CommandLine line;
    line.exitCode = kExitUsage;
    line.complaint = std::move(complaint);
    return line;
}

// The footer goes to every command's help, which takes it from its parent when it is added.
void SetFooter(CLI::App& command, const std::string& footer)
{
    command.footer(footer);
    for (CLI::App* sub : command.get_subcommands({}))
        SetFooter(*sub, footer);
}

// Whether `path` is a directory, or one the system cannot even look up (a name too long for
// it): that is left to the command, which says so as it does for the same name in KOBALIN_DIR.
bool MayBeADirectory(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode);
    return errno != ENOENT && errno != ENOTDIR;
}

// A line refused for another reason than an unknown word, or help and version.
CommandLine Unparsed(CLI::App& app, const CLI::ParseError& e, std::ostream& out, std::ostream& err)
{
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        // Not echoed: a stray argument may be a password typed where it does not belong.
        return Refused(
            "kobalin-cli: unexpected argument (not shown, it may hold a password); see kobalin-cli --help\n");
    }
    const int code = app.exit(e, out, err);
    return {{}, code == 0 ? kExitOk : kExitUsage, {}, {}, {}};
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app{"Kobalin: sets up the point-of-sale suite's database connection and master data.", "kobalin-cli"};
    app.set_version_flag("-V,--version", std::string("kobalin-cli ") + KobalinVersion());
    app.require_subcommand(1);
    // The program's own options are taken after the command's words too.
    app.fallthrough();
    CommandLine line;
    app.add_option("--dir", line.dir,
                   "Installation directory holding system.cfg and system.csb "
                   "(default: the directory of this program)");
    app.add_flag("--trace", line.screen.trace,
                 "Write the diagnostic traces to standard error (KOBALIN_TRACE names a file for them instead)");
    app.add_flag("-q,--quiet", line.screen.quiet, "Print only errors: no progress and no line of success");

    CommandArgs args;
    const CliCommand* chosen = nullptr;
    CLI::App* chosenApp = nullptr;
    std::map<std::string, CLI::App*> parsers{{"", &app}};
    std::vector<std::string> dryRunCommands;
    for (const CliCommand& command : CliCommands()) {
        const std::string name = command.name;
        const std::size_t last = name.rfind(' ');
        CLI::App& parent = *parsers.at(last == std::string::npos ? "" : name.substr(0, last));
        CLI::App* sub = parent.add_subcommand(last == std::string::npos ? name : name.substr(last + 1), command.help);
        parsers[name] = sub;
        if (command.options != nullptr)
            command.options(*sub, args);
        if (command.run == nullptr) {
            sub->require_subcommand(1);
            continue;
        }
        if (sub->get_option_no_throw("--dry-run") != nullptr)
            dryRunCommands.push_back(name);
        sub->callback([&chosen, &chosenApp, &command, sub] {
            chosen = &command;
            chosenApp = sub;
        });
    }
    SetFooter(app, ExitCodesFooter(dryRunCommands));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (std::string complaint = UnknownWordComplaint(app, argc, argv); !complaint.empty() && e.get_exit_code() != 0)
            return Refused("kobalin-cli: " + complaint);
        if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
            if (std::string complaint = MissingCommandComplaint(app, argc, argv); !complaint.empty())
                return Refused("kobalin-cli: " + complaint);
        }
        return Unparsed(app, e, out, err);
    }
    if (chosen != nullptr && chosen->refuse != nullptr) {
        if (std::string complaint = chosen->refuse(*chosenApp, args); !complaint.empty())
            return Refused(std::move(complaint));
    }
    if (!line.dir.empty() && !MayBeADirectory(line.dir))
        return Refused("--dir: " + line.dir + " is not a directory\n");
    if (chosen == nullptr) {
        line.exitCode = kExitUsage;
        return line;
    }
    args.configSet.quiet = line.screen.quiet;
    line.job = [chosen, args](const CInstallation& at) { return RunCliCommand(*chosen, at, args); };
    return line;
}
