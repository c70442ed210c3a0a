#include "migrate/CsbConnection.h"

#include "support/Profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kDriver = "Driver={Microsoft Access Driver (*.mdb)};DSN='';Dbq=";

TEST(CsbConnection, AccessConnectString)
{
    struct Case {
        std::string dir, password, expected;
    };
    const std::vector<Case> cases{
        {"/opt/pos/", "Lm7#vKp2!Rt9-zXy4", kDriver + "/opt/pos/system.csb;Uid=;Pwd=Lm7#vKp2!Rt9-zXy4;"},
        {"/opt/pos/", "", kDriver + "/opt/pos/system.csb;Uid=;Pwd=;"},
        {"/", "x", kDriver + "/system.csb;Uid=;Pwd=x;"},
        // A password that would end the attribute early is braced.
        {"/opt/pos/", "a;b}c", kDriver + "/opt/pos/system.csb;Uid=;Pwd={a;b}}c};"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccessConnectString(c.dir, c.password), c.expected) << c.password;
}

class EnvScope {
public:
    EnvScope(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvScope()
    {
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

TEST(CsbConnection, PasswordFromDefaultProfileAndEnvironment)
{
    std::remove(ProfilePath().c_str());
    EnvScope noEnv("KOBALIN_CSB_PASSWORD", nullptr);
    EXPECT_EQ(CsbPassword(), "Lm7#vKp2!Rt9-zXy4");

    ASSERT_TRUE(WriteProfileString("Migration", "CsbPassword", "from-profile"));
    EXPECT_EQ(CsbPassword(), "from-profile");
    {
        EnvScope env("KOBALIN_CSB_PASSWORD", "from-env");
        EXPECT_EQ(CsbPassword(), "from-env");
    }
    {
        EnvScope empty("KOBALIN_CSB_PASSWORD", "");
        EXPECT_EQ(CsbPassword(), "from-profile");
    }
    std::remove(ProfilePath().c_str());
}

}  // namespace
