// A folder is trusted when it is the user's own and nobody else may write to it, judged where
// a link leads; a file of it when it is a regular file of the user's own that nobody else may
// read or write, judged through the descriptor it was opened with, a link never followed.
// Another user's folder or file takes root to make, so those cases need it.
#include "support/CPrivateFolder.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Verdict = CPrivateFolder::Verdict;

uid_t Nobody()
{
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? nobody->pw_uid : 65534;
}

// A folder `path` with `mode`, given to the user nobody when `foreign`.
void MakeFolder(const std::string& path, mode_t mode, bool foreign = false)
{
    std::filesystem::create_directories(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    if (foreign) {
        ASSERT_EQ(::chown(path.c_str(), Nobody(), Nobody()), 0);
    }
}

struct FolderCase {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // the folder's path
    Verdict::Kind kind;
    std::string text;  // what Text() says; "*" where it names a path or a system message
    bool needsRoot = false;
};

TEST(PrivateFolder, OnlyTheUsersOwnFolderThatNobodyElseMayWriteToIsTrusted)
{
    const std::vector<FolderCase> cases = {
        {"own, 0700",
         [](const TempDir& d) {
             MakeFolder(d.file("f"), 0700);
             return d.file("f");
         },
         Verdict::trusted, ""},
        {"own, readable by others",
         [](const TempDir& d) {
             MakeFolder(d.file("f"), 0755);
             return d.file("f");
         },
         Verdict::trusted, ""},
        {"own, written by the group",
         [](const TempDir& d) {
             MakeFolder(d.file("f"), 0770);
             return d.file("f");
         },
         Verdict::shared, "may be written by others (mode 0770)"},
        {"own, written by everyone",
         [](const TempDir& d) {
             MakeFolder(d.file("f"), 0777);
             return d.file("f");
         },
         Verdict::shared, "may be written by others (mode 0777)"},
        {"own, written by everyone, sticky",
         [](const TempDir& d) {
             MakeFolder(d.file("f"), 01777);
             return d.file("f");
         },
         Verdict::shared, "may be written by others (mode 1777)"},
        {"a link to an own folder",
         [](const TempDir& d) {
             MakeFolder(d.file("f"), 0700);
             std::filesystem::create_symlink(d.file("f"), d.file("l"));
             return d.file("l");
         },
         Verdict::trusted, ""},
        {"another user's",
         [](const TempDir& d) {
             MakeFolder(d.file("f"), 0700, true);
             return d.file("f");
         },
         Verdict::foreign, "belongs to another user (nobody)", true},
        {"a link to another user's",
         [](const TempDir& d) {
             MakeFolder(d.file("f"), 0755, true);
             std::filesystem::create_symlink(d.file("f"), d.file("l"));
             return d.file("l") + "/";
         },
         Verdict::foreign, "belongs to another user (nobody)", true},
        {"missing", [](const TempDir& d) { return d.file("none"); }, Verdict::missing, "is not there"},
        {"a file",
         [](const TempDir& d) {
             WriteFileBytes(d.file("x"), "x");
             return d.file("x");
         },
         Verdict::notOneOfUs, "is not a folder"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        const TempDir dir;
        CPrivateFolder folder;
        const Verdict verdict = folder.Open(c.make(dir));
        EXPECT_EQ(verdict.kind, c.kind);
        EXPECT_EQ(verdict.Text(), c.text);
        EXPECT_EQ(folder.IsOpen(), c.kind == Verdict::trusted);
    }
}

struct FileCase {
    const char* name;
    std::function<void(const std::string& file)> make;
    Verdict::Kind kind;
    std::string text;
    bool needsRoot = false;
};

void Own(const std::string& file, mode_t mode)
{
    WriteFileBytes(file, "kept");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

TEST(PrivateFolder, OnlyTheUsersOwnFilesThatNobodyElseMayReadOrWriteAreTrusted)
{
    const std::vector<FileCase> cases = {
        {"own, 0600", [](const std::string& f) { Own(f, 0600); }, Verdict::trusted, ""},
        {"own, 0400", [](const std::string& f) { Own(f, 0400); }, Verdict::trusted, ""},
        {"own, read by the group", [](const std::string& f) { Own(f, 0640); }, Verdict::shared,
         "may be read or written by others (mode 0640)"},
        {"own, 0644", [](const std::string& f) { Own(f, 0644); }, Verdict::shared,
         "may be read or written by others (mode 0644)"},
        {"another user's",
         [](const std::string& f) {
             Own(f, 0600);
             ASSERT_EQ(::chown(f.c_str(), Nobody(), Nobody()), 0);
         },
         Verdict::foreign, "belongs to another user (nobody)", true},
        {"a link to an own file",
         [](const std::string& f) {
             Own(f + ".real", 0600);
             std::filesystem::create_symlink(f + ".real", f);
         },
         Verdict::symbolicLink, "is a symbolic link"},
        {"a FIFO", [](const std::string& f) { ::mkfifo(f.c_str(), 0600); }, Verdict::notOneOfUs,
         "is not a regular file"},
        {"a folder", [](const std::string& f) { MakeFolder(f, 0700); }, Verdict::notOneOfUs, "is not a regular file"},
        {"missing", [](const std::string&) {}, Verdict::missing, "is not there"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        const TempDir dir;
        c.make(dir.file("kept"));
        CPrivateFolder folder;
        ASSERT_TRUE(folder.Open(dir.path()).Trusted());
        CUniqueFd fd;
        const Verdict verdict = folder.OpenFile("kept", O_RDONLY, fd);
        EXPECT_EQ(verdict.kind, c.kind);
        EXPECT_EQ(verdict.Text(), c.text);
        EXPECT_EQ(fd.valid(), c.kind == Verdict::trusted);
    }
}

// Once open, the folder is the one that was checked: its name may be given to another folder
// meanwhile, and a file named through it still lands in the checked one.
TEST(PrivateFolder, ItStaysTheFolderThatWasChecked)
{
    const TempDir dir;
    MakeFolder(dir.file("kept"), 0700);
    CPrivateFolder folder;
    ASSERT_TRUE(folder.Open(dir.file("kept")).Trusted());
    std::filesystem::rename(dir.file("kept"), dir.file("moved"));
    MakeFolder(dir.file("kept"), 0777);
    WriteFileBytes(folder.PinnedPath("new"), "x");
    EXPECT_TRUE(std::filesystem::exists(dir.file("moved/new")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("kept/new")));
}

}  // namespace
