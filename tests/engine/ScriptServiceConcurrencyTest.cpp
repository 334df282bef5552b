// A script's services are made on first use by whichever thread asks first;
// lines reach each other's scripts, so first uses can meet.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/ScriptServices.h"

namespace vz {
namespace {

class CountedService : public TagScriptService {};

// The race exists once per script, since the slot is filled after the first use, so each round
// takes a fresh script. Four threads spin on go, then ask together; made counts factory runs, and
// one run per round means the other three callers got the service the first one built.
TEST(ScriptServiceConcurrency, FirstUsesFromManyThreadsShareOneService) {
  for (int round = 0; round < 50; ++round) {
    TagTelBasic script;
    std::atomic<int> made{0};
    std::atomic<bool> go{false};
    std::vector<TagScriptService*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
      // t is captured by value because the loop changes it while threads start. seen has its full
      // size beforehand, so threads write separate elements without a lock, and join makes those
      // writes visible below.
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        seen[t] = &EnsureService(script, kSlotShareMem, [&] {
          made.fetch_add(1);
          return std::make_unique<CountedService>();
        });
      });
    }
    go.store(true);
    for (auto& th : threads) th.join();
    EXPECT_EQ(made.load(), 1);
    for (TagScriptService* s : seen) EXPECT_EQ(s, ExistingService(script, kSlotShareMem));
    EXPECT_NE(ExistingService(script, kSlotShareMem), nullptr);
  }
}

TEST(ScriptServiceConcurrency, TypedHelperMakesOnceAndKeepsTheService) {
  TagTelBasic script;
  EXPECT_EQ(ExistingService(script, kSlotTextFiles), nullptr);
  CountedService& first = ScriptService<CountedService>(script, kSlotTextFiles);
  EXPECT_EQ(&ScriptService<CountedService>(script, kSlotTextFiles), &first);
  EXPECT_EQ(ExistingService(script, kSlotTextFiles), &first);
}

}  // namespace
}  // namespace vz
