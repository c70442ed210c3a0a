// kobalin-cli with FreeTDS registered as "SQL Server", as installed: a value FreeTDS cannot
// be handed is refused by config set and by every job, before anything is written or sent.
#include "cli/CliRunner.h"
#include "db/SilentListener.h"
#include "settings/Settings.h"
#include "support/CDiskObject.h"
#include "common/GbkText.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string kBraceWords = "中的\"}\"无法交给数据库驱动程序FreeTDS: 含有\";\"或以\"{\"开头的值须加花括号, "
                                "而花括号中的\"}\"会被读作值的结尾, 请修改!";
const std::string kNotAsciiWords =
    "中含有中文等非ASCII字符, 数据库驱动程序FreeTDS登录时无法把它们原样交给服务器, 请修改!";

class CliFreetdsValue : public testing::Test {
protected:
    CliResult Run(std::vector<std::string> args, const std::string& input = "",
                  const std::string& registration = "odbcinst-production.ini")
    {
        args.insert(args.begin(), {"--dir", m_dir.path()});
        return RunCli({args,
                       {{"LC_ALL", "C.UTF-8"}, {"ODBCINSTINI", registration}, {"KOBALIN_LOGIN_TIMEOUT", "3"}},
                       input,
                       {},
                       {}});
    }
    bool CfgExists() { return CDiskObject().FileExists(m_dir.file("system.cfg")) == 1; }
    TempDir m_dir;
};

struct SetCase {
    const char* name;
    std::string user;
    std::string password;             // the line on standard input
    std::optional<std::string> said;  // the refusal on standard error, or saved
};

// Refused as input (6), in the words that name the setting and why, nothing written; the
// refusal is the registered driver's: the SQLite stand-in takes the same values.
TEST_F(CliFreetdsValue, ConfigSetRefusesWhatFreetdsCannotBeHanded)
{
    const std::vector<SetCase> cases = {
        {"'};' in the password", "sa", "x};y", "密码" + kBraceWords},
        {"';' and a single '}' in the password", "sa", "p;w{d}=1", "密码" + kBraceWords},
        {"a user refused before the password", "s;a}", "pw", "用户名" + kBraceWords},
        {"a Chinese password", "sa", "密码", "密码" + kNotAsciiWords},
        {"'}' without ';'", "sa", "a}b", std::nullopt},
        {"';' with its '}' in pairs", "sa", "p}}q;r", std::nullopt},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_dir.file("system.cfg"));
        const std::vector<std::string> set = {"config", "set",    "--server", "127.0.0.1,1433",  "--database",
                                              "posdb",  "--user", c.user,     "--password-stdin"};
        const CliResult r = Run(set, c.password + "\n");
        if (c.said) {
            EXPECT_EQ(r.exitCode, 6);
            EXPECT_EQ(r.err, *c.said + "\n");
            EXPECT_FALSE(CfgExists());
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(ReadSettings(m_dir.file("system.cfg")),
                      (ConnectionSettings{"127.0.0.1,1433", "posdb", c.user, Gbk(c.password)}));
        }
        std::filesystem::remove(m_dir.file("system.cfg"));
        const CliResult standIn = Run(set, c.password + "\n", "odbcinst-sqlite.ini");
        EXPECT_EQ(standIn.exitCode, 0) << standIn.err;
        EXPECT_TRUE(CfgExists());
    }
}

// A system.cfg that holds such a value (written by another program, or before) stops every
// job at its connect with the same words (5), and nothing reaches the server.
TEST_F(CliFreetdsValue, EveryJobRefusesItWithTheSameWordsBeforeConnecting)
{
    const SilentListener server;
    ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"),
                            {"127.0.0.1," + std::to_string(server.port()), "posdb", "sa", "x};y"}),
              1);
    // migrate connects only once it has a file to migrate.
    std::filesystem::copy_file(SourceFile("tests/data/system.csb"), m_dir.file("system.csb"));
    for (const std::vector<std::string>& job :
         {std::vector<std::string>{"check"}, {"init"}, {"migrate"}, {"restore"}, {"init", "--dry-run"}, {"undo"}}) {
        SCOPED_TRACE(job[0] + (job.size() > 1 ? " " + job[1] : ""));
        const CliResult r = Run(job);
        EXPECT_EQ(r.exitCode, 5) << r.err;
        EXPECT_NE(r.err.find("密码" + kBraceWords), std::string::npos) << r.err;
    }
    EXPECT_EQ(server.accepted(), 0);
}

}  // namespace
