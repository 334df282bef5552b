/*
 * Checks that a lock file in a directory admits one holder at a time, between objects of one
 * process as well as between processes. The tests hold the lock through an object here and let a
 * forked child try the same directory, reading its answer from the exit status. A holder gives the
 * lock up when its object is destroyed or its process ends, while the file itself may stay behind.
 */
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/TempDir.h"

namespace vz {
namespace {

using test::TempDir;

// Runs TryAcquire in a child process; returns its answer.
bool ChildAcquires(const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    TagInstanceLock lock(dir);
    // _exit skips destructors, so the lock is still held when the child ends and the kernel has to
    // release it.
    _exit(lock.TryAcquire() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that dies from a signal counts as refused.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(TagInstanceLock, FileIsNamedAfterTheMutex) {
  TempDir dir;
  TagInstanceLock lock(dir.Path());
  ASSERT_TRUE(lock.TryAcquire());
  EXPECT_TRUE(std::filesystem::exists(dir / "VuZir from Nerovalle.lock"));
  EXPECT_TRUE(lock.TryAcquire());  // holding it already
}

TEST(TagInstanceLock, SecondHolderIsRefusedUntilTheFirstGoes) {
  TempDir dir;
  auto first = std::make_unique<TagInstanceLock>(dir.Path());
  ASSERT_TRUE(first->TryAcquire());
  TagInstanceLock second(dir.Path());  // another open file description
  EXPECT_FALSE(second.TryAcquire());
  EXPECT_FALSE(second.Held());
  EXPECT_FALSE(ChildAcquires(dir.Path()));
  first.reset();
  // The child has exited when this returns, so its lock is free again for second.
  EXPECT_TRUE(ChildAcquires(dir.Path()));
  EXPECT_TRUE(second.TryAcquire());
}

TEST(TagInstanceLock, StaleFileDoesNotBlock) {
  TempDir dir;
  ASSERT_TRUE(ChildAcquires(dir.Path()));  // the child exits holding it
  TagInstanceLock lock(dir.Path());
  EXPECT_TRUE(lock.TryAcquire());
}

TEST(TagInstanceLock, MissingDirectoryFails) {
  TempDir dir;
  TagInstanceLock lock(dir / "absent");
  EXPECT_FALSE(lock.TryAcquire());
}

}  // namespace
}  // namespace vz
