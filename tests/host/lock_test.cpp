#include "host/lock.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace norve {
namespace {

// A process that holds the lock file until it is killed.
pid_t hold_in_child(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        LockFile lock;
        const char held = lock.take(path, std::chrono::milliseconds{0}) == LockResult::held ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char held = 0;
    close(ready[1]);
    if (read(ready[0], &held, 1) != 1 || held != 'y') pid = -1;
    close(ready[0]);
    return pid;
}

TEST(LockFile, HeldByOneRunAtATimeAndLetGoWhenTheRunIsKilled) {
    test::TempDir dir;
    const pid_t other = hold_in_child("NORVE.LCK");
    ASSERT_GT(other, 0);
    LockFile mine;
    EXPECT_EQ(mine.take("NORVE.LCK", std::chrono::milliseconds{50}), LockResult::busy);
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    // No lock file to remove: the kernel let go of the lock with the process.
    EXPECT_EQ(mine.take("NORVE.LCK", std::chrono::milliseconds{0}), LockResult::held);
    LockFile second;
    EXPECT_EQ(second.take("NORVE.LCK", std::chrono::milliseconds{0}), LockResult::busy) << "two locks in one process";
}

TEST(LockFile, AFileThatCannotBeMadeHoldsNothing) {
    test::TempDir dir;
    LockFile lock;
    EXPECT_EQ(lock.take("no/such/dir/NORVE.LCK", std::chrono::milliseconds{0}), LockResult::failed);
}

}  // namespace
}  // namespace norve
