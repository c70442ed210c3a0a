#pragma once
#include "common/DemoInstallation.h"
#include "common/TestDatabase.h"

#include <map>
#include <string>

// The eleven tables a run may change.
inline const char* const kTables[] = {"caipu",   "codetable", "dicttype", "lotcate", "operator", "opright",
                                      "options", "otherpara", "syspara",  "tableno", "tables"};

// What each table holds after a migration of system.csb, and after a restore.
inline const std::map<std::string, long> kMigrated = {{"caipu", 16},  {"codetable", 16}, {"dicttype", 13},
                                                      {"lotcate", 5}, {"operator", 3},   {"opright", 14},
                                                      {"options", 0}, {"otherpara", 6},  {"syspara", 8},
                                                      {"tableno", 8}, {"tables", 0}};
inline const std::map<std::string, long> kRestored = {{"caipu", 27},   {"codetable", 47}, {"dicttype", 13},
                                                      {"lotcate", 5},  {"operator", 4},   {"opright", 102},
                                                      {"options", 40}, {"otherpara", 62}, {"syspara", 479},
                                                      {"tableno", 16}, {"tables", 14}};

// An installation for kobalin-cli, and what its tables hold.
class CliInstallation : public DemoInstallation {
protected:
    std::map<std::string, long> Counts() const
    {
        std::map<std::string, long> counts;
        for (const char* table : kTables)
            counts[table] = CountRows(m_settings, table);
        return counts;
    }
};
