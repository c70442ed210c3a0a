// Every test program starts as the programs do: the drivers prepared once, before any connection.
#include "db/OdbcDriver.h"
#include "support/ModuleDir.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    PrepareOdbcDrivers(GetExecutableDir());
    return RUN_ALL_TESTS();
}
