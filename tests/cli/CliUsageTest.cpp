// kobalin-cli without a database: the command line, the settings file and the seed text.
#include "cli/CliRunner.h"
#include "jobs/CRunLock.h"
#include "settings/Settings.h"
#include "support/CDiskObject.h"
#include "common/BrokenCfg.h"
#include "common/ChildProcess.h"
#include "common/GbkText.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

namespace {

using testing::HasSubstr;
using testing::Not;

// Runs the kobalin-cli program as a user would and judges it by exit code, standard output,
// standard error and the system.cfg it leaves behind. GoogleTest builds a new fixture for each
// test, so m_dir starts fresh and no settings file carries over from one test to the next. Most
// tests go through Run; those that need a terminal, another user, another directory or KOBALIN_DIR
// call the runners directly and must pass the directory themselves. Settings are often written or
// read back with the program's own WriteSettings and ReadSettings, so both ends of the file format
// are exercised.
class CliUsage : public testing::Test {
protected:
    // Puts --dir in front of the command, so {"config", "show"} runs as --dir <m_dir> config show.
    // The arguments are taken by value, which lets a caller reuse its list after the call. The
    // fixed UTF-8 locale is what allows tests to compare Chinese text with the literals in this
    // source.
    CliResult Run(std::vector<std::string> args, const std::string& input = "")
    {
        args.insert(args.begin(), {"--dir", m_dir.path()});
        return RunCli({args, {{"LC_ALL", "C.UTF-8"}}, input, {}, {}});
    }
    bool CfgExists() { return CDiskObject().FileExists(m_dir.file("system.cfg")) == 1; }
    TempDir m_dir;
};

TEST_F(CliUsage, EveryCommandHasHelp)
{
    // The directory holds no system.cfg here, so help has to be answered before a command looks
    // for its settings.
    const std::vector<std::vector<std::string>> commands =
        {{"--help"},         {"config", "--help"},  {"config", "show", "--help"}, {"config", "set", "--help"},
         {"init", "--help"}, {"migrate", "--help"}, {"restore", "--help"},        {"check", "--help"},
         {"seed", "--help"}, {"undo", "--help"},    {"snapshots", "--help"}};
    for (const auto& command : commands) {
        const CliResult r = Run(command);
        EXPECT_EQ(r.exitCode, 0) << command.front();
        EXPECT_THAT(r.out, HasSubstr("Usage")) << command.front();
    }
    EXPECT_THAT(Run({"--help"}).out, HasSubstr("Exit codes"));
    // The blank after --password matters: without it the pattern would also match
    // --password-stdin, which is a real option of this command.
    EXPECT_THAT(Run({"config", "set", "--help"}).out, Not(HasSubstr("--password ")));
}

TEST_F(CliUsage, BadCommandLinesAreUsageErrors)
{
    // The empty list still passes --dir, so it stands for a command line with options but no
    // command. The others are an unknown word, a group without its subcommand, missing required
    // options, one argument too many, and an option that init does not take.
    const std::vector<std::vector<std::string>> cases =
        {{}, {"frobnicate"}, {"config"}, {"config", "set", "--server", "s"}, {"seed", "a", "b"}, {"init", "--json"}};
    for (const auto& args : cases) {
        const CliResult r = Run(args);
        // front() on an empty vector is undefined, hence the substitute label for the first case.
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "(none)" : args.front());
        EXPECT_FALSE(r.err.empty());
    }
    // Run would add the fixture's own --dir, so this calls RunCli directly with a path that was
    // not created.
    const CliResult missingDir = RunCli({{"--dir", m_dir.file("nowhere"), "seed"}, {}, "", {}, {}});
    EXPECT_EQ(missingDir.exitCode, 2);
    EXPECT_THAT(missingDir.err, HasSubstr("not a directory"));
}

// A mistyped word is named with the word it was nearest to; a value given with '=' is not
// repeated, nor a command near none.
TEST_F(CliUsage, UnknownWordsAreNamedWithTheNearestCommandOrOption)
{
    // Each complaint is the whole of standard error, line feed included. Comparing for equality
    // rather than searching also shows that nothing more was printed, such as the value after
    // --pasword=.
    const struct {
        std::vector<std::string> args;
        std::string complaint;
    } cases[] = {
        {{"chek"}, "kobalin-cli: unknown command 'chek'; did you mean 'check'?\n"},
        {{"snapshot"}, "kobalin-cli: unknown command 'snapshot'; did you mean 'snapshots'?\n"},
        {{"frobnicate"},
         "kobalin-cli: unknown command (not shown: it is near none and may be a password); see kobalin-cli --help\n"},
        {{"config", "sho"}, "kobalin-cli: unknown command 'sho'; did you mean 'show'?\n"},
        {{"--quiet", "restor"}, "kobalin-cli: unknown command 'restor'; did you mean 'restore'?\n"},
        {{"check", "--jsn"}, "kobalin-cli: unknown option '--jsn'; did you mean '--json'?\n"},
        {{"init", "--dry-rn"}, "kobalin-cli: unknown option '--dry-rn'; did you mean '--dry-run'?\n"},
        {{"--versoin"}, "kobalin-cli: unknown option '--versoin'; did you mean '--version'?\n"},
        {{"seed", "--tarce"}, "kobalin-cli: unknown option '--tarce'; did you mean '--trace'?\n"},
        {{"config", "set", "--server", "s", "--database", "d", "--user", "u", "--pasword=hunter2"},
         "kobalin-cli: unknown option '--pasword'; see kobalin-cli --help\n"},
        // A command of commands with none of them: which there are.
        {{"config"}, "kobalin-cli: 'config' needs a command: show, set; see kobalin-cli config --help\n"},
        {{"--quiet", "config", "--trace"},
         "kobalin-cli: 'config' needs a command: show, set; see kobalin-cli config --help\n"},
        {{"--trace"},
         "kobalin-cli: a command is needed: config, init, migrate, restore, undo, snapshots, check, seed; see "
         "kobalin-cli --help\n"},
    };
    for (const auto& c : cases) {
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.front();
        EXPECT_EQ(r.err, c.complaint);
        // Complaints belong on standard error alone, so a script reading standard output gets
        // nothing it could mistake for a result.
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CliUsage, PasswordIsNeverTakenFromTheArguments)
{
    for (const char* option : {"--password", "-p"}) {
        // Server, database and user are all given, so the password option is the only thing left
        // to refuse.
        const CliResult r =
            Run({"config", "set", "--server", "s", "--database", "d", "--user", "u", option, "hunter2"});
        EXPECT_EQ(r.exitCode, 2) << option;
        EXPECT_THAT(r.err, HasSubstr("never accepted as an argument"));
        // Joining both streams lets one check cover them; the word must appear in neither.
        EXPECT_THAT(r.err + r.out, Not(HasSubstr("hunter2")));
        EXPECT_FALSE(CfgExists());
    }
}

// A password typed where it does not belong is not repeated in the complaint.
TEST_F(CliUsage, StrayArgumentsAreNotEchoed)
{
    // Four ways a password can land in the wrong place: as an extra word, as the value of an
    // unknown option, after an option on a command that has none, and as the command itself.
    const std::vector<std::vector<std::string>> cases = {
        {"config", "set", "--server", "s", "--database", "d", "--user", "u", "hunter2"},
        {"config", "set", "--server", "s", "--database", "d", "--user", "u", "--pwd=hunter2"},
        {"init", "--password", "hunter2"},
        {"hunter2"},
    };
    for (const auto& args : cases) {
        const CliResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_FALSE(r.err.empty());
        EXPECT_THAT(r.err + r.out, Not(HasSubstr("hunter2"))) << args.back();
    }
    EXPECT_FALSE(CfgExists());
}

TEST_F(CliUsage, ConfigSetFromStandardInputAndShowMasksThePassword)
{
    // Input is trimmed only at its ends: " POS01 " becomes "POS01" and "  s3cret;{x}  " becomes
    // "s3cret;{x}", with the semicolon and braces kept. Only the first line of standard input is
    // the password.
    const CliResult set =
        Run({"config", "set", "--server", " POS01 ", "--database", "餐饮", "--user", "sa", "--password-stdin"},
            "  s3cret;{x}  \nignored second line\n");
    ASSERT_EQ(set.exitCode, 0) << set.err;
    // The command line is UTF-8 but the file holds GBK, so the database name is expected in its
    // converted form.
    EXPECT_EQ(ReadSettings(m_dir.file("system.cfg")), (ConnectionSettings{"POS01", Gbk("餐饮"), "sa", "s3cret;{x}"}));

    const CliResult show = Run({"config", "show"});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_THAT(show.out, HasSubstr("server:   POS01\n"));
    // Here the name has made the way back, from GBK in the file to UTF-8 on the terminal.
    EXPECT_THAT(show.out, HasSubstr("database: 餐饮\n"));
    // Eight asterisks stand for a password of ten characters, so the mask does not give away the
    // length.
    EXPECT_THAT(show.out, HasSubstr("password: ********\n"));
    EXPECT_THAT(show.out, Not(HasSubstr("s3cret")));
}

TEST_F(CliUsage, ConfigShowWithoutTheFile)
{
    const CliResult r = Run({"config", "show"});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_THAT(r.err, HasSubstr("system.cfg does not exist"));
    // Showing settings must not create the file as a side effect.
    EXPECT_FALSE(CfgExists());
}

TEST_F(CliUsage, ConfigSetAsksTwiceOnTheTerminal)
{
    // RunCliOnTerminal does not go through Run, so --dir is spelled out here.
    const std::vector<std::string> args = {"--dir", m_dir.path(), "config", "set",    "--server",
                                           "srv",   "--database", "db",     "--user", "u"};
    // The two entries differ only in the case of one letter, which must count as a mismatch. On a
    // terminal the messages are looked for in out, since both streams end up on the same screen.
    const CliResult differ = RunCliOnTerminal(args, {{"LC_ALL", "C.UTF-8"}}, {"abc", "Abc"});
    EXPECT_EQ(differ.exitCode, 6);
    EXPECT_THAT(differ.out, HasSubstr("两次密码输入不一致!"));
    EXPECT_THAT(differ.out, Not(HasSubstr("abc")));  // typed without echo
    EXPECT_FALSE(CfgExists());

    // Ctrl-C or Ctrl-D at a prompt: nothing written, and no complaint about a missing terminal.
    for (const char* key : {"\x03", "\x04"}) {
        // The key comes at the second prompt, after a complete first entry, so one password alone
        // must not be enough to save.
        const CliResult cancelled = RunCliOnTerminal(args, {{"LC_ALL", "C.UTF-8"}}, {"abc", key});
        EXPECT_EQ(cancelled.exitCode, 6) << cancelled.out;
        EXPECT_THAT(cancelled.out, HasSubstr("no password entered"));
        EXPECT_FALSE(CfgExists());
    }

    // Both entries are trimmed before they are compared: "abc " and " abc" each become "abc", so
    // they agree and that is what is stored.
    const CliResult same = RunCliOnTerminal(args, {{"LC_ALL", "C.UTF-8"}}, {"abc ", " abc"});
    EXPECT_EQ(same.exitCode, 0) << same.out;
    EXPECT_EQ(ReadSettings(m_dir.file("system.cfg")).password, "abc");
}

TEST_F(CliUsage, ConfigSetWithoutTerminalOrInput)
{
    // With neither a terminal nor --password-stdin there is nowhere to ask, which is a usage error
    // (2), and the message names the option that helps.
    const CliResult r = Run({"config", "set", "--server", "s", "--database", "d", "--user", "u"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, HasSubstr("--password-stdin"));
    // Standard input ends here before any line, which is an input error (6). That differs from an
    // empty line, which ConfigSetRefusesWhatTheFileCannotHold accepts as an empty password.
    const CliResult empty =
        Run({"config", "set", "--server", "s", "--database", "d", "--user", "u", "--password-stdin"});
    EXPECT_EQ(empty.exitCode, 6);
    EXPECT_THAT(empty.err, HasSubstr("no password line on standard input"));
    EXPECT_FALSE(CfgExists());
}

// A run reads system.cfg once, at its start: while one holds the installation's lock,
// config set is refused, before it asks for a password, and the file stays as it was.
TEST_F(CliUsage, ConfigSetIsRefusedWhileARunHoldsTheInstallationsLock)
{
    const std::string cfg = m_dir.file("system.cfg");
    ASSERT_EQ(WriteSettings(cfg, ConnectionSettings{"localhost", m_dir.file("server.db"), "", "old"}), 1);
    // The raw bytes are kept rather than the parsed settings, so a rewrite with equal values but
    // different bytes would also be noticed.
    const std::string before = ReadFileBytes(cfg);
    const std::vector<std::string> set = {"config", "set", "--server", "new", "--database", "newdb", "--user", "u"};
    std::vector<std::string> piped = set;
    piped.push_back("--password-stdin");
    std::vector<std::string> typed = set;
    // Only the terminal variant needs --dir added, because the piped one goes through Run.
    typed.insert(typed.begin(), {"--dir", m_dir.path()});
    const std::string refused = "another initialisation is running in " + m_dir.path() + "; system.cfg was not changed";
    {
        // The lock is held by this test process and given up when run leaves the block, so the
        // block's end is what separates the refused attempts from the one that must succeed.
        CRunLock run{CInstallation(m_dir.path())};
        // An assertion and not an expectation: if the lock were not held, the refusals below would
        // prove nothing.
        ASSERT_EQ(run.Acquire().result, RunLockOutcome::acquired);
        const CliResult fromStdin = Run(piped, "pw\n");
        EXPECT_EQ(fromStdin.exitCode, 8) << fromStdin.err;
        EXPECT_EQ(fromStdin.err, refused + "\n");
        // Two matching answers are offered, so only the lock can stop the save.
        const CliResult onTerminal = RunCliOnTerminal(typed, {{"LC_ALL", "C.UTF-8"}}, {"pw", "pw"});
        EXPECT_EQ(onTerminal.exitCode, 8) << onTerminal.out;
        EXPECT_THAT(onTerminal.out, HasSubstr(refused));
        // The word for password must not show up at all, which proves that the refusal came before
        // the first prompt.
        EXPECT_THAT(onTerminal.out, Not(HasSubstr("密码")));
        EXPECT_EQ(ReadFileBytes(cfg), before);
    }
    // The very same arguments now work, so the lock was the only reason for the refusal.
    const CliResult after = Run(piped, "pw\n");
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(ReadSettings(cfg), (ConnectionSettings{"new", "newdb", "u", "pw"}));
}

// The same for a system.cfg that is a link to another installation's: the file belongs to
// the installation it lies in, whose run holds the lock, and the refusal names that one.
TEST_F(CliUsage, ConfigSetThroughALinkIsRefusedWhileTheLinkedInstallationsRunHoldsItsLock)
{
    // A second installation with the real file; m_dir gets only a link to it.
    const TempDir running;
    const std::string cfg = running.file("system.cfg");
    ASSERT_EQ(WriteSettings(cfg, ConnectionSettings{"localhost", running.file("server.db"), "", "old"}), 1);
    std::filesystem::create_symlink(cfg, m_dir.file("system.cfg"));
    const std::string before = ReadFileBytes(cfg);
    const std::vector<std::string> set = {"config", "set", "--server",        "new", "--database", "newdb",
                                          "--user", "u",   "--password-stdin"};
    {
        // The lock is taken on the link's target, not on m_dir, which is the directory the command
        // is given. The command has to follow the link to find out whose lock counts.
        CRunLock run{CInstallation(running.path())};
        ASSERT_EQ(run.Acquire().result, RunLockOutcome::acquired);
        const CliResult r = Run(set, "pw\n");
        EXPECT_EQ(r.exitCode, 8) << r.err;
        EXPECT_EQ(r.err, "another initialisation is running in " + running.path() + "; system.cfg was not changed\n");
        EXPECT_EQ(ReadFileBytes(cfg), before);
    }
    const CliResult after = Run(set, "pw\n");
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(ReadSettings(cfg), (ConnectionSettings{"new", "newdb", "u", "pw"}));
    // The save went into the file behind the link. Had it replaced the link with a new file, the
    // two installations would have silently parted.
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir.file("system.cfg")));
}

// An installation directory whose name the system cannot take, longer than it allows as a
// whole or in one part, named by --dir or by KOBALIN_DIR: an error of its own for every
// command (5), never an abort, and the name is not repeated (it may be thousands of bytes).
TEST_F(CliUsage, AnInstallationDirectoryNameTooLongIsAnErrorAndNotRepeated)
{
    // The first path is 5005 bytes, over Linux's limit of 4096 for a whole path. The second has
    // one part of 300 bytes, over the usual limit of 255 for a single name, while the whole stays
    // short.
    const std::vector<std::string> dirs = {"/tmp/" + std::string(5000, 'q'), m_dir.file(std::string(300, 'q'))};
    const std::vector<std::vector<std::string>> commands = {{"config", "show"}, {"init"}, {"snapshots"}, {"seed"}};
    for (const std::string& dir : dirs) {
        // The count in the message is one more than the length of the name as given: 5005 bytes
        // are reported as 5006.
        const std::string said = "the name of the installation directory (" + std::to_string(dir.size() + 1) +
                                 " bytes) is too long for the system; nothing was changed\n";
        for (const auto& command : commands) {
            // The trace gives the length and not the name, which would fill the log with thousands
            // of letters.
            SCOPED_TRACE(command.front() + " in a directory of " + std::to_string(dir.size()) + " bytes");
            std::vector<std::string> withDir = command;
            withDir.insert(withDir.begin(), {"--dir", dir});
            const CliResult given = RunCli({withDir, {{"LC_ALL", "C.UTF-8"}}, "", {}, {}});
            // No --dir here, so the environment variable alone names the directory, and the
            // outcome must be the same as with the option.
            const CliResult fromEnv = RunCli({command, {{"LC_ALL", "C.UTF-8"}, {"KOBALIN_DIR", dir}}, "", {}, {}});
            for (const CliResult* r : {&given, &fromEnv}) {
                EXPECT_EQ(r->exitCode, 5) << r->err;
                EXPECT_EQ(r->err, said);
                EXPECT_THAT(r->out, Not(HasSubstr("qqqq")));
            }
        }
    }
}

// What config set refuses is input (6), checked before anything is written; what it takes
// lands in the file as the reader gets it back.
TEST_F(CliUsage, ConfigSetRefusesWhatTheFileCannotHold)
{
    // Exactly the largest length accepted: 2048 bytes are stored, 2049 are refused, for the server
    // and the password alike.
    const std::string longest(2048, 'x');
    struct Case {
        const char* name;
        std::string server;
        // What is piped in, line feed included. The case with a NUL gives its length of 5
        // explicitly, because a string built from the bare literal would stop at the NUL and hold
        // just "pw".
        std::string stdinText;
        int exitCode;
        // Empty for the cases that succeed, where the search for it matches whatever was printed.
        const char* said;
        // Set only when the save must succeed, so it tells both whether a file is expected and
        // what it must hold.
        std::optional<ConnectionSettings> stored;
    };
    const std::vector<Case> cases{
        {"NUL in the password", "s", std::string("pw\0x\n", 5), 6, "the password holds a NUL character", {}},
        {"password longer than the column",
         "s",
         std::string(2049, 'p') + "\n",
         6,
         "the password is longer than 2048 bytes",
         {}},
        {"server longer than the column", longest + "y", "pw\n", 6, "--server is longer than 2048 bytes", {}},
        {"longest server and password", longest, longest + "\n", 0, "", ConnectionSettings{longest, "d", "u", longest}},
        {"an empty line is an empty password", "s", "\n", 0, "", ConnectionSettings{"s", "d", "u", ""}},
        {"blanks only trim to an empty password", "s", "   \n", 0, "", ConnectionSettings{"s", "d", "u", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of an earlier case would otherwise make CfgExists true for a case that was
        // refused.
        std::filesystem::remove(m_dir.file("system.cfg"));
        const CliResult r =
            Run({"config", "set", "--server", c.server, "--database", "d", "--user", "u", "--password-stdin"},
                c.stdinText);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.said));
        // The overlong password is a run of the letter p, so five in a row would show that it was
        // echoed.
        EXPECT_THAT(r.err, Not(HasSubstr("ppppp")));
        EXPECT_EQ(CfgExists(), c.stored.has_value());
        if (c.stored) {
            EXPECT_EQ(ReadSettings(m_dir.file("system.cfg")), *c.stored);
        }
    }
}

// Root saving in another user's installation directory does not follow that user's link to a
// file of its own choosing: the save is refused as a failed write (7) and the file stays.
TEST_F(CliUsage, RootDoesNotSaveThroughAnotherUsersLink)
{
    // Only root may hand files to another user, so the test is skipped for everyone else.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link to another user";
    // The trailing slash is relied on below, where file names are appended to home directly.
    const std::string home = m_dir.file("home/");
    const std::string victim = m_dir.file("victim.conf");
    std::filesystem::create_directories(home);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    WriteFileBytes(victim, "root's own file\n");
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    std::filesystem::create_symlink(victim, home + "system.cfg");
    // lchown changes the owner of the link itself; chown would follow it and give away the victim
    // file instead.
    ASSERT_EQ(::lchown((home + "system.cfg").c_str(), 65534, 65534), 0);

    const CliResult r =
        RunCli({{"--dir", home, "config", "set", "--server", "s", "--database", "d", "--user", "u", "--password-stdin"},
                {{"LC_ALL", "C.UTF-8"}},
                "Zq9secret\n",
                {},
                {}});
    EXPECT_EQ(r.exitCode, 7);
    // The pattern stops at the opening bracket, so the wording after it is left free.
    EXPECT_THAT(r.err, HasSubstr("system.cfg was not saved: the symbolic link " + home +
                                 "system.cfg belongs to another user ("));
    EXPECT_THAT(r.err + r.out, Not(HasSubstr("Zq9secret")));
    EXPECT_EQ(ReadFileBytes(victim), "root's own file\n");
    EXPECT_EQ(std::filesystem::read_symlink(home + "system.cfg").string(), victim);
    // The link is the only entry, so the refused save left no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home), std::filesystem::directory_iterator()), 1);
}

// A user who may not write the installation directory is told who may save there and how.
TEST_F(CliUsage, ASaveTheUserMayNotMakeSaysWhoMayAndHow)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the tool as another user";
    constexpr uid_t kNobody = 65534;
    const passwd* daemon = ::getpwuid(1);
    // The entry is dereferenced just below to build the expected text, so the test has to stop if
    // there is no user with id 1.
    ASSERT_NE(daemon, nullptr);
    // The two owners lead to different advice: a directory of root's can be saved to by root only,
    // one of user 1 also by that user, who is then named.
    const struct {
        const char* owner;
        uid_t uid;
        std::string who;
    } cases[] = {{"root", 0, "only root"}, {"another user", 1, std::string("only root or ") + daemon->pw_name}};
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);  // the user may reach the directories
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        const std::string dir = m_dir.file(std::string("owned-by-") + std::to_string(c.uid));
        std::filesystem::create_directories(dir);
        ASSERT_EQ(::chown(dir.c_str(), c.uid, c.uid), 0);
        // Set explicitly because the mode from create_directories depends on the umask. With 0755
        // the other user can enter the directory but not create a file in it, which is the failure
        // wanted here.
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
        // The last field is the user id the tool runs under, neither root nor the owner in either
        // case.
        const CliResult r = RunCli(
            {{"--dir", dir, "config", "set", "--server", "s", "--database", "d", "--user", "u", "--password-stdin"},
             {{"LC_ALL", "C.UTF-8"}},
             "Zq9secret\n",
             {},
             {},
             static_cast<int>(kNobody)});
        EXPECT_EQ(r.exitCode, 7);
        EXPECT_THAT(r.err, HasSubstr("system.cfg was not saved: cannot create a file in " + dir +
                                     ": Permission denied; " + c.who + " may save system.cfg in " + dir +
                                     ": run it as root (sudo kobalin-cli --dir " + dir +
                                     " config set ...), or set up an installation of your own (a directory "
                                     "holding system.csb) and name it with --dir or KOBALIN_DIR\n"));
        EXPECT_FALSE(std::filesystem::exists(dir + "/system.cfg"));
    }
}

TEST_F(CliUsage, TextGbkCannotHoldIsRefused)
{
    // The server name ends in a four-byte UTF-8 character for which GBK has no code. It must be
    // refused, not stored with a substitute.
    const CliResult r =
        Run({"config", "set", "--server", "srv\xF0\x9F\x98\x80", "--database", "d", "--user", "u", "--password-stdin"},
            "pw\n");
    EXPECT_EQ(r.exitCode, 6);
    EXPECT_THAT(r.err, HasSubstr("GBK"));
    EXPECT_FALSE(CfgExists());
}

TEST_F(CliUsage, SeedPrintsTheBuiltInDataInTheTerminalsEncoding)
{
    const CliResult whole = Run({"seed"});
    ASSERT_EQ(whole.exitCode, 0);
    const auto expected = GbkToUtf8(ReadFileBytes(SourceFile("res/sysdata.txt")));
    ASSERT_TRUE(expected);
    std::string withLineFeeds;
    // Drops a carriage return only when a line feed follows: "a\r\nb" becomes "a\nb", while a lone
    // one stays. The bounds test keeps the look ahead inside the string when the last byte is a
    // carriage return.
    for (std::size_t i = 0; i < expected->size(); ++i)
        if (!((*expected)[i] == '\r' && i + 1 < expected->size() && (*expected)[i + 1] == '\n'))
            withLineFeeds += (*expected)[i];
    // The output ends with one line feed more than the data itself.
    EXPECT_EQ(whole.out, withLineFeeds + "\n");

    const CliResult dicttype = Run({"seed", "dicttype"});
    EXPECT_EQ(dicttype.exitCode, 0);
    EXPECT_EQ(std::count(dicttype.out.begin(), dicttype.out.end(), '\n'), 15);
    // rfind from position 0 can match only at the start, so this asks whether the output begins
    // with the table name, the column line and the first two rows.
    EXPECT_EQ(dicttype.out.rfind("dicttype\ndicttype,dicttypedesc\n0,单位信息\n1,员工设置\n", 0), 0u);

    // A well-formed command naming an unknown table ends with 1, not with the 2 of a usage error.
    const CliResult missing = Run({"seed", "nosuchtable"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err, HasSubstr("no section for table 'nosuchtable'"));
}

TEST_F(CliUsage, JobsWithoutSettingsSaySo)
{
    for (const char* job : {"init", "migrate", "restore"}) {
        const CliResult r = Run({job});
        EXPECT_EQ(r.exitCode, 5) << job;
        EXPECT_THAT(r.err, HasSubstr("system.cfg does not exist; create it with: kobalin-cli config set")) << job;
    }
    {
        // With settings in place migrate gets past the check that stopped it above and fails on
        // the next thing it needs, system.csb. The exit code moves from 5 to 4 accordingly.
        ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), {"s", "d", "u", ""}), 1);
    }
    const CliResult migrate = Run({"migrate"});
    EXPECT_EQ(migrate.exitCode, 4);
    EXPECT_THAT(migrate.err, HasSubstr("system.csb does not exist: nothing to migrate"));
}

// A system.cfg that is there but broken is said to be so by every command that reads it,
// never shown as empty values or taken for a missing file; the file stays as it was.
TEST_F(CliUsage, ABrokenSettingsFileIsSaidToBeBroken)
{
    for (const BrokenCfg& c : BrokenCfgCases()) {
        SCOPED_TRACE(c.name);
        c.make(m_dir.file("system.cfg"));
        // A case may put something other than a regular file at this path; only a regular file has
        // bytes to compare afterwards.
        const bool isFile = std::filesystem::is_regular_file(m_dir.file("system.cfg"));
        const std::string before = isFile ? ReadFileBytes(m_dir.file("system.cfg")) : "";
        // The first element spells out its type so that the braced list can be deduced as a list
        // of string vectors; the others are then converted to it.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"config", "show"}, {"init"}, {"migrate"}, {"restore"}, {"check"}}) {
            const CliResult r = Run(command);
            EXPECT_EQ(r.exitCode, 5) << command[0];
            EXPECT_THAT(r.err, HasSubstr(m_dir.file("system.cfg") + " " + c.cliSays)) << command[0];
            EXPECT_THAT(r.err, Not(HasSubstr("does not exist"))) << command[0];
            // config show and check are not held to this sentence, only the jobs that would
            // otherwise have changed something.
            if (command[0] != "config" && command[0] != "check") {
                EXPECT_THAT(r.err, HasSubstr("nothing was changed")) << command[0];
            }
        }
        // What can be read is shown, with what is wrong; a value with a NUL is not shown.
        const CliResult show = Run({"config", "show"});
        if (c.status == CfgCheck::notSettingsFile || c.status == CfgCheck::nulInValue) {
            EXPECT_THAT(show.out, Not(HasSubstr("server:")));
        } else {
            EXPECT_THAT(show.out, HasSubstr("database: "));
        }
        if (isFile) {
            EXPECT_EQ(ReadFileBytes(m_dir.file("system.cfg")), before);
        }
        // remove_all also clears a directory, so the next case can make its own system.cfg at the
        // same path.
        std::filesystem::remove_all(m_dir.file("system.cfg"));
    }
}

// Root reads every file: the tool then runs as the unprivileged user "nobody".
TEST_F(CliUsage, ASettingsFileTheUserMayNotReadIsNotAMissingOne)
{
    ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), {"s", "d", "u", "p"}), 1);
    const bool root = ::geteuid() == 0;
    // Root runs the tool as another user, for whom 0600 is closed. Without root the tool runs as
    // the file's owner, so the owner's own permission has to go as well.
    ASSERT_EQ(::chmod(m_dir.file("system.cfg").c_str(), root ? 0600 : 0), 0);
    // The directory must stay open to that other user; otherwise the failure would be about
    // reaching the directory and not about the file.
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"config", "show"}, {"init"}, {"restore"}, {"check"}}) {
        std::vector<std::string> args = {"--dir", m_dir.path()};
        args.insert(args.end(), command.begin(), command.end());
        // User id -1 leaves the tool running as the current user.
        const CliResult r = RunCli({args, {{"LC_ALL", "C.UTF-8"}}, "", {}, {}, root ? 65534 : -1});
        EXPECT_EQ(r.exitCode, 5) << command[0];
        EXPECT_THAT(r.err, HasSubstr("system.cfg cannot be read: permission denied")) << command[0];
    }
}

// What the list names is what seed prints, for every section of the built-in data.
TEST_F(CliUsage, SeedListsTheTablesItHolds)
{
    const CliResult list = Run({"seed", "--list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::string> listed;
    std::istringstream lines(list.out);
    for (std::string name; std::getline(lines, name);)
        listed.push_back(name);
    std::vector<std::string> sections;
    const std::string whole = ReadFileBytes(SourceFile("res/sysdata.txt"));
    // Collects the line after each [table] marker. The marker with its line end is 9 bytes, so for
    // "[table]\r\ndicttype\r\n" the name starts at 9 and runs to the line end at 17, which gives
    // the 8 letters of dicttype.
    for (std::size_t at = 0; (at = whole.find("[table]\r\n", at)) != std::string::npos;) {
        at += 9;
        sections.push_back(whole.substr(at, whole.find("\r\n", at) - at));
    }
    // The order has to agree too, not just the set of names.
    EXPECT_EQ(listed, sections);
    // The fixed number guards against both lists being empty or short in the same way. It has to
    // be changed when a table is added to or removed from the data.
    EXPECT_EQ(listed.size(), 11u);
    for (const std::string& name : listed) {
        const CliResult one = Run({"seed", name});
        EXPECT_EQ(one.exitCode, 0) << name;
        EXPECT_EQ(one.out.rfind(name + "\n", 0), 0u) << name;
    }
    // --list takes no table name, so giving both is a usage error.
    EXPECT_EQ(Run({"seed", "--list", "caipu"}).exitCode, 2);
}

// With no usable system.cfg the document still comes, saying so, and the exit code is the text's.
TEST_F(CliUsage, CheckAsJsonWithoutSettings)
{
    const CliResult r = Run({"check", "--json"});
    EXPECT_EQ(r.exitCode, 5);
    // parse throws if standard output holds anything besides one JSON document, which fails the
    // test. The message meant for people must therefore stay on standard error, where it is looked
    // for below.
    const nlohmann::json report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report.at("server"), "no-settings");
    EXPECT_THAT(report.at("server_error").get<std::string>(), HasSubstr("system.cfg does not exist"));
    EXPECT_THAT(r.err, HasSubstr("system.cfg does not exist"));
}

TEST_F(CliUsage, VersionIsTheProjects)
{
    for (const char* flag : {"--version", "-V"}) {
        const CliResult r = Run({flag});
        EXPECT_EQ(r.exitCode, 0) << flag;
        EXPECT_EQ(r.out, std::string("kobalin-cli ") + KOBALIN_EXPECTED_VERSION + "\n") << flag;
    }
}

// Counts matches that do not overlap, since the search resumes after each match: "aa" is found
// twice in "aaaa". The part must not be empty, or the position would not advance and the loop
// would not end.
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++count;
    return count;
}

// Traces show only where asked for: with --trace on standard error, in the terminal's
// character set like every other line there (the GBK bytes of the system never reach it),
// or in the KOBALIN_TRACE file, which keeps them. Otherwise the terminal sees the box alone.
TEST_F(CliUsage, TracesShowOnlyWhereAskedFor)
{
    // The database lies in a directory that does not exist, so opening it fails, and that failure
    // is what gives both a message box and a trace.
    ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), {"localhost", m_dir.file("missing/dir/server.db"), "u", ""}), 1);
    // Without system.csb migrate would stop earlier, with 4 and nothing to migrate, and would not
    // reach the database.
    std::filesystem::copy_file(FixturePath("system.csb"), m_dir.file("system.csb"));
    const std::vector<std::string> args = {"--dir", m_dir.path(), "migrate"};
    const CliResult plain = RunCliOnTerminal(args, {{"LC_ALL", "C.UTF-8"}, {"KOBALIN_TRACE", ""}}, {});
    EXPECT_EQ(plain.exitCode, 5) << plain.out;
    EXPECT_EQ(Occurrences(plain.out, "打开数据库失败! "), 1u) << plain.out;

    std::vector<std::string> traced = args;
    traced.push_back("--trace");
    const CliResult onTerminal = RunCliOnTerminal(traced, {{"LC_ALL", "C.UTF-8"}, {"KOBALIN_TRACE", ""}}, {});
    EXPECT_EQ(onTerminal.exitCode, 5) << onTerminal.out;
    // The box's copy on standard error and the trace.
    EXPECT_EQ(Occurrences(onTerminal.out, "打开数据库失败! "), 1u) << onTerminal.out;
    // The trace's text has TO in the middle, so neither search string matches the other's line and
    // the two can be counted apart.
    EXPECT_EQ(Occurrences(onTerminal.out, "打开数据库TO失败! "), 1u) << onTerminal.out;
    EXPECT_EQ(Occurrences(onTerminal.out, Gbk("打开数据库")), 0u);

    // Without a terminal the box's text and the trace both go to standard error, and standard
    // output stays empty.
    const CliResult toStderr = RunCli({traced, {{"LC_ALL", "C.UTF-8"}, {"KOBALIN_TRACE", ""}}, "", {}, {}});
    EXPECT_EQ(Occurrences(toStderr.err, "打开数据库失败! "), 1u) << toStderr.err;
    EXPECT_EQ(Occurrences(toStderr.err, "打开数据库TO失败! "), 1u) << toStderr.err;
    EXPECT_EQ(toStderr.out, "");

    // Sent away, nothing of the run reaches the terminal it was started from.
    std::vector<std::string> redirected = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/null 2>&1", KOBALIN_CLI};
    redirected.insert(redirected.end(), args.begin(), args.end());
    // The child still has a terminal although its streams point elsewhere, so anything written to
    // the terminal directly would turn up in seen.out.
    ChildProcess silent(
        {.argv = redirected, .env = ChildEnv({{"LC_ALL", "C.UTF-8"}, {"KOBALIN_TRACE", ""}}), .onTerminal = true});
    const ChildOutput seen = silent.Collect(std::chrono::seconds(60), {});
    EXPECT_EQ(silent.WaitForExit(std::chrono::seconds(60)), std::optional<int>(5));
    EXPECT_EQ(seen.out, "");

    // No --trace here: the variable alone turns the trace file on, and the terminal still shows
    // just the box.
    const CliResult toFile =
        RunCliOnTerminal(args, {{"LC_ALL", "C.UTF-8"}, {"KOBALIN_TRACE", m_dir.file("trace.txt")}}, {});
    EXPECT_EQ(toFile.exitCode, 5);
    EXPECT_EQ(Occurrences(toFile.out, "打开数据库失败! "), 1u) << toFile.out;
    // The file must begin with the trace in GBK, unconverted, unlike the UTF-8 copy that --trace
    // prints.
    EXPECT_EQ(ReadFileBytes(m_dir.file("trace.txt")).rfind(Gbk("打开数据库TO失败! "), 0), 0u);
}

}  // namespace
