#pragma once
#include "common/TempDir.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <string>

// Makes the eleven demo tables, empty, in the run's test database and writes system.cfg in
// `dir` naming that database; throws when it cannot. Returns the settings it wrote.
ConnectionSettings MakeDemoInstallation(const TempDir& dir);

// Copies a fixture of tests/data/ into `dir` as its system.csb, writable like an operator's.
void PlaceCsb(const TempDir& dir, const std::string& fixture);

// A test on an installation of its own: system.cfg naming the test database with the demo
// tables, empty, and system.csb when the test places one.
class DemoInstallation : public testing::Test {
protected:
    void SetUp() override { m_settings = MakeDemoInstallation(m_dir); }
    void PlaceCsb(const std::string& fixture) const { ::PlaceCsb(m_dir, fixture); }

    TempDir m_dir;
    ConnectionSettings m_settings;
};
