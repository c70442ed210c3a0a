#include "common/EnvScope.h"
#include "SilentListener.h"

#include "settings/Settings.h"
#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "db/OdbcConnectString.h"
#include "db/OdbcDriver.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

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
// FreeTDS is handed ASCII only: braces and ';'.
const std::string kTdsPassword = "Pw;{7}}-Secret";
const std::string kCsbPassword = "Lm7#vKp2!Rt9-zXy4";
const char* const kAccessDriver = "Microsoft Access Driver (*.mdb)";

std::string AccessString(const std::string& dir)
{
    return "Driver={Microsoft Access Driver (*.mdb)};DSN='';Dbq=" + dir + "system.csb" + ";" + "Uid=;" + "Pwd" + "=" +
           kCsbPassword + ";";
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

std::string ServerString(const std::string& server, const std::string& password = kPassword)
{
    return ServerConnectString({server, "posdb", "sa", password});
}

struct FailureCase {
    const char* name;
    const char* driverName;  // the registration the case needs, or nullptr
    OdbcDriverKind driver;
    std::optional<int> loginTimeout;
    std::function<std::string(Scene&)> connect;
    std::function<std::string(Scene&)> expectedText;  // a part of the error text
    std::string expectedState;                        // a part of the state text
};

std::vector<FailureCase> Cases()
{
    using Kind = OdbcDriverKind;
    const auto text = [](const std::string& t) { return [t](Scene&) { return t; }; };
    return {
        {"FreeTDS, nothing listening", "SQL Server", Kind::freetds, std::nullopt,
         [](Scene& s) { return ServerString(s.ClosedTcpServer(), kTdsPassword); }, text("Unable to connect"),
         "State:08S01"},
        {"FreeTDS, a server that never answers", "SQL Server", Kind::freetds, 3,
         [](Scene& s) { return ServerString(s.SilentTcpServer(), kTdsPassword); }, text("Timeout expired"),
         "State:HYT00"},
        {"psqlODBC, a socket directory where nothing listens", "SQL Server", Kind::psqlodbc, std::nullopt,
         [](Scene& s) { return ServerString(s.EmptySocketDir()); }, text("No such file or directory"), "State:08001"},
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
         text(";Uid=;Pwd="), "State:,"},  // its echo may be cut inside the value
    };
}

TEST(ConnectFailure, TheRunHasTheDriversItIsMeantFor)
{
    // The runs without a server have the production registration here.
    const OdbcDriverKind server = TestDb().hasServer ? TestDb().driver : OdbcDriverKind::freetds;
    EXPECT_EQ(DriverKindOf(ParseConnectString("Driver={SQL Server};")), server);
    EXPECT_EQ(DriverKindOf(ParseConnectString("Driver={Microsoft Access Driver (*.mdb)};")), OdbcDriverKind::mdbtools);
}

TEST(ConnectFailure, EachFailureIsAClearBoundedExceptionWithoutThePassword)
{
    int tried = 0;
    for (const FailureCase& c : Cases()) {
        if (c.driverName != nullptr &&
            DriverKindOf(ParseConnectString("Driver={" + std::string(c.driverName) + "};")) != c.driver)
            continue;
        SCOPED_TRACE(c.name);
        ++tried;
        Scene scene;
        const std::string connect = c.connect(scene);
        const auto start = std::chrono::steady_clock::now();
        std::optional<CDBException> error;
        {
            Watchdog watchdog(std::chrono::seconds(120));
            CDatabase db;
            if (c.loginTimeout)
                db.SetLoginTimeout(*c.loginTimeout);
            try {
                db.OpenEx(connect);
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
            << error->m_strError << "\n"
            << error->m_strStateNativeOrigin;
        // The same state as a value, which the layer's own questions compare.
        const std::string code = c.expectedState.substr(6, c.expectedState.find(',') - 6);
        EXPECT_TRUE(error->HasState(SqlState::FromText(code))) << error->m_strStateNativeOrigin;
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

std::string ConnectError(const std::string& connect)
{
    Watchdog watchdog(std::chrono::seconds(120));
    try {
        CDatabase().OpenEx(connect);
    } catch (const CDBException& e) {
        return e.m_strError;
    }
    ADD_FAILURE() << "the connect succeeded";
    return {};
}

// Only an echoed password value is cut: a password that is a letter, digits of the port or a
// word of the driver's message leaves the driver's words and names whole.
TEST(ConnectFailure, APasswordThatIsAlsoTextOfTheMessageLeavesTheMessageWhole)
{
    const bool postgres = TestDb().socketDirectory;
    Scene scene;
    const std::string server = postgres ? scene.EmptySocketDir() : scene.ClosedTcpServer();
    const std::string expected =
        postgres ? "\"" + server + "/.s.PGSQL." + Env("PGPORT") + "\" failed: No such file or directory"
                 : "Unable to connect: Adaptive Server is unavailable or does not exist";
    std::vector<std::string> passwords = {"a", "e", "123", "Server", "connect", "socket"};
    if (postgres)
        passwords.push_back(Env("PGPORT").substr(1, 3));  // a piece of the socket's name
    for (const std::string& password : passwords) {
        SCOPED_TRACE(password);
        EXPECT_NE(ConnectError(ServerConnectString({server, "posdb", "sa", password})).find(expected),
                  std::string::npos);
    }
}

// mdbtools cuts its echo of the connection string at a fixed length. A driver the layer does
// not know gets the string with its password; wherever the cut falls inside the value, the
// message ends at "Pwd=" and shows no part of it.
TEST(ConnectFailure, AnEchoCutInsideThePasswordShowsNoPartOfIt)
{
    Scene scene;
    std::filesystem::create_symlink(KOBALIN_ODBC_DRIVER_DIR "/libmdbodbc.so", scene.dir.file("libaccess.so"));
    const std::string driver = "Driver=" + scene.dir.file("libaccess.so") + ";DSN='';Dbq=";
    const auto connect = [&](std::size_t dbqSize, const std::string& value) {
        return driver + "/" + std::string(dbqSize - 1, 'd') + ";Uid=;Pwd=" + value + ";";
    };
    // Where the echo stops, learnt from one cut inside a long path.
    const std::string longEcho = ConnectError(connect(400, kCsbPassword));
    const std::size_t limit = longEcho.size();
    const std::size_t intro = longEcho.find("Driver=");
    ASSERT_NE(intro, std::string::npos) << longEcho;
    ASSERT_LT(limit, intro + connect(400, "").size()) << longEcho;
    const std::size_t before = intro + driver.size() + std::string(";Uid=;Pwd=").size();
    ASSERT_GT(limit, before + 40) << "the test directory's path is too long for this test";

    for (const std::string& value : {kCsbPassword, QuoteConnectValue("a;b}c{d=e")}) {
        for (std::size_t kept = 0; kept <= value.size(); ++kept) {
            SCOPED_TRACE(value + ": " + std::to_string(kept) + " bytes of it echoed");
            const std::string full = connect(limit - before - kept, value);
            const std::string shown = longEcho.substr(0, intro) + full.substr(0, full.find(";Uid=") + 10);
            EXPECT_EQ(ConnectError(full), shown);
        }
    }
}

}  // namespace
