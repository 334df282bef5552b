#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ProcessCpu.h"

namespace vz {
namespace {

size_t OwnStackSize() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

TEST(TagThread, RunsWithTheLineStackSize) {
  size_t seen = 0;
  TagThread t;
  ASSERT_TRUE(t.Start([&] { seen = OwnStackSize(); }));
  t.Join();
  EXPECT_FALSE(t.Joinable());
  // The default stack is 8 MB; at most a page of rounding is allowed.
  EXPECT_GE(seen, kLineThreadStack);
#ifndef __SANITIZE_THREAD__
  // ThreadSanitizer raises every stack below its own per-thread data plus
  // 128 KiB (about 900 KiB) before the thread starts.
  EXPECT_LT(seen, kLineThreadStack + 65536);
#endif
}

TEST(TagThread, OtherStackSizes) {
  size_t seen = 0;
  TagThread t;
  ASSERT_TRUE(t.Start([&] { seen = OwnStackSize(); }, 1 << 20));
  t.Join();
  EXPECT_GE(seen, size_t{1} << 20);
  EXPECT_LT(seen, (size_t{1} << 20) + 65536);
  EXPECT_FALSE(t.Start([] {}, 1));  // below the system minimum
}

TEST(TagThread, DestructorJoins) {
  std::atomic<bool> release{false};
  std::atomic<bool> done{false};
  {
    TagThread t;
    ASSERT_TRUE(t.Start([&] {
      while (!release.load()) std::this_thread::yield();
      done = true;
    }));
    EXPECT_TRUE(t.Joinable());
    EXPECT_FALSE(t.Start([] {}));  // one thread per handle
    release = true;
  }
  EXPECT_TRUE(done.load());
}

TEST(ProcessCpuMs, GrowsWithWork) {
  int64_t before = ProcessCpuMs();
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  volatile uint64_t x = 0;
  while (ProcessCpuMs() - before < 20 && std::chrono::steady_clock::now() < give_up) x = x + 1;
  EXPECT_GE(ProcessCpuMs() - before, 20);
}

}  // namespace
}  // namespace vz
