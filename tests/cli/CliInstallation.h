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
