/*
 * Checks that CFileLock lets one holder at a time lock a directory, within one process and between
 * two. TryLock answers held, busy or failed, and only failed is checked for a reason in Error().
 */
#include "support/CFileLock.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The lock of a directory, as runs of one installation take it.
TEST(FileLock, OneHolderAtATimeAndFreeAgainWhenGiven)
{
    const TempDir dir;
    CFileLock first;
    CFileLock second;
    ASSERT_EQ(first.TryLock(dir.path()), CFileLock::held);
    EXPECT_TRUE(first.IsHeld());
    // Busy is expected even inside one process; a lock owned by the process, like a classic fcntl
    // record lock, would be granted again.
    EXPECT_EQ(second.TryLock(dir.path()), CFileLock::busy);
    EXPECT_FALSE(second.IsHeld());
    first.Unlock();
    EXPECT_EQ(second.TryLock(dir.path()), CFileLock::held);
}

TEST(FileLock, WhatCannotBeOpenedIsAFailureWithTheReason)
{
    const TempDir dir;
    CFileLock lock;
    EXPECT_EQ(lock.TryLock(dir.file("missing")), CFileLock::failed);
    EXPECT_EQ(lock.Error(), "No such file or directory");
    EXPECT_FALSE(lock.IsHeld());
}

// A process that dies holding the lock, however it dies, leaves it free.
TEST(FileLock, TheLockOfAKilledProcessIsFreeAgain)
{
    const TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        CFileLock lock;
        const char held = lock.TryLock(dir.path()) == CFileLock::held ? 'y' : 'n';
        // The byte tells the parent that the attempt is over; pause() then keeps the lock held
        // until the kill.
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &held, 1);
        ::pause();
        ::_exit(0);
    }
    char held = 'n';
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');
    CFileLock lock;
    EXPECT_EQ(lock.TryLock(dir.path()), CFileLock::busy);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // kill() only sends the signal; waiting for the child's end makes this second attempt certain
    // to come after its death.
    EXPECT_EQ(lock.TryLock(dir.path()), CFileLock::held);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
