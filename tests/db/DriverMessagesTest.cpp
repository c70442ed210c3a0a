// What the drivers say reaches the program legibly in the operator's locale: in GBK, the
// server's words (a Chinese name it echoes) byte for byte and the words of the libraries
// under the driver in English, whether the locale is Chinese in UTF-8, C.UTF-8 or POSIX.
#include "common/GbkText.h"
#include "common/OperatorLocales.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "settings/Settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace {

using testing::HasSubstr;

// The text of the error `run` throws, or a note that it threw none.
std::string ErrorOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const CDBException& e) {
        return e.m_strError;
    }
    return "(no error)";
}

std::string Socket(const ConnectionSettings& settings)
{
    const char* port = std::getenv("PGPORT");
    return settings.server + "/.s.PGSQL." + (port != nullptr ? port : "5432");
}

class DriverMessages : public testing::Test {
protected:
    void SetUp() override
    {
        if (!m_locales.Error().empty())
            GTEST_SKIP() << m_locales.Error();
        m_settings = TestServerSettings(m_dir);
    }

    OperatorLocales m_locales;
    TempDir m_dir;
    ConnectionSettings m_settings;
};

TEST_F(DriverMessages, AreGbkInEveryLocale)
{
    const std::string chineseName = Gbk("不存在的库");
    const std::string chineseTable = Gbk("不存在的表");
    const struct {
        const char* what;
        std::function<void(ConnectionSettings&)> change;
        std::optional<std::string> statement;  // run once connected
        std::string expected;
    } cases[] = {
        {"a wrong password", [](ConnectionSettings& s) { s.password = "not-the-password"; }, std::nullopt,
         "connection to server on socket \"" + Socket(m_settings) +
             "\" failed: FATAL:  password authentication failed for user \"" + m_settings.user + "\""},
        {"an unknown database named in Chinese", [&](ConnectionSettings& s) { s.database = chineseName; }, std::nullopt,
         "connection to server on socket \"" + Socket(m_settings) + "\" failed: FATAL:  database \"" + chineseName +
             "\" does not exist"},
        {"a statement on an unknown table named in Chinese", [](ConnectionSettings&) {},
         "SELECT * FROM " + chineseTable, "relation \"" + chineseTable + "\" does not exist"},
    };
    for (const std::string& locale : OperatorLocales::Names()) {
        const OperatorLocaleScope scope(m_locales, locale);
        ASSERT_TRUE(scope.Active()) << locale;
        for (const auto& c : cases) {
            SCOPED_TRACE(locale + ", " + c.what);
            ConnectionSettings settings = m_settings;
            c.change(settings);
            const std::string error = ErrorOf([&] {
                CDatabase db;
                db.OpenEx(ServerConnectString(settings));
                if (c.statement)
                    db.ExecuteSQL(*c.statement);
            });
            EXPECT_TRUE(GbkToUtf8(error).has_value()) << "not GBK: " << error;
            EXPECT_THAT(error, HasSubstr(c.expected));
        }
    }
}

}  // namespace
