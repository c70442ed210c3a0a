// kobalin-cli without a database: the command line, the settings file and the seed text.
#include "cli/CliRunner.h"
#include "settings/Settings.h"
#include "support/CDiskObject.h"
#include "common/BrokenCfg.h"
#include "common/GbkText.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace {

using testing::HasSubstr;
using testing::Not;

class CliUsage : public testing::Test {
protected:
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
    const std::vector<std::vector<std::string>> commands = {
        {"--help"}, {"config", "--help"}, {"config", "show", "--help"}, {"config", "set", "--help"},
        {"init", "--help"}, {"migrate", "--help"}, {"restore", "--help"}, {"check", "--help"}, {"seed", "--help"},
        {"undo", "--help"}, {"snapshots", "--help"}};
    for (const auto& command : commands) {
        const CliResult r = Run(command);
        EXPECT_EQ(r.exitCode, 0) << command.front();
        EXPECT_THAT(r.out, HasSubstr("Usage")) << command.front();
    }
    EXPECT_THAT(Run({"--help"}).out, HasSubstr("Exit codes"));
    EXPECT_THAT(Run({"config", "set", "--help"}).out, Not(HasSubstr("--password ")));
}

TEST_F(CliUsage, BadCommandLinesAreUsageErrors)
{
    const std::vector<std::vector<std::string>> cases = {
        {}, {"frobnicate"}, {"config"}, {"config", "set", "--server", "s"}, {"seed", "a", "b"}};
    for (const auto& args : cases) {
        const CliResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "(none)" : args.front());
        EXPECT_FALSE(r.err.empty());
    }
    const CliResult missingDir = RunCli({{"--dir", m_dir.file("nowhere"), "seed"}, {}, "", {}, {}});
    EXPECT_EQ(missingDir.exitCode, 2);
    EXPECT_THAT(missingDir.err, HasSubstr("not a directory"));
}

TEST_F(CliUsage, PasswordIsNeverTakenFromTheArguments)
{
    for (const char* option : {"--password", "-p"}) {
        const CliResult r = Run({"config", "set", "--server", "s", "--database", "d", "--user", "u", option, "hunter2"});
        EXPECT_EQ(r.exitCode, 2) << option;
        EXPECT_THAT(r.err, HasSubstr("never accepted as an argument"));
        EXPECT_THAT(r.err + r.out, Not(HasSubstr("hunter2")));
        EXPECT_FALSE(CfgExists());
    }
}

// A password typed where it does not belong is not repeated in the complaint.
TEST_F(CliUsage, StrayArgumentsAreNotEchoed)
{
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
    const CliResult set = Run({"config", "set", "--server", " POS01 ", "--database", "餐饮", "--user", "sa",
                               "--password-stdin"},
                              "  s3cret;{x}  \nignored second line\n");
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(ReadSettings(m_dir.file("system.cfg")), (ConnectionSettings{"POS01", Gbk("餐饮"), "sa", "s3cret;{x}"}));

    const CliResult show = Run({"config", "show"});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_THAT(show.out, HasSubstr("server:   POS01\n"));
    EXPECT_THAT(show.out, HasSubstr("database: 餐饮\n"));
    EXPECT_THAT(show.out, HasSubstr("password: ********\n"));
    EXPECT_THAT(show.out, Not(HasSubstr("s3cret")));
}

TEST_F(CliUsage, ConfigShowWithoutTheFile)
{
    const CliResult r = Run({"config", "show"});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_THAT(r.err, HasSubstr("system.cfg does not exist"));
    EXPECT_FALSE(CfgExists());
}

TEST_F(CliUsage, ConfigSetAsksTwiceOnTheTerminal)
{
    const std::vector<std::string> args = {"--dir", m_dir.path(), "config", "set", "--server", "srv",
                                           "--database", "db", "--user", "u"};
    const CliResult differ = RunCliOnTerminal(args, {{"LC_ALL", "C.UTF-8"}}, {"abc", "Abc"});
    EXPECT_EQ(differ.exitCode, 6);
    EXPECT_THAT(differ.out, HasSubstr("两次密码输入不一致!"));
    EXPECT_THAT(differ.out, Not(HasSubstr("abc")));  // typed without echo
    EXPECT_FALSE(CfgExists());

    // Ctrl-C or Ctrl-D at a prompt: nothing written, and no complaint about a missing terminal.
    for (const char* key : {"\x03", "\x04"}) {
        const CliResult cancelled = RunCliOnTerminal(args, {{"LC_ALL", "C.UTF-8"}}, {"abc", key});
        EXPECT_EQ(cancelled.exitCode, 6) << cancelled.out;
        EXPECT_THAT(cancelled.out, HasSubstr("no password entered"));
        EXPECT_FALSE(CfgExists());
    }

    const CliResult same = RunCliOnTerminal(args, {{"LC_ALL", "C.UTF-8"}}, {"abc ", " abc"});
    EXPECT_EQ(same.exitCode, 0) << same.out;
    EXPECT_EQ(ReadSettings(m_dir.file("system.cfg")).password, "abc");
}

TEST_F(CliUsage, ConfigSetWithoutTerminalOrInput)
{
    const CliResult r = Run({"config", "set", "--server", "s", "--database", "d", "--user", "u"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, HasSubstr("--password-stdin"));
    const CliResult empty = Run({"config", "set", "--server", "s", "--database", "d", "--user", "u", "--password-stdin"});
    EXPECT_EQ(empty.exitCode, 6);
    EXPECT_THAT(empty.err, HasSubstr("no password line on standard input"));
    EXPECT_FALSE(CfgExists());
}

// What config set refuses is input (6), checked before anything is written; what it takes
// lands in the file as the reader gets it back.
TEST_F(CliUsage, ConfigSetRefusesWhatTheFileCannotHold)
{
    const std::string longest(2048, 'x');
    struct Case {
        const char* name;
        std::string server;
        std::string stdinText;
        int exitCode;
        const char* said;
        std::optional<ConnectionSettings> stored;
    };
    const std::vector<Case> cases{
        {"NUL in the password", "s", std::string("pw\0x\n", 5), 6, "the password holds a NUL character", {}},
        {"password longer than the column", "s", std::string(2049, 'p') + "\n", 6,
         "the password is longer than 2048 bytes", {}},
        {"server longer than the column", longest + "y", "pw\n", 6, "--server is longer than 2048 bytes", {}},
        {"longest server and password", longest, longest + "\n", 0, "", ConnectionSettings{longest, "d", "u", longest}},
        {"an empty line is an empty password", "s", "\n", 0, "", ConnectionSettings{"s", "d", "u", ""}},
        {"blanks only trim to an empty password", "s", "   \n", 0, "", ConnectionSettings{"s", "d", "u", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_dir.file("system.cfg"));
        const CliResult r =
            Run({"config", "set", "--server", c.server, "--database", "d", "--user", "u", "--password-stdin"},
                c.stdinText);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.said));
        EXPECT_THAT(r.err, Not(HasSubstr("ppppp")));
        EXPECT_EQ(CfgExists(), c.stored.has_value());
        if (c.stored) {
            EXPECT_EQ(ReadSettings(m_dir.file("system.cfg")), *c.stored);
        }
    }
}

TEST_F(CliUsage, TextGbkCannotHoldIsRefused)
{
    const CliResult r = Run({"config", "set", "--server", "srv\xF0\x9F\x98\x80", "--database", "d", "--user", "u",
                             "--password-stdin"},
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
    for (std::size_t i = 0; i < expected->size(); ++i)
        if (!((*expected)[i] == '\r' && i + 1 < expected->size() && (*expected)[i + 1] == '\n'))
            withLineFeeds += (*expected)[i];
    EXPECT_EQ(whole.out, withLineFeeds + "\n");

    const CliResult dicttype = Run({"seed", "dicttype"});
    EXPECT_EQ(dicttype.exitCode, 0);
    EXPECT_EQ(std::count(dicttype.out.begin(), dicttype.out.end(), '\n'), 15);
    EXPECT_EQ(dicttype.out.rfind("dicttype\ndicttype,dicttypedesc\n0,单位信息\n1,员工设置\n", 0), 0u);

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
        const bool isFile = std::filesystem::is_regular_file(m_dir.file("system.cfg"));
        const std::string before = isFile ? ReadFileBytes(m_dir.file("system.cfg")) : "";
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"config", "show"}, {"init"}, {"migrate"}, {"restore"}, {"check"}}) {
            const CliResult r = Run(command);
            EXPECT_EQ(r.exitCode, 5) << command[0];
            EXPECT_THAT(r.err, HasSubstr(m_dir.file("system.cfg") + " " + c.cliSays)) << command[0];
            EXPECT_THAT(r.err, Not(HasSubstr("does not exist"))) << command[0];
            if (command[0] != "config" && command[0] != "check") {
                EXPECT_THAT(r.err, HasSubstr("nothing was changed")) << command[0];
            }
        }
        // What can be read is shown, with what is wrong.
        const CliResult show = Run({"config", "show"});
        if (c.status == CfgCheck::notSettingsFile) {
            EXPECT_THAT(show.out, Not(HasSubstr("server:")));
        } else {
            EXPECT_THAT(show.out, HasSubstr("database: "));
        }
        if (isFile) {
            EXPECT_EQ(ReadFileBytes(m_dir.file("system.cfg")), before);
        }
        std::filesystem::remove_all(m_dir.file("system.cfg"));
    }
}

// Root reads every file: the tool then runs as the unprivileged user "nobody".
TEST_F(CliUsage, ASettingsFileTheUserMayNotReadIsNotAMissingOne)
{
    ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), {"s", "d", "u", "p"}), 1);
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(m_dir.file("system.cfg").c_str(), root ? 0600 : 0), 0);
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"config", "show"}, {"init"}, {"restore"}, {"check"}}) {
        std::vector<std::string> args = {"--dir", m_dir.path()};
        args.insert(args.end(), command.begin(), command.end());
        const CliResult r = RunCli({args, {{"LC_ALL", "C.UTF-8"}}, "", {}, {}, root ? 65534 : -1});
        EXPECT_EQ(r.exitCode, 5) << command[0];
        EXPECT_THAT(r.err, HasSubstr("system.cfg cannot be read: permission denied")) << command[0];
    }
}

}  // namespace
