/*
 * Checks which directory the program takes as its own and which names count as an existing file.
 * The directory tests compare the result with the executable's directory, first with the
 * environment variable unset and then inside and after a scope that names another installation.
 * The file tests make each thing in a fresh temporary directory and expect 1 only for a readable
 * regular file, reached directly or through a symlink.
 */
#include "support/CDiskObject.h"
#include "support/ModuleDir.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

TEST(ModuleDir, IsTheExecutablesDirectoryWithTrailingSlash)
{
    const std::string dir = GetExecutableDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(dir + "support_tests"));
    // A value inherited from the caller's environment would take the place of the executable's
    // directory.
    unsetenv("KOBALIN_DIR");
    EXPECT_EQ(GetModuleDir(), dir);
}

TEST(ModuleDir, KobalinDirPointsAtAnotherInstallation)
{
    const TempDir temp;
    // The same directory with and without its last slash: both must come back with the slash,
    // since callers append file names directly.
    for (const std::string& given : {temp.path(), temp.path().substr(0, temp.path().size() - 1)}) {
        const ModuleDirScope scope(given);
        EXPECT_EQ(GetModuleDir(), temp.path()) << given;
    }
    EXPECT_EQ(GetModuleDir(), GetExecutableDir());
}

struct ExistsCase {
    const char* name;
    std::string (*make)(const TempDir&);  // returns the name to test
    int expected;
};

const ExistsCase kExistsCases[] = {
    {"regular file",
     [](const TempDir& d) {
         WriteFileBytes(d.file("system.cfg"), "x");
         return d.file("system.cfg");
     },
     1},
    {"empty regular file",
     [](const TempDir& d) {
         WriteFileBytes(d.file("e"), "");
         return d.file("e");
     },
     1},
    {"missing file", [](const TempDir& d) { return d.file("missing"); }, 0},
    {"directory", [](const TempDir& d) { return d.path(); }, 0},
    {"directory without slash", [](const TempDir& d) { return d.path().substr(0, d.path().size() - 1); }, 0},
    {"dangling symlink",
     [](const TempDir& d) {
         // The target is never created, so following the link finds nothing.
         std::filesystem::create_symlink(d.file("nowhere"), d.file("l"));
         return d.file("l");
     },
     0},
    {"symlink to a file",
     [](const TempDir& d) {
         WriteFileBytes(d.file("t"), "x");
         std::filesystem::create_symlink(d.file("t"), d.file("l"));
         return d.file("l");
     },
     1},
    {"fifo",
     [](const TempDir& d) {
         ::mkfifo(d.file("f").c_str(), 0600);
         return d.file("f");
     },
     0},
    {"doubled slashes",
     [](const TempDir& d) {
         WriteFileBytes(d.file("s"), "x");
         // The path already ends in a slash, so the name holds "//./" before the s.
         return d.path() + "/./s";
     },
     1},
};

TEST(DiskObject, FileExists)
{
    for (const ExistsCase& c : kExistsCases) {
        const TempDir dir;
        CDiskObject disk;
        // Left over from an earlier failure: the call must clear it, also when it answers 0.
        disk.m_errorText = "stale";
        EXPECT_EQ(disk.FileExists(c.make(dir)), c.expected) << c.name;
        EXPECT_EQ(disk.m_errorText, "") << c.name;
    }
}

TEST(DiskObject, EmptyNameIsAnInternalError)
{
    CDiskObject disk;
    EXPECT_EQ(disk.FileExists(""), 0);
    // The text tells this 0 from that of a missing file, which leaves it empty.
    EXPECT_EQ(disk.m_errorText, "CDiskObject internal error");
}

TEST(DiskObject, UnreadableFileCountsAsAbsent)
{
    // Permission bits do not stop root, so mode 0 would prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const TempDir dir;
    WriteFileBytes(dir.file("secret"), "x");
    ::chmod(dir.file("secret").c_str(), 0);
    CDiskObject disk;
    EXPECT_EQ(disk.FileExists(dir.file("secret")), 0);
}

}  // namespace
