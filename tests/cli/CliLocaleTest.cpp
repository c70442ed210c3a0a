// kobalin-cli shows what the driver says legibly in the operator's locale: on the terminal in
// its character set, in the trace in GBK.
#include "cli/CliInstallation.h"
#include "cli/CliRunner.h"
#include "common/GbkText.h"
#include "common/OperatorLocales.h"
#include "common/TempDir.h"

#include "settings/Settings.h"
#include "support/TextCodec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

using testing::HasSubstr;

class CliLocale : public CliInstallation {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, so where the locales cannot be had the
        // installation is not set up and the test body does not run.
        if (!m_locales.Error().empty())
            GTEST_SKIP() << m_locales.Error();
        CliInstallation::SetUp();
        // migrate connects only once it has a file to migrate; without this one the run would end
        // before the driver had anything to say.
        PlaceCsb("system.csb");
    }

    OperatorLocales m_locales;
};

TEST_F(CliLocale, DriverMessagesAreLegibleInEveryLocale)
{
    const struct {
        const char* what;
        std::function<void(ConnectionSettings&)> change;
        std::string expected;  // UTF-8
    } cases[] = {
        {"a wrong password", [](ConnectionSettings& s) { s.password = "not-the-password"; },
         "failed: FATAL:  password authentication failed for user \"" + m_settings.user + "\""},
        {"an unknown database named in Chinese", [](ConnectionSettings& s) { s.database = Gbk("不存在的库"); },
         "failed: FATAL:  database \"不存在的库\" does not exist"},
    };
    const std::string trace = m_dir.file("trace.txt");
    for (const std::string& locale : OperatorLocales::Names()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(locale + ", " + c.what);
            // Each case spoils a fresh copy, so the wrong password of the first does not hide the
            // unknown database of the second.
            ConnectionSettings settings = m_settings;
            c.change(settings);
            ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), settings), 1);
            // A trace left by the previous case must not stand in for one this run failed to
            // write.
            std::filesystem::remove(trace);
            auto env = m_locales.Environment(locale);
            env["KOBALIN_TRACE"] = trace;
            const CliResult r = RunCli({{"--dir", m_dir.path(), "migrate"}, env, "", {}, {}});
            EXPECT_EQ(r.exitCode, 5) << r.err;
            // Either stream may carry the driver's words.
            EXPECT_THAT(r.out + r.err, HasSubstr(c.expected));
            const auto traced = GbkToUtf8(ReadFileBytes(trace));
            // Stops the whole test, remaining locales included, since the next line dereferences
            // the converted text.
            ASSERT_TRUE(traced.has_value()) << "the trace is not GBK";
            EXPECT_THAT(*traced, HasSubstr(c.expected));
        }
    }
}

}  // namespace
