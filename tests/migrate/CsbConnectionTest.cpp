/*
 * Compares whole connect strings from AccessConnectString for several directory and password
 * pairs, so a change in attribute order, separators or the empty Uid fails the test.
 */
#include "migrate/CsbConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kDriver = "Driver={Microsoft Access Driver (*.mdb)};DSN='';Dbq=";

TEST(CsbConnection, AccessConnectString)
{
    // Each dir ends in a slash, since the expected path has system.csb directly after it.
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

}  // namespace
