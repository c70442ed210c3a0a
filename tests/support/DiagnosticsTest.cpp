/*
 * Checks what LogError and ConsoleTrace write, and where, by steering them through environment
 * variables. The fixture points KOBALIN_LOG and KOBALIN_TRACE at files before each test, the calls
 * append to those files, and the test compares the raw bytes. Tests of the default behaviour unset
 * a variable again, which works because the environment is consulted after SetUp.
 */
#include "support/Diagnostics.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Points the log and the trace at files of a fresh directory for one test.
class DiagnosticsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Nothing here makes state/kobalin, so the first LogError has to create the missing
        // directories itself.
        setenv("KOBALIN_LOG", m_dir.file("state/kobalin/cs.err").c_str(), 1);
        setenv("KOBALIN_TRACE", m_dir.file("trace.txt").c_str(), 1);
    }
    std::string Log() const { return ReadFileBytes(m_dir.file("state/kobalin/cs.err")); }
    std::string Trace() const { return ReadFileBytes(m_dir.file("trace.txt")); }
    TempDir m_dir;
};

TEST_F(DiagnosticsTest, EachCallAppendsOneEntryAndALineFeed)
{
    LogError("Error: %s\n%s\n", "dup key", "INSERT INTO t(a) VALUES('1')");
    LogError("second %d", 2);
    // The first entry already ends in a line feed and still gets another, hence the empty line
    // before "second 2".
    EXPECT_EQ(Log(), "Error: dup key\nINSERT INTO t(a) VALUES('1')\n\nsecond 2\n");
}

// The log holds failed INSERTs with staff password hashes and ID numbers: whatever the
// umask, others may not read it.
TEST_F(DiagnosticsTest, TheLogIsCreatedReadableByItsOwnerOnly)
{
    for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
        // The mode is given only when a file is created, so each round needs the log gone first.
        std::filesystem::remove(m_dir.file("state/kobalin/cs.err"));
        // The umask belongs to the whole process, so it is put back before an assertion can leave
        // the test.
        const mode_t previous = ::umask(mask);
        LogError("entry");
        ::umask(previous);
        struct stat info {};
        ASSERT_EQ(::stat(m_dir.file("state/kobalin/cs.err").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << "umask " << mask;
    }
}

TEST_F(DiagnosticsTest, LongEntryIsCutAt40959Bytes)
{
    const std::string big(50000, 'x');
    LogError("%s", big.c_str());
    const std::string log = Log();
    // 40959 bytes of text plus the line feed: the cut shortens the text, never the terminator.
    ASSERT_EQ(log.size(), 40960u);
    EXPECT_EQ(log.substr(0, 40959), big.substr(0, 40959));
    EXPECT_EQ(log.back(), '\n');
}

TEST_F(DiagnosticsTest, UnopenableLogSaysSoOnStandardOutputAndGoesOn)
{
    // A directory where the log file should be cannot be opened as a file.
    const std::string path = m_dir.file("is-a-dir");
    std::filesystem::create_directories(path);
    setenv("KOBALIN_LOG", path.c_str(), 1);
    testing::internal::CaptureStdout();
    LogError("lost");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fail to open " + path);
}

TEST_F(DiagnosticsTest, DefaultLogIsInTheXdgStateDirectory)
{
    unsetenv("KOBALIN_LOG");
    setenv("XDG_STATE_HOME", m_dir.file("xdg").c_str(), 1);
    EXPECT_EQ(LogFilePath(), m_dir.file("xdg") + "/kobalin/cs.err");
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", m_dir.file("home").c_str(), 1);
    EXPECT_EQ(LogFilePath(), m_dir.file("home") + "/.local/state/kobalin/cs.err");
}

TEST_F(DiagnosticsTest, TraceAddsNoLineFeedOfItsOwn)
{
    ConsoleTrace("%s doesn't exist\n", "system.cfg");
    ConsoleTrace("MOVE001 - %s  %d %s\n%s\n", "err", -1, "State:42P01", "SELECT a FROM t");
    ConsoleTrace("no newline");
    EXPECT_EQ(Trace(), "system.cfg doesn't exist\nMOVE001 - err  -1 State:42P01\nSELECT a FROM t\nno newline");
}

TEST_F(DiagnosticsTest, TraceWithoutTerminalIsDroppedSilently)
{
    unsetenv("KOBALIN_TRACE");
    testing::internal::CaptureStdout();
    // Capturing sends both streams to temporary files, so neither is a terminal while ConsoleTrace
    // runs.
    testing::internal::CaptureStderr();
    ConsoleTrace("nowhere\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
