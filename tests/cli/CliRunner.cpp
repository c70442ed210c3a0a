/*
 * Starts the command-line tool as a child process, feeds it input and hands back its exit code and
 * output. Both entry points build the argument list with the program first, collect output under a
 * silence limit, and only then ask for the exit code. They differ in who drives the child: one
 * sends all input up front, the other answers prompts as they show.
 */
#include "cli/CliRunner.h"

#include "common/ChildProcess.h"

namespace {

using std::chrono::seconds;

// A run that says nothing for this long has hung: what it said so far is its result.
constexpr seconds kSilenceLimit(60);

// No status within the limit and a negative status both become -1; zero and above pass through.
int ExitCodeOf(ChildProcess& child)
{
    const std::optional<int> status = child.WaitForExit(kSilenceLimit);
    return status && *status >= 0 ? *status : -1;
}

}  // namespace

CliResult RunCli(const CliRun& run)
{
    ChildProcess child({.argv =
                            [&] {
                                std::vector<std::string> argv{KOBALIN_CLI};
                                argv.insert(argv.end(), run.args.begin(), run.args.end());
                                return argv;
                            }(),
                        .env = ChildEnv(run.env),
                        .in = ChildStream::pipe,
                        .out = ChildStream::pipe,
                        .err = ChildStream::pipe,
                        .newSession = true,
                        .uid = run.uid});
    child.Write(run.input);
    child.CloseInput();
    std::function<bool(const ChildOutput&)> watch;
    // A run that sets waitFor must set then as well, since calling an empty std::function throws.
    if (run.waitFor) {
        watch = [&](const ChildOutput& sofar) {
            if (!run.waitFor(sofar.err))
                return false;
            run.then(child.Pid());
            return true;
        };
    }
    const ChildOutput output = child.Collect(kSilenceLimit, watch);
    return {ExitCodeOf(child), output.out, output.err};
}

CliResult RunCliOnTerminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                           const std::vector<std::string>& answers, unsigned short columns)
{
    std::vector<std::string> argv{KOBALIN_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child({.argv = argv, .env = ChildEnv(env), .onTerminal = true, .columns = columns});
    std::size_t answered = 0;
    // Each prompt ends in ": "; answer it once it shows.
    const auto answer = [&](const ChildOutput& sofar) {
        // The output is counted from its start each time, while answered persists between calls.
        // With "User: Password: " and answered at 1, prompts is 2 and only answers[1] is sent.
        std::size_t prompts = 0;
        for (std::size_t at = 0; (at = sofar.out.find(": ", at)) != std::string::npos; at += 2)
            ++prompts;
        while (answered < prompts && answered < answers.size())
            child.Write(answers[answered++] + "\n");
        return answered == answers.size();
    };
    const ChildOutput output = child.Collect(kSilenceLimit, answer);
    return {ExitCodeOf(child), output.out, {}};
}
