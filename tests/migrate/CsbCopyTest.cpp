#include "migrate/CCsbCopy.h"
#include "support/CUniqueFd.h"

#include "common/EnvScope.h"
#include "common/FileRewriter.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// How many descriptors of this process are open on a deleted file under `dir`.
int OpenDeletedUnder(const std::string& dir)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(dir, 0) == 0 && target.ends_with(" (deleted)"))
            ++count;
    }
    return count;
}

// The copy goes under TMPDIR, a directory of the test's own.
class CsbCopyTest : public testing::Test {
protected:
    std::string TmpDir() const { return m_tmp.path().substr(0, m_tmp.path().size() - 1); }

    TempDir m_dir;
    TempDir m_tmp;
    EnvScope m_tmpdir{"TMPDIR", TmpDir()};
};

TEST_F(CsbCopyTest, APrivateCopyWithoutAName)
{
    const std::string bytes = ReadFileBytes(FixturePath("system.csb"));
    WriteFileBytes(m_dir.file("system.csb"), bytes);
    CCsbCopy copy;
    ASSERT_EQ(copy.Take(m_dir.file("system.csb")), CCsbCopy::copied) << copy.Error();
    EXPECT_EQ(ReadFileBytes(copy.Path()), bytes);
    struct stat status {};
    ASSERT_EQ(::stat(copy.Path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    EXPECT_EQ(status.st_nlink, 0U);  // nothing to remove, however the process ends
    EXPECT_TRUE(std::filesystem::is_empty(TmpDir()));
    EXPECT_EQ(OpenDeletedUnder(TmpDir()), 1);
    copy.Release();
    EXPECT_EQ(OpenDeletedUnder(TmpDir()), 0);
}

// A file that reads differently each time it is read (the kernel makes up a new value for
// each read of this one) is never taken.
TEST_F(CsbCopyTest, AFileThatChangesBetweenTwoReadingsIsNotTaken)
{
    std::filesystem::create_symlink("/proc/sys/kernel/random/uuid", m_dir.file("system.csb"));
    CCsbCopy copy;
    EXPECT_EQ(copy.Take(m_dir.file("system.csb")), CCsbCopy::changed);
    EXPECT_EQ(OpenDeletedUnder(TmpDir()), 0);
    EXPECT_TRUE(std::filesystem::is_empty(TmpDir()));
}

TEST_F(CsbCopyTest, WhatCannotBeReadOrWrittenFailsWithTheReason)
{
    std::filesystem::create_directory(m_dir.file("a directory"));
    struct Case {
        std::string path;
        std::string tmpdir;
        std::string error;
    };
    const std::vector<Case> cases{
        {m_dir.file("missing"), TmpDir(), "cannot read " + m_dir.file("missing") + ": No such file or directory"},
        {m_dir.file("a directory"), TmpDir(), "cannot read " + m_dir.file("a directory") + ": Is a directory"},
        {FixturePath("system.csb"), m_dir.file("no-such-dir"),
         "cannot make a private copy of system.csb in " + m_dir.file("no-such-dir") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        const EnvScope tmpdir("TMPDIR", c.tmpdir);
        CCsbCopy copy;
        EXPECT_EQ(copy.Take(c.path), CCsbCopy::failed) << c.path;
        EXPECT_EQ(copy.Error(), c.error);
    }
    EXPECT_EQ(OpenDeletedUnder(TmpDir()), 0);
    EXPECT_TRUE(std::filesystem::is_empty(TmpDir()));
}

// Another process puts two versions over the file, one after the other, all the time:
// whatever each try gives, a copy it keeps is one version whole. Written over in place, the
// file never stands still and is never taken; replaced by renames, each try takes the
// version it opened, whole.
TEST_F(CsbCopyTest, AFileRewrittenMeanwhileIsNeverCopiedMixed)
{
    const std::string first = m_dir.file("first.csb");
    const std::string second = m_dir.file("second.csb");
    WriteBigCsbVersions(first, second);
    const std::string versions[] = {ReadFileBytes(first), ReadFileBytes(second)};
    const std::string target = m_dir.file("system.csb");
    for (const FileRewriter::Mode mode : {FileRewriter::inPlace, FileRewriter::byRename}) {
        SCOPED_TRACE(mode == FileRewriter::inPlace ? "in place" : "by rename");
        WriteFileBytes(target, versions[0]);
        const FileRewriter rewriter(target, {first, second}, mode);
        int taken = 0;
        for (int attempt = 0; attempt < 4; ++attempt) {
            CCsbCopy copy(std::chrono::milliseconds(500), std::chrono::seconds(2));
            const CCsbCopy::Result result = copy.Take(target);
            ASSERT_NE(result, CCsbCopy::failed) << copy.Error();
            if (result != CCsbCopy::copied)
                continue;
            ++taken;
            const std::string copied = ReadFileBytes(copy.Path());
            EXPECT_TRUE(copied == versions[0] || copied == versions[1]) << "a mixed copy, at attempt " << attempt;
        }
        if (mode == FileRewriter::byRename) {
            EXPECT_EQ(taken, 4);
        }
    }
}

// A file of a version written a while ago: copied without waiting for it to stand still.
void PlaceOld(const std::string& path, const std::string& bytes)
{
    WriteFileBytes(path, bytes);
    const timespec hourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), hourAgo, 0), 0);
}

// A file larger than an Access database can be is refused before a byte of it is copied,
// however little it holds (here a sparse one of 3 GiB, which takes no room).
TEST_F(CsbCopyTest, AFileLargerThanAnAccessDatabaseCanBeIsNotCopied)
{
    const std::string path = m_dir.file("system.csb");
    {
        const CUniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT, 0600));
        ASSERT_EQ(::ftruncate(fd.get(), CCsbCopy::kLargestFile + 1), 0);
    }
    CCsbCopy copy;
    EXPECT_EQ(copy.Take(path), CCsbCopy::failed);
    EXPECT_EQ(copy.Error(), path + " is larger than an Access database can be (2 GiB): it is not read");
    EXPECT_EQ(OpenDeletedUnder(TmpDir()), 0);
}

// A sparse file costs the private copy no more room than the data it holds.
TEST_F(CsbCopyTest, ASparseFileCostsTheCopyOnlyItsData)
{
    constexpr off_t kSize = off_t{1} << 30;
    constexpr off_t kMiddle = kSize / 2;
    const std::string path = m_dir.file("system.csb");
    const std::string head = ReadFileBytes(FixturePath("system.csb"));
    const std::string middle(4096, 'x');
    PlaceOld(path, head);
    {
        const CUniqueFd fd(::open(path.c_str(), O_WRONLY));
        ASSERT_EQ(::pwrite(fd.get(), middle.data(), middle.size(), kMiddle), static_cast<ssize_t>(middle.size()));
        ASSERT_EQ(::ftruncate(fd.get(), kSize), 0);
    }
    struct stat original {};
    ASSERT_EQ(::stat(path.c_str(), &original), 0);
    if (original.st_blocks * 512 > kSize / 2)
        GTEST_SKIP() << "this file system keeps no holes";
    const timespec hourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), hourAgo, 0), 0);

    CCsbCopy copy;
    ASSERT_EQ(copy.Take(path), CCsbCopy::copied) << copy.Error();
    struct stat copied {};
    ASSERT_EQ(::stat(copy.Path().c_str(), &copied), 0);
    EXPECT_EQ(copied.st_size, kSize);
    EXPECT_LT(copied.st_blocks * 512, static_cast<off_t>(head.size() + middle.size()) + 1024 * 1024);
    const CUniqueFd fd(::open(copy.Path().c_str(), O_RDONLY));
    std::string read(head.size(), '\0');
    ASSERT_EQ(::pread(fd.get(), read.data(), read.size(), 0), static_cast<ssize_t>(read.size()));
    EXPECT_EQ(read, head);
    read.assign(middle.size() + 2, '?');
    ASSERT_EQ(::pread(fd.get(), read.data(), read.size(), kMiddle - 1), static_cast<ssize_t>(read.size()));
    EXPECT_EQ(read, std::string(1, '\0') + middle + std::string(1, '\0'));
    EXPECT_EQ(copy.Unchanged(path), CCsbCopy::copied);
}

// Asked to stop (Ctrl-C), the copy ends where it stands, while it waits for the file to stand
// still as well as while it copies, and leaves nothing.
TEST_F(CsbCopyTest, AStopEndsTheCopyAndLeavesNothing)
{
    const std::string path = m_dir.file("system.csb");
    const std::string bytes = ReadFileBytes(FixturePath("system-big.csb"));
    for (const bool written : {true, false}) {
        SCOPED_TRACE(written ? "written a moment ago" : "written long ago");
        if (written)
            WriteFileBytes(path, bytes);
        else
            PlaceOld(path, bytes);
        int asked = 0;
        CCsbCopy copy;
        EXPECT_EQ(copy.Take(path, [&] { return ++asked > 3; }), CCsbCopy::interrupted);
        EXPECT_EQ(asked, 4);
        EXPECT_EQ(OpenDeletedUnder(TmpDir()), 0);
        EXPECT_TRUE(std::filesystem::is_empty(TmpDir()));
    }
}

// After the copy is taken, the migration looks at the file once more just before its COMMIT.
// A byte written in place is a change, even with the modification time put back, and so is
// the same byte written again; the file replaced by a rename (the version that was opened is
// still read whole) or given another name is not.
TEST_F(CsbCopyTest, TheFileIsLookedAtAgainBeforeTheCommit)
{
    const std::string path = m_dir.file("system.csb");
    const std::string other = m_dir.file("other.csb");
    const std::string bytes = ReadFileBytes(FixturePath("system.csb"));
    const auto writeAt = [&](off_t at, char byte) {
        const CUniqueFd fd(::open(path.c_str(), O_WRONLY));
        ASSERT_EQ(::pwrite(fd.get(), &byte, 1, at), 1);
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        CCsbCopy::Result result;
    };
    const std::vector<Case> cases = {
        {"untouched", [] {}, CCsbCopy::copied},
        {"a byte written in place", [&] { writeAt(4096, static_cast<char>(bytes[4096] ^ 1)); }, CCsbCopy::changed},
        {"a byte written in place, the time put back",
         [&] {
             struct stat before {};
             ASSERT_EQ(::stat(path.c_str(), &before), 0);
             writeAt(4096, static_cast<char>(bytes[4096] ^ 1));
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
         CCsbCopy::changed},
        {"the same byte written again", [&] { writeAt(4096, bytes[4096]); }, CCsbCopy::changed},
        {"a byte added", [&] { writeAt(static_cast<off_t>(bytes.size()), 'x'); }, CCsbCopy::changed},
        {"replaced by a rename",
         [&] {
             WriteFileBytes(other, std::string(bytes.size(), 'o'));
             std::filesystem::rename(other, path);
         },
         CCsbCopy::copied},
        {"given another name", [&] { std::filesystem::create_hard_link(path, other); }, CCsbCopy::copied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(other);
        PlaceOld(path, bytes);
        CCsbCopy copy;
        ASSERT_EQ(copy.Take(path), CCsbCopy::copied) << copy.Error();
        c.change();
        EXPECT_EQ(copy.Unchanged(path), c.result);
    }
}

}  // namespace
