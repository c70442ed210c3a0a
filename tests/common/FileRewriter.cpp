#include "common/FileRewriter.h"

#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

const char* const kInPlace =
    "while :; do for v in \"$@\"; do dd if=\"$v\" of=\"$0\" bs=1M conv=notrunc status=none; done; done";
const char* const kInPlacePausing =
    "while :; do for v in \"$@\"; do n=$(( ($(stat -c %s \"$v\") + 524287) / 524288 )); i=0; "
    "while [ $i -lt $n ]; do dd if=\"$v\" of=\"$0\" bs=512K skip=$i seek=$i count=1 conv=notrunc status=none; "
    "sleep 0.7; i=$((i + 1)); done; done; done";
const char* const kByRename =
    "while :; do for v in \"$@\"; do ln -f \"$v\" \"$0.next\" && mv -f \"$0.next\" \"$0\"; done; done";

}  // namespace

FileRewriter::FileRewriter(const std::string& target, const std::vector<std::string>& versions, Mode mode)
{
    const char* const scripts[] = {kInPlace, kInPlacePausing, kByRename};
    std::vector<std::string> args{"sh", "-c", scripts[mode], target};
    args.insert(args.end(), versions.begin(), versions.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A process group of its own, so that the loop and the copy it runs end together.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = ::posix_spawnp(&m_pid, "sh", nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    EXPECT_EQ(spawned, 0) << "cannot start the rewriting process";
    if (spawned != 0)
        m_pid = -1;
}

FileRewriter::~FileRewriter()
{
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

void WriteBigCsbVersions(const std::string& first, const std::string& second)
{
    std::string bytes = ReadFileBytes(FixturePath("system-big.csb"));
    WriteFileBytes(first, bytes);
    int replaced = 0;
    for (std::size_t at = bytes.find("POS-SERVER"); at != std::string::npos; at = bytes.find("POS-SERVER", at)) {
        bytes.replace(at, 10, "POS-BACKUP");
        ++replaced;
    }
    EXPECT_EQ(replaced, 20000);
    WriteFileBytes(second, bytes);
}
