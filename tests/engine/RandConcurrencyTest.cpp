// Rand's generator is per thread: seeding one line's thread does not change
// the numbers another line's thread draws.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/builtins/CoreBuiltins.h"

namespace vz {
namespace {

std::vector<int32_t> Draw(uint32_t seed, int n) {
  SeedRand(seed);
  std::vector<int32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(NextRand());
  return out;
}

TEST(RandConcurrency, EachThreadHasItsOwnSequence) {
  const std::vector<int32_t> expected = Draw(1234, 2000);
  std::vector<std::vector<int32_t>> got(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t) {
    // Threads reseed with their own seeds between draws of the same sequence.
    threads.emplace_back([&got, t] {
      for (int round = 0; round < 20; ++round) {
        got[t] = Draw(1234, 2000);
        Draw(static_cast<uint32_t>(t + 1), 50);
      }
      got[t] = Draw(1234, 2000);
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& g : got) EXPECT_EQ(g, expected);
}

}  // namespace
}  // namespace vz
