/*
 * Checks the profile's readers and writers against a real ini file whose path they take from the
 * environment. The fixture points KOBALIN_PROFILE into a fresh temporary directory, so tests share
 * no file. Most tests write through the API, then compare what it reads back or the file's raw
 * bytes and mode. The last drops the variable to reach the default path.
 */
#include "support/Profile.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

class ProfileTest : public testing::Test {
protected:
    // Nothing here creates cfg, so the first write of a test has to make the folder itself.
    void SetUp() override { setenv("KOBALIN_PROFILE", m_dir.file("cfg/kobalin.ini").c_str(), 1); }
    TempDir m_dir;
};

TEST_F(ProfileTest, MissingEntriesGiveTheDefault)
{
    EXPECT_EQ(GetProfileInt("Settings", "X", -1), -1);
    EXPECT_EQ(GetProfileString("Migration", "CsbPassword", "dflt"), "dflt");
}

TEST_F(ProfileTest, WrittenValuesReadBackPerSection)
{
    ASSERT_TRUE(WriteProfileInt("Settings", "X", 120));
    ASSERT_TRUE(WriteProfileInt("Settings", "Y", -5));
    ASSERT_TRUE(WriteProfileString("Migration", "CsbPassword", "a=b;c"));
    ASSERT_TRUE(WriteProfileInt("Settings", "X", 7));
    EXPECT_EQ(GetProfileInt("Settings", "X", -1), 7);
    EXPECT_EQ(GetProfileInt("Settings", "Y", -1), -5);
    EXPECT_EQ(GetProfileString("Migration", "CsbPassword", ""), "a=b;c");
    EXPECT_EQ(GetProfileInt("Migration", "X", -1), -1);
    // The second write of X replaced 120 in place, ahead of Y. Only the first '=' parts key from
    // value, so "a=b;c" survives whole.
    EXPECT_EQ(ReadFileBytes(m_dir.file("cfg/kobalin.ini")), "[Settings]\nX=7\nY=-5\n[Migration]\nCsbPassword=a=b;c\n");
}

TEST_F(ProfileTest, HandEditedFileIsRead)
{
    std::filesystem::create_directories(m_dir.file("cfg"));
    WriteFileBytes(m_dir.file("cfg/kobalin.ini"), "; note\r\n[Settings]\r\n X = 12 \r\nY=abc\r\n");
    // Blanks around key and value and the CR at the line's end are dropped: " X = 12 \r" gives 12.
    // "abc" is no number, so Y falls back to the default.
    EXPECT_EQ(GetProfileInt("Settings", "X", -1), 12);
    EXPECT_EQ(GetProfileInt("Settings", "Y", -1), -1);
}

// The profile may hold the password of system.csb: saving keeps it owner-only.
TEST_F(ProfileTest, SavedProfileIsOwnerOnly)
{
    ASSERT_TRUE(WriteProfileString("Migration", "CsbPassword", "secret"));
    ::chmod(m_dir.file("cfg/kobalin.ini").c_str(), 0644);
    // Saving an unrelated entry must both narrow the mode from 0644 back to 0600 and carry the
    // password over.
    ASSERT_TRUE(WriteProfileInt("Settings", "X", 3));
    struct stat info {};
    ASSERT_EQ(::stat(m_dir.file("cfg/kobalin.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(GetProfileString("Migration", "CsbPassword", ""), "secret");
}

TEST_F(ProfileTest, UnreadableProfileIsNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    ASSERT_TRUE(WriteProfileString("Migration", "CsbPassword", "secret"));
    ::chmod(m_dir.file("cfg/kobalin.ini").c_str(), 0200);
    // With mode 0200 the old entries cannot be read, so a save would lose the password; the write
    // must fail instead.
    EXPECT_FALSE(WriteProfileInt("Settings", "X", 3));
    ::chmod(m_dir.file("cfg/kobalin.ini").c_str(), 0600);
    EXPECT_EQ(GetProfileString("Migration", "CsbPassword", ""), "secret");
}

TEST_F(ProfileTest, DefaultPathIsInTheXdgConfigDirectory)
{
    // The variable set by SetUp would otherwise win over the XDG directory.
    unsetenv("KOBALIN_PROFILE");
    setenv("XDG_CONFIG_HOME", m_dir.file("xdg").c_str(), 1);
    EXPECT_EQ(ProfilePath(), m_dir.file("xdg") + "/kobalin/kobalin.ini");
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
