#include "EnvScope.h"
#include "SilentListener.h"

#include "settings/Settings.h"
#include "support/CDBException.h"
#include "support/CDatabase.h"
#include "support/OdbcDriver.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Braces, ';' and a GBK character whose second byte is '\': every quoting path is taken.
const std::string kPassword = "Pw;{7}}\x95\x5C-Secret";
const std::string kCsbPassword = "Lm7#vKp2!Rt9-zXy4";
const char* const kAccessDriver = "Microsoft Access Driver (*.mdb)";

std::string AccessString(const std::string& dir)
{
    return "Driver={Microsoft Access Driver (*.mdb)};DSN='';Dbq=" + dir + "system.csb" + ";" + "Uid=;" + "Pwd" +
           "=" + kCsbPassword + ";";
}

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Ends the process when a connect does not come back: a hang must fail, not stall the run.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  std::fprintf(stderr, "connect did not return within %lld s\n", static_cast<long long>(limit.count()));
                  std::_Exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// What a case connects to; listeners live as long as the scene. Its directory is short: a
// socket path there must fit, and mdbtools must echo the whole connection string.
struct Scene {
    TempDir dir = TempDir::Short();
    std::unique_ptr<SilentListener> listener;
    std::unique_ptr<ClosedPort> closedPort;

    std::string ClosedTcpServer()
    {
        closedPort = std::make_unique<ClosedPort>();
        return "127.0.0.1," + std::to_string(closedPort->port());
    }
    std::string SilentTcpServer()
    {
        listener = std::make_unique<SilentListener>();
        return "127.0.0.1," + std::to_string(listener->port());
    }
    std::string EmptySocketDir()
    {
        std::filesystem::create_directories(dir.file("empty"));
        return dir.file("empty");
    }
    std::string SilentSocketDir()
    {
        std::filesystem::create_directories(dir.file("silent"));
        listener = std::make_unique<SilentListener>(dir.file("silent/.s.PGSQL.") + Env("PGPORT"));
        return dir.file("silent");
    }
};

std::string ServerString(const std::string& server, const std::string& user = "sa")
{
    return ServerConnectString({server, "posdb", user, kPassword});
}

struct FailureCase {
    const char* name;
    const char* driverName;  // the registration the case needs, or nullptr
    OdbcDriverKind driver;
    std::optional<int> loginTimeout;
    std::function<std::string(Scene&)> connect;
    std::function<std::string(Scene&)> expectedText;  // a part of the error text
    std::string expectedState;                         // a part of the state text
};

std::vector<FailureCase> Cases()
{
    using Kind = OdbcDriverKind;
    const auto text = [](std::string t) { return [t](Scene&) { return t; }; };
    return {
        {"FreeTDS, nothing listening", "SQL Server", Kind::freetds, std::nullopt,
         [](Scene& s) { return ServerString(s.ClosedTcpServer()); }, text("Unable to connect"), "State:08S01"},
        {"FreeTDS, a server that never answers", "SQL Server", Kind::freetds, 3,
         [](Scene& s) { return ServerString(s.SilentTcpServer()); }, text("Timeout expired"), "State:HYT00"},
        {"psqlODBC, a socket directory where nothing listens", "SQL Server", Kind::psqlodbc, std::nullopt,
         [](Scene& s) { return ServerString(s.EmptySocketDir()); }, text("No such file or directory"),
         "State:08001"},
        {"psqlODBC, a server that never answers", "SQL Server", Kind::psqlodbc, 3,
         [](Scene& s) { return ServerString(s.SilentSocketDir()); }, text("timeout expired"), "State:08001"},
        {"psqlODBC, wrong password", "SQL Server", Kind::psqlodbc, std::nullopt,
         [](Scene&) {
             return ServerConnectString({TestServerSocketDir(), "postgres", Env("KOBALIN_TEST_USER"), kPassword});
         },
         text("password authentication failed"), "State:08001"},
        {"mdbtools, missing Access file", kAccessDriver, Kind::mdbtools, std::nullopt,
         [](Scene& s) { return AccessString(s.dir.path()); },
         [](Scene& s) { return "cannot open the Access file " + s.dir.path() + "system.csb"; }, "State:,"},
        // A driver the layer does not know gets the string as written; mdbtools under another
        // file name then echoes it, password and all, and the layer must cut the password out.
        {"unknown driver echoing the connection string", nullptr, Kind::unknown, std::nullopt,
         [](Scene& s) {
             std::filesystem::create_symlink(KOBALIN_ODBC_DRIVER_DIR "/libmdbodbc.so", s.dir.file("libaccess.so"));
             const std::string access = AccessString(s.dir.path());
             return "Driver=" + s.dir.file("libaccess.so") + access.substr(access.find(';'));
         },
         text("Uid=;Pwd=;"), "State:,"},
    };
}

TEST(ConnectFailure, TheRunHasTheDriversItIsMeantFor)
{
    const OdbcDriverKind server = TestDbKind() == "postgresql" ? OdbcDriverKind::psqlodbc : OdbcDriverKind::freetds;
    EXPECT_EQ(DriverKindOf(ParseConnectString("Driver={SQL Server};")), server);
    EXPECT_EQ(DriverKindOf(ParseConnectString("Driver={Microsoft Access Driver (*.mdb)};")), OdbcDriverKind::mdbtools);
}

TEST(ConnectFailure, EachFailureIsAClearBoundedExceptionWithoutThePassword)
{
    int tried = 0;
    for (const FailureCase& c : Cases()) {
        if (c.driverName != nullptr && DriverKindOf(ParseConnectString("Driver={" + std::string(c.driverName) + "};")) != c.driver)
            continue;
        SCOPED_TRACE(c.name);
        ++tried;
        Scene scene;
        const std::string connect = c.connect(scene);
        EnvScope timeout("KOBALIN_LOGIN_TIMEOUT",
                         c.loginTimeout ? std::optional<std::string>(std::to_string(*c.loginTimeout)) : std::nullopt);
        const auto start = std::chrono::steady_clock::now();
        std::optional<CDBException> error;
        {
            Watchdog watchdog(std::chrono::seconds(120));
            CDatabase db;
            try {
                db.OpenEx(connect, CDatabase::noOdbcDialog);
            } catch (const CDBException& e) {
                error = e;
            }
            EXPECT_FALSE(db.IsOpen());
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(error.has_value()) << "the connect succeeded";
        EXPECT_EQ(error->m_nRetCode, -1);
        EXPECT_NE(error->m_strError.find(c.expectedText(scene)), std::string::npos) << error->m_strError;
        EXPECT_NE(error->m_strStateNativeOrigin.find(c.expectedState), std::string::npos)
            << error->m_strError << "\n" << error->m_strStateNativeOrigin;
        for (const std::string& text : {error->m_strError, error->m_strStateNativeOrigin}) {
            EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
            EXPECT_EQ(text.find(kCsbPassword), std::string::npos) << text;
        }
        // Bounded by the configured login timeout, far below the default of 15 s.
        if (c.loginTimeout) {
            EXPECT_LT(seconds, 4.0 * *c.loginTimeout) << error->m_strError;
        }
    }
    EXPECT_GE(tried, 3);
}

}  // namespace
