// Every test program starts as the programs do: the drivers prepared once, before any connection.
// A run whose database is not there to reach ends at once, skipped, saying why.
#include "db/OdbcDriver.h"
#include "support/ModuleDir.h"
#include "common/TestDbTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What ctest counts as a skipped run (SKIP_RETURN_CODE of every run).
constexpr int kSkipped = 77;

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    PrepareOdbcDrivers(GetExecutableDir());
    const TestDbRow& database = TestDb();
    if (const std::vector<std::string> missing = MissingNeeds(database); !missing.empty()) {
        std::string names;
        for (const std::string& name : missing)
            names += (names.empty() ? "" : ", ") + name;
        std::printf("skipped: no %s database to test on (%s not set)\n", database.name.c_str(), names.c_str());
        return kSkipped;
    }
    return RUN_ALL_TESTS();
}
