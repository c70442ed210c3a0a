/*
 * Runs an endless shell loop in a child process that overwrites or replaces a file while the test
 * reads it. The mode picks the script, the constructor starts it, and the destructor kills it. A
 * separate helper prepares two equally long versions to alternate between.
 */
#include "common/FileRewriter.h"

#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <stdexcept>

namespace {

const char* const kInPlace =
    "while :; do for v in \"$@\"; do dd if=\"$v\" of=\"$0\" bs=1M conv=notrunc status=none; done; done";
// The block count is rounded up: 524289 bytes give (524289 + 524287) / 524288 = 2 blocks, the
// second holding one byte.
const char* const kInPlacePausing =
    "while :; do for v in \"$@\"; do n=$(( ($(stat -c %s \"$v\") + 524287) / 524288 )); i=0; "
    "while [ $i -lt $n ]; do dd if=\"$v\" of=\"$0\" bs=512K skip=$i seek=$i count=1 conv=notrunc status=none; "
    "sleep 0.7; i=$((i + 1)); done; done; done";
const char* const kByRename =
    "while :; do for v in \"$@\"; do ln -f \"$v\" \"$0.next\" && mv -f \"$0.next\" \"$0\"; done; done";

}  // namespace

FileRewriter::FileRewriter(const std::string& target, const std::vector<std::string>& versions, Mode mode)
{
    // The order must match the enumerators of Mode, which index this array. With sh -c the word
    // after the script becomes $0, here the target, and the versions become "$@".
    const char* const scripts[] = {kInPlace, kInPlacePausing, kByRename};
    // A process group of its own, so that the loop and the copy it runs end together.
    ChildSetup setup{.argv = {"sh", "-c", scripts[mode], target}, .err = ChildStream::inherit, .ownGroup = true};
    setup.argv.insert(setup.argv.end(), versions.begin(), versions.end());
    try {
        m_loop = std::make_unique<ChildProcess>(setup);
    } catch (const std::runtime_error& e) {
        ADD_FAILURE() << "cannot start the rewriting process: " << e.what();
    }
}

FileRewriter::~FileRewriter()
{
    if (!m_loop)
        return;
    // The loop does not end by itself, so the kill must come before the wait.
    m_loop->SignalGroup(SIGKILL);
    m_loop->Wait();
}

void WriteBigCsbVersions(const std::string& first, const std::string& second)
{
    std::string bytes = ReadFileBytes(FixturePath("system-big.csb"));
    WriteFileBytes(first, bytes);
    int replaced = 0;
    for (std::size_t at = bytes.find("POS-SERVER"); at != std::string::npos; at = bytes.find("POS-SERVER", at)) {
        // Both names have 10 bytes, so no offset in the file moves.
        bytes.replace(at, 10, "POS-BACKUP");
        ++replaced;
    }
    EXPECT_EQ(replaced, 20000);
    WriteFileBytes(second, bytes);
}
