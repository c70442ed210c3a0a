/*
 * Checks what an installation derives from its directory, the environment and the profile: file
 * paths, the csb password and two time limits. The values are looked up in one order, environment
 * variable, then profile entry, then built-in default, and an unusable time limit falls through to
 * the next source. The timeout tests run one case table for both settings, with KOBALIN_PROFILE
 * leading to a profile in a fresh directory. The last test checks the messages about values passed
 * over.
 */
#include "settings/CInstallation.h"

#include "common/EnvScope.h"
#include "common/TempDir.h"
#include "support/Profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(Installation, NamesItsFilesInItsDirectory)
{
    EXPECT_EQ(CInstallation("/opt/pos").CfgPath(), "/opt/pos/system.cfg");
    // A trailing slash in the directory is not doubled in the path.
    EXPECT_EQ(CInstallation("/opt/pos/").CsbPath(), "/opt/pos/system.csb");
    const TempDir dir;
    const CInstallation installation(dir.path());
    EXPECT_FALSE(installation.HasCfg());
    WriteFileBytes(dir.file("system.csb"), "x");
    // The file was written after the object was built, so its presence is looked up at the call
    // and not remembered from construction.
    EXPECT_TRUE(installation.HasCsb());
}

TEST(Installation, CsbPasswordFromDefaultProfileAndEnvironment)
{
    const CInstallation installation("/nowhere");
    // With neither a profile file nor the variable, only the built-in default is left.
    std::remove(ProfilePath().c_str());
    EnvScope noEnv("KOBALIN_CSB_PASSWORD", std::nullopt);
    EXPECT_EQ(installation.CsbPassword(), "Lm7#vKp2!Rt9-zXy4");

    // The same object gives the new value, so the profile is read at each call.
    ASSERT_TRUE(WriteProfileString("Migration", "CsbPassword", "from-profile"));
    EXPECT_EQ(installation.CsbPassword(), "from-profile");
    {
        EnvScope env("KOBALIN_CSB_PASSWORD", "from-env");
        EXPECT_EQ(installation.CsbPassword(), "from-env");
    }
    {
        // An empty variable counts as unset and does not hide the profile's value.
        EnvScope empty("KOBALIN_CSB_PASSWORD", "");
        EXPECT_EQ(installation.CsbPassword(), "from-profile");
    }
    std::remove(ProfilePath().c_str());
}

struct TimeoutCase {
    const char* name;
    std::optional<std::string> env;
    // Without a value no profile file is written at all.
    std::optional<std::string> profile;
    int expected;
};

// The login and the query timeout are read alike, each with its own names and default.
struct TimeoutSetting {
    const char* variable;
    const char* entry;
    // A pointer to the getter lets one loop test both settings.
    int (CInstallation::*read)() const;
    int fallback;
};

const std::vector<TimeoutSetting> kTimeoutSettings = {
    {"KOBALIN_LOGIN_TIMEOUT", "LoginTimeout", &CInstallation::LoginTimeout, 15},
    {"KOBALIN_QUERY_TIMEOUT", "QueryTimeout", &CInstallation::QueryTimeout, 300},
};

TEST(Installation, TimeoutsComeFromTheEnvironmentThenTheProfile)
{
    for (const TimeoutSetting& setting : kTimeoutSettings) {
        SCOPED_TRACE(setting.entry);
        // Built anew for each setting because the fallback differs, 15 or 300. "3s" must be
        // rejected whole: taking its leading 3 would give 3 instead of the profile's 40.
        const std::vector<TimeoutCase> cases = {
            {"default", std::nullopt, std::nullopt, setting.fallback},
            {"profile", std::nullopt, "40", 40},
            {"environment over profile", "3", "40", 3},
            {"unusable environment value", "3s", "40", 40},
            {"zero would mean no limit", "0", std::nullopt, setting.fallback},
            {"negative profile value", std::nullopt, "-5", setting.fallback},
        };
        for (const TimeoutCase& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir dir;
            EnvScope profile("KOBALIN_PROFILE", dir.file("kobalin.ini"));
            EnvScope env(setting.variable, c.env);
            if (c.profile)
                WriteFileBytes(dir.file("kobalin.ini"),
                               std::string("[Database]\n") + setting.entry + "=" + *c.profile + "\n");
            // The parentheses are needed since a call binds tighter than the .* operator.
            EXPECT_EQ((CInstallation(dir.path()).*setting.read)(), c.expected);
        }
    }
}

// psqlODBC gives the server the query time limit in milliseconds, in 32 bits, and the
// drivers count a login's wait in milliseconds too: 2147484 s would wrap round.
TEST(Installation, ATimeoutBeyondWhatTheDriversCanHoldIsPassedOver)
{
    for (const TimeoutSetting& setting : kTimeoutSettings) {
        SCOPED_TRACE(setting.entry);
        // 2147483 s are 2147483000 ms, just within a signed 32-bit number; one second more is not.
        // 4294968 s are 4294968000 ms, 704 above 2^32, and 4294967296 is 2^32 itself, which cut to
        // 32 bits would be 0.
        const std::vector<TimeoutCase> cases = {
            {"the largest", "2147483", std::nullopt, 2147483},
            {"one more, in the environment", "2147484", "40", 40},
            {"one more, in the profile", std::nullopt, "2147484", setting.fallback},
            {"wrapping round to 704 ms", "4294968", std::nullopt, setting.fallback},
            {"beyond an int", "4294967296", std::nullopt, setting.fallback},
        };
        for (const TimeoutCase& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir dir;
            EnvScope profile("KOBALIN_PROFILE", dir.file("kobalin.ini"));
            EnvScope env(setting.variable, c.env);
            if (c.profile)
                WriteFileBytes(dir.file("kobalin.ini"),
                               std::string("[Database]\n") + setting.entry + "=" + *c.profile + "\n");
            EXPECT_EQ((CInstallation(dir.path()).*setting.read)(), c.expected);
        }
    }
}

// Each value set and passed over is named, with where it was set and what is used instead;
// a value that is used, or one of the profile that the environment overrides, is not.
TEST(Installation, SaysWhichTimeoutsArePassedOver)
{
    TempDir dir;
    EnvScope profile("KOBALIN_PROFILE", dir.file("kobalin.ini"));
    EnvScope login("KOBALIN_LOGIN_TIMEOUT", "2147484");
    EnvScope query("KOBALIN_QUERY_TIMEOUT", "9");
    // Both login values are unusable, so both are reported, the environment's first.
    // QueryTimeout=-1 is not, because the usable 9 overrides it.
    WriteFileBytes(dir.file("kobalin.ini"), "[Database]\nLoginTimeout=20s\nQueryTimeout=-1\n");
    EXPECT_EQ(CInstallation(dir.path()).PassedOverTimeLimits(),
              (std::vector<std::string>{"KOBALIN_LOGIN_TIMEOUT=2147484 is not a whole number of seconds from 1 to "
                                        "2147483; 15 s is used",
                                        "[Database] LoginTimeout=20s in " + dir.file("kobalin.ini") +
                                            " is not a whole number of seconds from 1 to 2147483; 15 s is used"}));

    // Now the login's 30 hides the bad 20s, while the query entry, no longer overridden, is
    // reported.
    EnvScope usable("KOBALIN_LOGIN_TIMEOUT", "30");
    EnvScope none("KOBALIN_QUERY_TIMEOUT", std::nullopt);
    EXPECT_EQ(CInstallation(dir.path()).PassedOverTimeLimits(),
              (std::vector<std::string>{"[Database] QueryTimeout=-1 in " + dir.file("kobalin.ini") +
                                        " is not a whole number of seconds from 1 to 2147483; 300 s is used"}));
}

}  // namespace
