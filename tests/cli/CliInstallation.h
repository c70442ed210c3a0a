#pragma once
#include "settings/Settings.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

// The eleven tables a run may change.
inline const char* const kTables[] = {"caipu", "codetable", "dicttype", "lotcate", "operator", "opright",
                                      "options", "otherpara", "syspara", "tableno", "tables"};

// What each table holds after a migration of system.csb, and after a restore.
inline const std::map<std::string, long> kMigrated = {{"caipu", 16}, {"codetable", 16}, {"dicttype", 13},
    {"lotcate", 5}, {"operator", 3}, {"opright", 14}, {"options", 0}, {"otherpara", 6}, {"syspara", 8},
    {"tableno", 8}, {"tables", 0}};
inline const std::map<std::string, long> kRestored = {{"caipu", 27}, {"codetable", 47}, {"dicttype", 13},
    {"lotcate", 5}, {"operator", 4}, {"opright", 102}, {"options", 40}, {"otherpara", 62}, {"syspara", 479},
    {"tableno", 16}, {"tables", 14}};

// An installation for kobalin-cli: system.cfg naming the test database with the demo tables,
// empty, and system.csb when a test places one.
class CliInstallation : public testing::Test {
protected:
    void SetUp() override
    {
        m_settings = TestServerSettings(m_dir);
        ApplyDemoSchema(m_settings);
        ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), m_settings), 1);
    }
    void PlaceCsb(const std::string& fixture)
    {
        std::filesystem::copy_file(FixturePath(fixture), m_dir.file("system.csb"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(m_dir.file("system.csb"), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
    std::map<std::string, long> Counts() const
    {
        std::map<std::string, long> counts;
        for (const char* table : kTables)
            counts[table] = CountRows(m_settings, table);
        return counts;
    }
    TempDir m_dir;
    ConnectionSettings m_settings;
};
