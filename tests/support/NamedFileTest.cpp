// The log, the trace and the profile that the environment names: a FIFO, a device or a
// directory is refused at once, whoever is at its other end (no open waits, nothing is read
// from a device), /dev/null takes what is written and reads as empty, a profile larger than
// 1 MiB is not read; and the programs can say which at start.
#include "support/Diagnostics.h"
#include "support/NamedFile.h"
#include "support/Profile.h"
#include "common/EnvScope.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// What stands where a file is named: made in `dir`, its path returned; empty where this
// system does not let the test make it.
struct Thing {
    const char* name;
    std::function<std::string(const TempDir&)> make;
    bool takesWrites;  // /dev/null: what is written goes, without an error
};

const std::vector<Thing> kThings = {
    {"a FIFO nobody reads",
     [](const TempDir& d) {
         ::mkfifo(d.file("fifo").c_str(), 0600);
         return d.file("fifo");
     },
     false},
    {"/dev/zero", [](const TempDir&) { return std::string("/dev/zero"); }, false},
    {"a directory", [](const TempDir& d) { return d.path(); }, false},
    {"a null device",
     [](const TempDir& d) {
         return ::mknod(d.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? d.file("null") : std::string();
     },
     true},
};

bool IsCharDevice(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

TEST(NamedFile, WhatIsNoRegularFileIsRefusedWithoutWaiting)
{
    for (const Thing& thing : kThings) {
        SCOPED_TRACE(thing.name);
        const TempDir dir;
        const std::string path = thing.make(dir);
        if (path.empty())
            continue;  // mknod takes root
        const EnvScope log("KOBALIN_LOG", path);
        const EnvScope trace("KOBALIN_TRACE", path);
        const EnvScope profile("KOBALIN_PROFILE", path);

        testing::internal::CaptureStdout();
        LogError("entry");
        ConsoleTrace("trace");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), thing.takesWrites ? "" : "fail to open " + path);
        EXPECT_EQ(GetProfileString("Migration", "CsbPassword", "default"), "default");
        EXPECT_EQ(WriteProfileInt("Settings", "X", 1), thing.takesWrites);
        if (thing.takesWrites) {
            EXPECT_TRUE(IsCharDevice(path)) << "the device was replaced";
        }
    }
}

// A FIFO that someone reads opens at once for writing: it is refused all the same, by what
// its descriptor says, and gets nothing.
TEST(NamedFile, AFifoWithAReaderIsRefusedToo)
{
    const TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const CUniqueFd reader(::open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader.valid());
    const NamedFile file = OpenNamedFile(dir.file("fifo"), O_WRONLY | O_APPEND | O_CREAT);
    EXPECT_EQ(file.kind, NamedFile::refused);
    EXPECT_EQ(file.what, "a FIFO");
    EXPECT_FALSE(file.fd.valid());
    const EnvScope log("KOBALIN_LOG", dir.file("fifo"));
    testing::internal::CaptureStdout();
    LogError("entry");
    testing::internal::GetCapturedStdout();
    char byte = 0;
    EXPECT_EQ(::read(reader.get(), &byte, 1), 0);  // nothing written, no writer left
}

TEST(NamedFile, AProfileIsReadUpToOneMebibyte)
{
    const TempDir dir;
    const EnvScope profile("KOBALIN_PROFILE", dir.file("kobalin.ini"));
    const std::string head = "[Migration]\nCsbPassword=secret\n";
    for (const long long size : {kProfileLimitBytes, kProfileLimitBytes + 1}) {
        SCOPED_TRACE(size);
        const std::string bytes = head + std::string(static_cast<std::size_t>(size) - head.size(), ';');
        WriteFileBytes(dir.file("kobalin.ini"), bytes);
        const bool read = size <= kProfileLimitBytes;
        EXPECT_EQ(GetProfileString("Migration", "CsbPassword", "default"), read ? "secret" : "default");
        EXPECT_EQ(WriteProfileInt("Settings", "X", 1), read);
        if (!read) {
            EXPECT_EQ(ReadFileBytes(dir.file("kobalin.ini")), bytes);
        }
    }
}

TEST(NamedFile, TheProgramsSayAtStartWhichFileIsRefused)
{
    const TempDir dir;
    ::mkfifo(dir.file("fifo").c_str(), 0600);
    WriteFileBytes(dir.file("big.ini"), std::string(static_cast<std::size_t>(kProfileLimitBytes) + 1, ';'));
    struct Case {
        std::string log, trace, profile;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {dir.file("cs.err"), dir.file("trace.txt"), dir.file("kobalin.ini"), {}},
        {"/dev/null", "/dev/null", "/dev/null", {}},
        {dir.file("fifo"),
         dir.path(),
         "/dev/zero",
         {"KOBALIN_LOG: " + dir.file("fifo") + " is a FIFO, not a regular file: nothing is logged",
          "KOBALIN_PROFILE: /dev/zero is a device, not a regular file: it is not read, and every setting it holds "
          "takes its default",
          "KOBALIN_TRACE: " + dir.path() + " is a directory, not a regular file: no trace is written"}},
        {dir.file("cs.err"),
         dir.file("trace.txt"),
         dir.file("big.ini"),
         {"KOBALIN_PROFILE: " + dir.file("big.ini") +
          " is larger than 1 MiB: it is not read, and every setting it holds takes its default"}},
    };
    for (const Case& c : cases) {
        const EnvScope log("KOBALIN_LOG", c.log);
        const EnvScope trace("KOBALIN_TRACE", c.trace);
        const EnvScope profile("KOBALIN_PROFILE", c.profile);
        EXPECT_EQ(NamedFileProblems(), c.said) << c.log;
    }
}

}  // namespace
