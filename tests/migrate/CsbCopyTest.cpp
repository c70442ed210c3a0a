#include "migrate/CCsbCopy.h"

#include "common/EnvScope.h"
#include "common/FileRewriter.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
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

}  // namespace
